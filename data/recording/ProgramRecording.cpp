#include "ProgramRecording.h"

#include "data/DModule.h"

TProgramRecording::TProgramRecording(TDM *dm, const QString &programVersion, const TRecordingSettings &settings)
    : m_recorder(std::make_unique<TRecorder>(settings, programVersion))
{
    dm->SettingProblems << settings.problems;
    ::Recorder = m_recorder.get();
    m_readings = std::make_unique<TProcessListRecording>(dm, m_recorder.get());
    QObject::connect(m_recorder.get(), &TRecorder::Note, dm, [dm](const QString &text) {
        dm->AddHistory(hmProgramEvent, text, dm->UserName, dm->ServerName, QString());
    });
}

TProgramRecording::~TProgramRecording()
{
    m_readings.reset();
    if (::Recorder == m_recorder.get())
        ::Recorder = nullptr;
    m_recorder.reset();
}

void TProgramRecording::Start(const QString &modulePath)
{
    m_recorder->Start(modulePath);
}
