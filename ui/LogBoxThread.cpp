#include "LogBoxThread.h"

#include "MainForm.h"
#include "data/DModule.h"
#include "data/HistoryEntry.h"
#include "platform/db/VirtualTable.h"
#include "platform/widgets/DateTimeText.h"
#include "platform/widgets/ImageComboBox.h"

#include <QTime>

TLogThread::TLogThread(bool CreateSuspended)
    : vcl::TThread(CreateSuspended)
{
    SetFreeOnTerminate(true);
    SetPriority(tpLower);
}

void TLogThread::Execute()
{
    if (!Terminated())
        Synchronize([this] { ShowNextHistory(); });
}

namespace {

int imageIndexFor(int msgType)
{
    switch (msgType) {
    case hmServerMessage: return 1;
    case hmConnectionError: return 2;
    case hmProcessKilled: return 3;
    default: return 0;
    }
}

// The date in the short date format, a blank and the time in the long time format; no time at midnight.
QString dateTimeText(const QDateTime &stamp)
{
    QString text = widgets::ShortDateText(stamp.date());
    const QTime time = stamp.time();
    if (time.hour() != 0 || time.minute() != 0 || time.second() != 0)
        text += QLatin1Char(' ') + widgets::LongTimeText(stamp.time());
    return text;
}

} // namespace

void TLogThread::ShowNextHistory()
{
    if (!DM || !MainFRM)
        return;
    db::TVirtualTable *table = DM->HistoryTable;
    table->SetFiltered(true);
    try {
        if (table->RecordCount() > 0) {
            const int imageIndex = imageIndexFor(table->FieldByName(HistoryField::MsgType).AsInteger());
            const QString line = dateTimeText(table->FieldByName(HistoryField::DateTime).AsDateTime())
                + QStringLiteral(", ") + table->FieldByName(HistoryField::Msg).AsString();
            widgets::TRzImageComboBox *box = MainFRM->RzImageComboBox1;
            box->AddItem(line, imageIndex, 1);
            box->SelectByText(line);
            table->Edit();
            table->FieldByName(HistoryField::State).SetAsInteger(1);
            table->Post();
        }
    } catch (...) {
        table->Cancel();
        table->SetFiltered(false);
        throw;
    }
    table->SetFiltered(false);
}
