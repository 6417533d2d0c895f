#include "DModule.h"
#include "HistoryEntry.h"
#include "HistoryText.h"
#include "KillFollowUp.h"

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
    HistoryTable->AddFieldDef(HistoryField::State, db::TVirtualTable::ftInteger);
    HistoryTable->AddFieldDef(HistoryField::DateTime, db::TVirtualTable::ftDateTime);
    HistoryTable->AddFieldDef(HistoryField::MsgType, db::TVirtualTable::ftInteger);
    HistoryTable->AddFieldDef(HistoryField::Msg, db::TVirtualTable::ftString, kHistoryMessageSize);
    HistoryTable->AddFieldDef(HistoryField::UserName, db::TVirtualTable::ftString, 200);
    HistoryTable->AddFieldDef(HistoryField::ServerName, db::TVirtualTable::ftString, 100);
    HistoryTable->AddFieldDef(HistoryField::DBName, db::TVirtualTable::ftString, 100);
    HistoryTable->SetFilter(kHistoryUnshownFilter);

    CreateConnectionComponents();
    CreateProcessComponents();
    KillFollowUp = new TKillFollowUp(*this);
    KillFollowUp->setObjectName(QStringLiteral("KillFollowUp"));
}

void TDM::DataModuleCreate(QObject *)
{
    HistoryTable->Open();
}

void TDM::AddHistory(int msgType, const QString &text, const QString &userName, const QString &serverName,
                     const QString &dbName)
{
    HistoryTable->Append();
    HistoryTable->FieldByName(HistoryField::DateTime).SetAsDateTime(QDateTime::currentDateTime());
    HistoryTable->FieldByName(HistoryField::MsgType).SetAsInteger(msgType);
    HistoryTable->FieldByName(HistoryField::Msg).SetAsString(text);
    HistoryTable->FieldByName(HistoryField::UserName).SetAsString(userName);
    HistoryTable->FieldByName(HistoryField::ServerName).SetAsString(serverName);
    HistoryTable->FieldByName(HistoryField::DBName).SetAsString(dbName);
    HistoryTable->FieldByName(HistoryField::State).SetAsInteger(0);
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
