#include "DModule.h"

#include "app/MessageUnit.h"
#include "platform/db/VirtualTable.h"
#include "platform/win/Messages.h"

#include <QDateTime>

TDM *DM = nullptr;

TDM::TDM(QObject *owner)
    : QObject(owner)
{
    setObjectName(QStringLiteral("DM"));
    CreateComponents();
    DataModuleCreate(this);
}

TDM::~TDM()
{
    DataModuleDestroy(this);
    if (DM == this)
        DM = nullptr;
}

void TDM::CreateComponents()
{
    HistoryTable = new db::TVirtualTable(this);
    HistoryTable->setObjectName(QStringLiteral("HistoryTable"));
    HistoryTable->AddFieldDef(QStringLiteral("HistoryTableState"), db::TVirtualTable::ftInteger);
    HistoryTable->AddFieldDef(QStringLiteral("HistoryTableDateTime"), db::TVirtualTable::ftDateTime);
    HistoryTable->AddFieldDef(QStringLiteral("HistoryTableMsgType"), db::TVirtualTable::ftInteger);
    HistoryTable->AddFieldDef(QStringLiteral("HistoryTableMsg"), db::TVirtualTable::ftString, 4000);
    HistoryTable->AddFieldDef(QStringLiteral("HistoryTableUserName"), db::TVirtualTable::ftString, 200);
    HistoryTable->AddFieldDef(QStringLiteral("HistoryTableServerName"), db::TVirtualTable::ftString, 100);
    HistoryTable->AddFieldDef(QStringLiteral("HistoryTableDBName"), db::TVirtualTable::ftString, 100);
    HistoryTable->SetFilter(QStringLiteral("HistoryTableState = 0"));

    CreateConnectionComponents();
    CreateProcessComponents();
}

void TDM::DataModuleCreate(QObject *)
{
    HistoryTable->Open();
}

void TDM::AddHistory(int msgType, const QString &text, const QString &userName, const QString &serverName,
                     const QString &dbName)
{
    HistoryTable->Append();
    HistoryTable->FieldByName(QStringLiteral("HistoryTableDateTime")).SetAsDateTime(QDateTime::currentDateTime());
    HistoryTable->FieldByName(QStringLiteral("HistoryTableMsgType")).SetAsInteger(msgType);
    HistoryTable->FieldByName(QStringLiteral("HistoryTableMsg")).SetAsString(text);
    HistoryTable->FieldByName(QStringLiteral("HistoryTableUserName")).SetAsString(userName);
    HistoryTable->FieldByName(QStringLiteral("HistoryTableServerName")).SetAsString(serverName);
    HistoryTable->FieldByName(QStringLiteral("HistoryTableDBName")).SetAsString(dbName);
    HistoryTable->FieldByName(QStringLiteral("HistoryTableState")).SetAsInteger(0);
    HistoryTable->Post();
    SendMessageA(MainWindow, MessageUnit::MSG_HISTORY_CHANGE(), 0, 0);
}

void TDM::SendRefreshNotification()
{
    SendMessageA(MainWindow, MessageUnit::MSG_REFRESH_FORM(), 0, 0);
}

void TDM::DataModuleDestroy(QObject *)
{
    CloseConnection();
    HistoryTable->Close();
}
