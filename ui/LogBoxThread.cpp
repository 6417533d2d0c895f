#include "LogBoxThread.h"

#include "MainForm.h"
#include "data/DModule.h"
#include "platform/db/VirtualTable.h"
#include "platform/widgets/ImageComboBox.h"

#include <QLocale>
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
    case 2: return 1;
    case 3: return 2;
    case 4: return 3;
    default: return 0;
    }
}

// The date in the short date format, a blank and the time in the long time format; no time at midnight.
QString dateTimeText(const QDateTime &stamp)
{
    const QLocale locale;
    QString text = locale.toString(stamp.date(), QLocale::ShortFormat);
    if (stamp.time() != QTime(0, 0, 0)) {
        // Qt's long time format names the time zone; the regional long time format has none.
        QString format = locale.timeFormat(QLocale::LongFormat);
        format.remove(QLatin1Char('t'));
        text += QLatin1Char(' ') + locale.toString(stamp.time(), format.trimmed());
    }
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
            const int imageIndex = imageIndexFor(table->FieldByName(QStringLiteral("HistoryTableMsgType")).AsInteger());
            const QString line = dateTimeText(table->FieldByName(QStringLiteral("HistoryTableDateTime")).AsDateTime())
                + QStringLiteral(", ") + table->FieldByName(QStringLiteral("HistoryTableMsg")).AsString();
            widgets::TRzImageComboBox *box = MainFRM->RzImageComboBox1;
            box->AddItem(line, imageIndex, 1);
            box->SelectByText(line);
            table->Edit();
            table->FieldByName(QStringLiteral("HistoryTableState")).SetAsInteger(1);
            table->Post();
        }
    } catch (...) {
        table->Cancel();
        table->SetFiltered(false);
        throw;
    }
    table->SetFiltered(false);
}
