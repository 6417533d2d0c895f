#pragma once

// The recording as the program runs it: the recorder with the settings from outside, the data
// module's readings and kills into it, and its notes into the event history.

#include "ProcessListRecording.h"
#include "Recorder.h"
#include "RecordingSettings.h"

#include <memory>

class TDM;

class TProgramRecording
{
public:
    // Sets the program's Recorder; the settings' problems go to the data module's SettingProblems.
    TProgramRecording(TDM *dm, const QString &programVersion, const TRecordingSettings &settings = ReadRecordingSettings());
    // Ends the recording (the rest written, the run ended) and clears Recorder.
    ~TProgramRecording();
    TProgramRecording(const TProgramRecording &) = delete;
    TProgramRecording &operator=(const TProgramRecording &) = delete;

    // Once the window is shown: the recorder's thread opens the module and the file.
    void Start(const QString &modulePath = TRecorder::DefaultModulePath());

    TRecorder *Recorder() const { return m_recorder.get(); }
    TProcessListRecording *Readings() const { return m_readings.get(); }

private:
    std::unique_ptr<TRecorder> m_recorder;
    std::unique_ptr<TProcessListRecording> m_readings;
};
