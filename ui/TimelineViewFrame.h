#pragma once

// The Timeline page: the recording of a server as a chart of processes blocked and the longest wait
// over time, the blocking episodes under it as lanes (one per head, by the blocked time caused), the
// list of the episodes and the chosen one's details; any server recorded, earlier runs too; it follows
// new readings as they come, and saves what it shows as a report.

#include "data/recording/Recorder.h"

#include <QFrame>
#include <QTimer>

#include <vector>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTreeWidget;
class TProcessListRecording;
class TTimelineChartHost;
class TTimelineLanes;

struct TTimelineData
{
    TSeries series;
    std::vector<TEpisodeRecord> episodes;
};

class TTimelineViewFRA : public QFrame
{
    Q_OBJECT
public:
    explicit TTimelineViewFRA(QWidget *parent = nullptr);
    ~TTimelineViewFRA() override;

    // Components, made when the page is first shown (null until then).
    QWidget *Toolbar = nullptr;
    QComboBox *ServerBox = nullptr;
    QComboBox *RangeBox = nullptr;
    QPushButton *BtnSaveReport = nullptr;
    QLabel *NoteLabel = nullptr;
    TTimelineChartHost *ChartHost = nullptr;
    TTimelineLanes *Lanes = nullptr;
    QTreeWidget *EpisodeList = nullptr;
    QPlainTextEdit *DetailsMemo = nullptr;
    QSplitter *Splitter = nullptr;

    // The recording shown, and the window's readings (whose server is shown first). Null for none.
    void SetRecording(TRecorder *recorder, const TProcessListRecording *readings);

    // The spans the page offers, in milliseconds; 0 is all.
    static const QList<qint64> &Ranges();
    qint64 FromMs() const { return m_fromMs; }
    qint64 ToMs() const { return m_toMs; }
    bool Following() const { return m_follow; }
    qint64 ShownServer() const { return m_server; }
    const TSeries &Series() const { return m_data.series; }
    const std::vector<TEpisodeRecord> &Episodes() const { return m_data.episodes; }
    // How many answers of the recording the page has shown: tests wait for the next one.
    int Answers() const { return m_answers; }

    // The time shown. Following keeps its end at the newest reading.
    void ShowRange(qint64 fromMs, qint64 toMs, bool follow);
    // The mouse wheel: factor < 1 zooms in, around the time at x (the chart's coordinates).
    void ZoomAt(double x, double factor);
    // Dragging: the times move with the mouse by dx pixels.
    void PanBy(double dx);
    // What hovering at x shows; asked of the recording, so it comes a moment later.
    void HoverAt(const QPoint &at);
    QString HoverText() const { return m_hoverText; }
    int SelectedEpisode() const { return m_selected; }
    void SelectEpisode(int episode);

    // Saves the time shown as an HTML report and a CSV beside it; the outcome comes with ReportSaved
    // (an empty error for success), and a failure is shown in one message.
    void SaveReport(const QString &path);
    void BtnSaveReportClick(QObject *Sender);

signals:
    void ReportSaved(const QString &path, const QString &error);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateControls();
    void CreateList();
    void ShowRecordingState();
    void LoadServers();
    void ServersArrived(std::vector<TRecordedServer> servers);
    void ServerChosen();
    void RangeChosen();
    void Reload();
    void Arrived(TTimelineData data);
    void ApplyScale();
    void FillEpisodeList();
    void KeepSelection();
    void ShowDetails(int episode);
    void DetailArrived(int episode, const TEpisodeDetail &detail);
    void Recorded(qint64 server, qint64 timeMs);
    void ShowHover(const QPoint &global, const std::optional<TReadingSummary> &reading);
    void WriteReport(const QString &path, std::vector<TReadingSummary> readings);
    QString ChartSvg();
    int Columns() const;
    qint64 Latest() const;
    const TRecordedServer *Server() const;

    TRecorder *m_recorder = nullptr;
    const TProcessListRecording *m_readings = nullptr;
    std::vector<TRecordedServer> m_servers;
    qint64 m_server = 0;
    qint64 m_fromMs = 0;
    qint64 m_toMs = 0;
    bool m_follow = true;
    bool m_all = false;
    TTimelineData m_data;
    quint64 m_asked = 0;       // the generation of the last question for data
    int m_answers = 0;
    bool m_reloadWaiting = false;
    QTimer m_reloadTimer;      // zoom, pan and new readings ask again after a moment, not at every step
    int m_selected = -1;       // the chosen episode's place in m_data.episodes, found again by its id
    qint64 m_selectedId = 0;   // at every answer: the list is ranked by blocked time, which changes
    TEpisodeRecord m_shown;    // the episode as its details show it
    bool m_dragging = false;
    double m_dragX = 0;
    bool m_hoverAsked = false;
    QString m_hoverText;
    bool m_shownOnce = false;
    bool m_serversAsked = false;  // the list of servers is being read
};
