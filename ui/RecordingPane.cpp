#include "RecordingPane.h"

#include "data/recording/Recorder.h"

#include <QDir>
#include <QLocale>

QString FileSizeText(qint64 bytes)
{
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg((bytes + 1023) / 1024);
    return QStringLiteral("%1 MB").arg(QLocale::c().toString(double(bytes) / (1024.0 * 1024.0), 'f', 1));
}

TRecordingPane::TRecordingPane(QWidget *parent) : widgets::TRzStatusPane(parent)
{
    setObjectName(QStringLiteral("RecordingPane"));
    SetCaption(QStringLiteral("Recording off"));
    setToolTip(QStringLiteral("Nothing is recorded."));
}

void TRecordingPane::SetRecorder(TRecorder *recorder)
{
    m_recorder = recorder;
    if (recorder)
        connect(recorder, &TRecorder::StatusChanged, this, [this] { Update(); });
    Update();
}

QString TRecordingPane::Text(const TRecordingStatus &s)
{
    switch (s.state) {
    case TRecordingStatus::Starting:
    case TRecordingStatus::Recording: return QStringLiteral("Recording");
    case TRecordingStatus::Off: return QStringLiteral("Recording off");
    default: return QStringLiteral("Not recording: ") + (s.brief.isEmpty() ? QStringLiteral("see the tooltip") : s.brief);
    }
}

QString TRecordingPane::Tip(const TRecordingStatus &s)
{
    const QString file = QDir::toNativeSeparators(s.path);
    QString tip;
    switch (s.state) {
    case TRecordingStatus::Starting: tip = QStringLiteral("Opening %1…").arg(file); break;
    case TRecordingStatus::Recording:
        tip = QStringLiteral("%1, %2; %3 readings recorded since the start").arg(file, FileSizeText(s.bytes)).arg(s.recorded);
        break;
    case TRecordingStatus::Off: tip = QStringLiteral("Nothing is recorded: %1").arg(s.reason); break;
    default: tip = QStringLiteral("Nothing is recorded: %1").arg(s.reason); break;
    }
    if (s.dropped > 0)
        tip += QStringLiteral("\n%1 readings could not be kept (the recording fell behind).").arg(s.dropped);
    return tip;
}

void TRecordingPane::Update()
{
    if (!m_recorder) {
        SetCaption(QStringLiteral("Recording off"));
        setToolTip(QStringLiteral("Nothing is recorded."));
        return;
    }
    const TRecordingStatus s = m_recorder->Status();
    SetCaption(Text(s));
    setToolTip(Tip(s));
}
