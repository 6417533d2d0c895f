#pragma once

// The status bar's pane for the recording: "Recording", with the file and its size in its tooltip,
// or why nothing is recorded.

#include "platform/widgets/StatusBar.h"

class TRecorder;
struct TRecordingStatus;

class TRecordingPane : public widgets::TRzStatusPane
{
    Q_OBJECT
public:
    explicit TRecordingPane(QWidget *parent = nullptr);

    void SetRecorder(TRecorder *recorder);
    // The pane's text and tooltip for a status.
    static QString Text(const TRecordingStatus &status);
    static QString Tip(const TRecordingStatus &status);

private:
    void Update();

    TRecorder *m_recorder = nullptr;
};

// A size for the user: "512 KB", "3.4 MB".
QString FileSizeText(qint64 bytes);
