#include "TimelineViewFrame.h"

#include "FormFont.h"
#include "TimelineChartHost.h"
#include "TimelineLanes.h"
#include "data/BlockingChains.h"
#include "data/ServerText.h"
#include "data/recording/EpisodeText.h"
#include "data/recording/ProcessListRecording.h"
#include "platform/vcl/Application.h"

#include <algorithm>

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QDateTime>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr qint64 kMinute = 60 * 1000;
// A new reading, a zoom or a pan asks the recording again this long after, once for all of them.
constexpr int kReloadAfterMs = 150;

QString serverTitle(const TRecordedServer &s)
{
    const QString name = ServerTextLine(s.identity.name, 80);
    if (s.identity.serverName.isEmpty() || s.identity.serverName == s.identity.name)
        return name;
    return name + QStringLiteral(" (") + ServerTextLine(s.identity.serverName, 60) + QLatin1Char(')');
}

} // namespace

TTimelineViewFRA::TTimelineViewFRA(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("TimelineViewFRA"));
    m_reloadTimer.setSingleShot(true);
    connect(&m_reloadTimer, &QTimer::timeout, this, [this] { vcl::Application()->guard([this] { Reload(); }); });
    // The controls are made when the page is first shown: the window's start makes none of them.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    m_toMs = now;
    m_fromMs = now - Ranges().at(1);
}

TTimelineViewFRA::~TTimelineViewFRA() = default;

const QList<qint64> &TTimelineViewFRA::Ranges()
{
    static const QList<qint64> ranges = {15 * kMinute, 60 * kMinute, 6 * 60 * kMinute, 24 * 60 * kMinute, 0};
    return ranges;
}

void TTimelineViewFRA::CreateControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    Toolbar = new QWidget(this);
    Toolbar->setObjectName(QStringLiteral("TimelineToolbar"));
    auto *bar = new QHBoxLayout(Toolbar);
    bar->setContentsMargins(0, 0, 0, 0);
    ServerBox = new QComboBox(Toolbar);
    ServerBox->setObjectName(QStringLiteral("ServerBox"));
    ServerBox->setMinimumContentsLength(28);
    RangeBox = new QComboBox(Toolbar);
    RangeBox->setObjectName(QStringLiteral("RangeBox"));
    for (const char *name : {"15 min", "1 h", "6 h", "24 h", "All"})
        RangeBox->addItem(QLatin1String(name));
    RangeBox->setCurrentIndex(1);
    BtnSaveReport = new QPushButton(QStringLiteral("Save report…"), Toolbar);
    BtnSaveReport->setObjectName(QStringLiteral("BtnSaveReport"));
    bar->addWidget(new QLabel(QStringLiteral("Server"), Toolbar));
    bar->addWidget(ServerBox, 1);
    bar->addWidget(new QLabel(QStringLiteral("Show"), Toolbar));
    bar->addWidget(RangeBox);
    bar->addStretch(1);
    bar->addWidget(BtnSaveReport);
    layout->addWidget(Toolbar);
    NoteLabel = new QLabel(this);
    NoteLabel->setObjectName(QStringLiteral("NoteLabel"));
    NoteLabel->setWordWrap(true);
    layout->addWidget(NoteLabel);

    Splitter = new QSplitter(Qt::Vertical, this);
    Splitter->setObjectName(QStringLiteral("TimelineSplitter"));
    auto *top = new QWidget(Splitter);
    auto *topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(0);
    ChartHost = new TTimelineChartHost(top);
    Lanes = new TTimelineLanes(top);
    topLayout->addWidget(ChartHost, 1);
    topLayout->addWidget(Lanes);
    Splitter->addWidget(top);
    CreateList();
    Splitter->setStretchFactor(0, 3);
    Splitter->setStretchFactor(1, 1);
    Splitter->setStretchFactor(2, 1);
    layout->addWidget(Splitter, 1);

    using vcl::handler;
    connect(ServerBox, &QComboBox::activated, this, handler([this] { ServerChosen(); }));
    connect(RangeBox, &QComboBox::activated, this, handler([this] { RangeChosen(); }));
    connect(BtnSaveReport, &QPushButton::clicked, this, handler([this] { BtnSaveReportClick(BtnSaveReport); }));
    connect(Lanes, &TTimelineLanes::EpisodeClicked, this, [this](int e) { vcl::Application()->guard([this, e] { SelectEpisode(e); }); });
}

void TTimelineViewFRA::CreateList()
{
    EpisodeList = new QTreeWidget(Splitter);
    EpisodeList->setObjectName(QStringLiteral("EpisodeList"));
    EpisodeList->setRootIsDecorated(false);
    EpisodeList->setUniformRowHeights(true);
    EpisodeList->setHeaderLabels({QStringLiteral("Head"), QStringLiteral("Start"), QStringLiteral("End"), QStringLiteral("Most waiting"),
                                  QStringLiteral("Longest wait"), QStringLiteral("Blocked time"), QStringLiteral("Interval"),
                                  QStringLiteral("How it ended")});
    EpisodeList->header()->resizeSection(0, 260);
    DetailsMemo = new QPlainTextEdit(Splitter);
    DetailsMemo->setObjectName(QStringLiteral("TimelineDetails"));
    DetailsMemo->setReadOnly(true);
    DetailsMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    connect(EpisodeList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (item)
            vcl::Application()->guard([this, item] { SelectEpisode(item->data(0, Qt::UserRole).toInt()); });
    });
}

void TTimelineViewFRA::SetRecording(TRecorder *recorder, const TProcessListRecording *readings)
{
    if (m_recorder)
        disconnect(m_recorder, nullptr, this, nullptr);
    m_recorder = recorder;
    m_readings = readings;
    if (Toolbar)
        ShowRecordingState();
}

void TTimelineViewFRA::ShowRecordingState()
{
    TRecorder *recorder = m_recorder;
    const bool recording = recorder && recorder->Settings().enabled;
    ServerBox->setEnabled(recording);
    RangeBox->setEnabled(recording);
    BtnSaveReport->setEnabled(false);
    if (!recording) {
        NoteLabel->setText(QStringLiteral("Nothing is recorded (TARNWICK_RECORDING is off): there is no timeline to show."));
        return;
    }
    NoteLabel->setText(QStringLiteral("Reading the recording…"));
    connect(recorder, &TRecorder::Recorded, this, [this](qint64 server, qint64 timeMs) { Recorded(server, timeMs); });
    connect(recorder, &TRecorder::StatusChanged, this, [this] {
        if (isVisible() && m_servers.empty())
            LoadServers();
    });
    if (isVisible())
        LoadServers();
}

void TTimelineViewFRA::showEvent(QShowEvent *event)
{
    if (!m_shownOnce) {
        CreateControls();
        ShowRecordingState();
    }
    QFrame::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        // The chart's library is opened now, at the page's first showing; its mouse is the page's.
        if (ChartHost->Load()) {
            QWidget *view = ChartHost->Chart()->Widget();
            view->installEventFilter(this);
            if (auto *area = qobject_cast<QAbstractScrollArea *>(view))
                area->viewport()->installEventFilter(this);
        }
        const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        DetailsMemo->setFont(fixed);
    }
    if (m_recorder && m_recorder->Settings().enabled)
        LoadServers();
}

void TTimelineViewFRA::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    if (m_server != 0 && Toolbar)
        m_reloadTimer.start(kReloadAfterMs);
}

void TTimelineViewFRA::LoadServers()
{
    // Once at a time: readings of a server not yet listed come in bursts.
    if (m_serversAsked)
        return;
    m_serversAsked = true;
    m_recorder->Ask<std::vector<TRecordedServer>>(
        this, [](IRecordingStore *store) { return store ? store->Servers() : std::vector<TRecordedServer>(); },
        [this](std::vector<TRecordedServer> servers) {
            m_serversAsked = false;
            vcl::Application()->guard([&] { ServersArrived(std::move(servers)); });
        });
}

void TTimelineViewFRA::ServersArrived(std::vector<TRecordedServer> servers)
{
    m_servers = std::move(servers);
    const QSignalBlocker quiet(ServerBox);
    ServerBox->clear();
    int chosen = -1;
    for (int i = 0; i < int(m_servers.size()); ++i) {
        const TRecordedServer &s = m_servers[size_t(i)];
        ServerBox->addItem(serverTitle(s), s.id);
        if (s.id == m_server)
            chosen = i;
    }
    // The window's own server first, where it is recorded; else the one read last.
    if (chosen < 0 && m_readings) {
        for (int i = 0; i < int(m_servers.size()); ++i) {
            if (m_servers[size_t(i)].identity == m_readings->Server())
                chosen = i;
        }
    }
    if (chosen < 0 && !m_servers.empty())
        chosen = 0;
    BtnSaveReport->setEnabled(chosen >= 0);
    if (chosen < 0) {
        NoteLabel->setText(m_recorder->Status().state == TRecordingStatus::Recording || m_recorder->Status().state == TRecordingStatus::Starting
                               ? QStringLiteral("Nothing recorded yet: every reading of a server's processes comes here.")
                               : QStringLiteral("Nothing to show: ") + m_recorder->Status().reason);
        return;
    }
    ServerBox->setCurrentIndex(chosen);
    if (m_servers[size_t(chosen)].id != m_server) {
        m_server = m_servers[size_t(chosen)].id;
        RangeChosen();
    } else if (!m_reloadTimer.isActive()) {
        m_reloadTimer.start(kReloadAfterMs);
    }
}

const TRecordedServer *TTimelineViewFRA::Server() const
{
    for (const TRecordedServer &s : m_servers) {
        if (s.id == m_server)
            return &s;
    }
    return nullptr;
}

qint64 TTimelineViewFRA::Latest() const
{
    const TRecordedServer *s = Server();
    return std::max(QDateTime::currentMSecsSinceEpoch(), s ? s->lastMs : 0);
}

void TTimelineViewFRA::ServerChosen()
{
    m_server = ServerBox->currentData().toLongLong();
    // The details were of an episode of the server shown before.
    m_selected = -1;
    m_selectedId = 0;
    DetailsMemo->clear();
    RangeChosen();
}

void TTimelineViewFRA::RangeChosen()
{
    const qint64 span = Ranges().value(RangeBox->currentIndex(), Ranges().at(1));
    m_all = span == 0;
    const TRecordedServer *s = Server();
    const qint64 latest = Latest();
    if (m_all && s)
        ShowRange(s->firstMs, latest, true);
    else
        ShowRange(latest - (span > 0 ? span : 60 * kMinute), latest, true);
}

void TTimelineViewFRA::ShowRange(qint64 fromMs, qint64 toMs, bool follow)
{
    m_fromMs = fromMs;
    m_toMs = std::max(toMs, fromMs + 1000);
    m_follow = follow;
    if (ChartHost->Chart())
        ChartHost->Chart()->SetRange(m_fromMs, m_toMs);
    ApplyScale();
    Reload();
}

void TTimelineViewFRA::Reload()
{
    if (!m_recorder || m_server == 0)
        return;
    if (m_follow) {
        // Following: the end stays at the newest reading, the span as it was (or all there is).
        const qint64 latest = Latest();
        const TRecordedServer *s = Server();
        const qint64 span = m_toMs - m_fromMs;
        m_toMs = latest;
        m_fromMs = m_all && s ? std::min(s->firstMs, latest - 1000) : latest - span;
        if (ChartHost->Chart())
            ChartHost->Chart()->SetRange(m_fromMs, m_toMs);
        ApplyScale();
    }
    const quint64 generation = ++m_asked;
    const qint64 server = m_server, from = m_fromMs, to = m_toMs;
    const int columns = Columns();
    m_recorder->Ask<TTimelineData>(
        this,
        [server, from, to, columns](IRecordingStore *store) {
            TTimelineData data;
            if (store) {
                data.series = store->Series(server, from, to, columns);
                data.episodes = store->Episodes(server, from, to);
            }
            return data;
        },
        [this, generation](TTimelineData data) {
            // An answer to an older question than the last is not shown: the one after it comes.
            if (generation == m_asked)
                vcl::Application()->guard([&] { Arrived(std::move(data)); });
        });
}

void TTimelineViewFRA::Arrived(TTimelineData data)
{
    m_data = std::move(data);
    ++m_answers;
    if (ChartHost->Chart()) {
        std::vector<charts::TPlotColumn> columns;
        columns.reserve(m_data.series.columns.size());
        for (const TSeriesColumn &c : m_data.series.columns) {
            columns.push_back({c.firstMs, c.lastMs, double(c.minBlocked), double(c.maxBlocked), double(c.minWaitMs) / 1000.0,
                               double(c.maxWaitMs) / 1000.0, c.gapBefore});
        }
        ChartHost->Chart()->SetData(columns);
        ChartHost->Chart()->SetRange(m_fromMs, m_toMs);
    }
    Lanes->SetEpisodes(m_data.episodes);
    ApplyScale();
    NoteLabel->setText(MissedBlocksNote(m_data.series.typicalIntervalMs)
                       + QStringLiteral(" %1 %2 shown; a gap in the lines is a time without readings.")
                             .arg(m_data.series.readings)
                             .arg(m_data.series.readings == 1 ? QStringLiteral("reading") : QStringLiteral("readings")));
    FillEpisodeList();
}

void TTimelineViewFRA::ApplyScale()
{
    TLaneScale scale{m_fromMs, m_toMs, 0, double(Lanes->width())};
    if (ChartHost->Chart()) {
        const QRectF plot = ChartHost->Chart()->PlotArea();
        scale.left = plot.left();
        scale.width = plot.width();
    }
    Lanes->SetScale(scale);
}

void TTimelineViewFRA::FillEpisodeList()
{
    const QSignalBlocker quiet(EpisodeList);
    EpisodeList->clear();
    QTreeWidgetItem *current = nullptr;
    for (int i = 0; i < int(m_data.episodes.size()); ++i) {
        const TEpisodeRecord &e = m_data.episodes[size_t(i)];
        auto *item = new QTreeWidgetItem(EpisodeList);
        item->setText(0, HeadTitle(e));
        item->setText(1, LocalClockText(e.startMs, m_toMs - m_fromMs > 20 * 60 * kMinute));
        item->setText(2, e.endMs > 0 ? LocalClockText(e.endMs, m_toMs - m_fromMs > 20 * 60 * kMinute) : QStringLiteral("ongoing"));
        item->setText(3, QString::number(e.mostWaiting));
        item->setText(4, HumanWaitTime(e.longestWaitMs));
        item->setText(5, HumanWaitTime(e.blockedMs));
        item->setText(6, HumanWaitTime(e.intervalMs));
        item->setText(7, EndingText(e));
        item->setData(0, Qt::UserRole, i);
        if (e.id == m_selectedId && m_selectedId != 0) {
            current = item;
            m_selected = i;
        }
    }
    if (current)
        EpisodeList->setCurrentItem(current);
    KeepSelection();
}

// The chosen episode after a new answer: the same one, wherever the ranking puts it now, its details
// brought up to date when it changed (it ended, its rollback's end came, its statement was read);
// nothing chosen, and no details, once it is no longer shown.
void TTimelineViewFRA::KeepSelection()
{
    const auto chosen = std::find_if(m_data.episodes.begin(), m_data.episodes.end(),
                                     [this](const TEpisodeRecord &e) { return m_selectedId != 0 && e.id == m_selectedId; });
    if (chosen == m_data.episodes.end()) {
        if (m_selectedId != 0)
            DetailsMemo->clear();
        m_selected = -1;
        m_selectedId = 0;
        Lanes->Select(-1);
        return;
    }
    m_selected = int(chosen - m_data.episodes.begin());
    Lanes->Select(m_selected);
    const TEpisodeRecord &e = *chosen;
    if (e.ending != m_shown.ending || e.endMs != m_shown.endMs || e.killMs != m_shown.killMs || e.rolledBackMs != m_shown.rolledBackMs
        || e.statementAtStart != m_shown.statementAtStart || e.statementAtEnd != m_shown.statementAtEnd)
        ShowDetails(m_selected);
}

void TTimelineViewFRA::SelectEpisode(int episode)
{
    if (episode < 0 || episode >= int(m_data.episodes.size()))
        return;
    m_selected = episode;
    m_selectedId = m_data.episodes[size_t(episode)].id;
    Lanes->Select(episode);
    {
        const QSignalBlocker quiet(EpisodeList);
        for (int i = 0; i < EpisodeList->topLevelItemCount(); ++i) {
            if (EpisodeList->topLevelItem(i)->data(0, Qt::UserRole).toInt() == episode)
                EpisodeList->setCurrentItem(EpisodeList->topLevelItem(i));
        }
    }
    ShowDetails(episode);
}

void TTimelineViewFRA::ShowDetails(int episode)
{
    const TEpisodeRecord e = m_data.episodes[size_t(episode)];
    m_shown = e;
    const qint64 end = e.endMs > 0 ? e.endMs : e.lastSeenMs;
    QString t = HeadTitle(e);
    if (!e.database.isEmpty())
        t += QStringLiteral(", database ") + ServerTextLine(e.database, 80);
    if (e.loginTime.isValid())
        t += QStringLiteral(", logged in ") + e.loginTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    t += QStringLiteral("\nFrom %1 to %2 (%3). %4\n").arg(LocalClockText(e.startMs, true),
                                                        e.endMs > 0 ? LocalClockText(e.endMs, true) : QStringLiteral("now (ongoing)"),
                                                        HumanWaitTime(end - e.startMs), MissedBlocksNote(e.intervalMs));
    t += QStringLiteral("How it ended: ") + EndingText(e) + QLatin1Char('\n');
    if (!e.killHistory.isEmpty())
        t += QStringLiteral("The kill's history entry: ") + ServerTextLine(e.killHistory, 400) + QLatin1Char('\n');
    t += QStringLiteral("Most processes waiting at once: %1; longest wait %2; blocked time caused %3.\n")
             .arg(e.mostWaiting)
             .arg(HumanWaitTime(e.longestWaitMs), HumanWaitTime(e.blockedMs));
    t += QStringLiteral("\nLast statement at the start:\n") + (e.statementAtStart.isEmpty() ? QStringLiteral("(not read)") : ServerTextLines(e.statementAtStart));
    t += QStringLiteral("\n\nLast statement at the end:\n") + (e.statementAtEnd.isEmpty() ? QStringLiteral("(not read)") : ServerTextLines(e.statementAtEnd));
    DetailsMemo->setPlainText(t + QStringLiteral("\n\nThe processes it held up: reading…"));
    m_recorder->Ask<TEpisodeDetail>(
        this, [e](IRecordingStore *store) { return store ? store->EpisodeDetail(e, 2000) : TEpisodeDetail(); },
        [this, episode, t, id = e.id](TEpisodeDetail detail) {
            if (m_selected == episode && episode < int(m_data.episodes.size()) && m_data.episodes[size_t(episode)].id == id) {
                DetailsMemo->setPlainText(t);
                DetailArrived(episode, detail);
            }
        });
}

void TTimelineViewFRA::DetailArrived(int, const TEpisodeDetail &detail)
{
    QString t = QStringLiteral("\n\nThe processes it held up:\n");
    if (detail.processes.empty())
        t += QStringLiteral("(none kept in the recording)\n");
    for (const TBlockedProcess &p : detail.processes) {
        t += QStringLiteral("  №%1 %2, %3, %4: from %5 to %6, longest wait %7, on %8\n")
                 .arg(p.spid)
                 .arg(ServerTextLine(p.login, 60), ServerTextLine(p.host, 60), ServerTextLine(p.program, 60), LocalClockText(p.firstMs),
                      LocalClockText(p.lastMs), HumanWaitTime(p.longestWaitMs), ServerTextLine(p.waitresource, 120));
    }
    t += QStringLiteral("\nProcesses waiting behind it, reading by reading%1:\n").arg(detail.cut ? QStringLiteral(" (a sample)") : QString());
    for (const auto &[time, waiting] : detail.waitingOverTime)
        t += QStringLiteral("  %1  %2\n").arg(LocalClockText(time)).arg(waiting);
    DetailsMemo->appendPlainText(t);
}

void TTimelineViewFRA::Recorded(qint64 server, qint64 timeMs)
{
    if (!isVisible())
        return;
    if (!Server() || std::none_of(m_servers.begin(), m_servers.end(), [server](const TRecordedServer &s) { return s.id == server; })) {
        LoadServers();
        return;
    }
    for (TRecordedServer &s : m_servers) {
        if (s.id == server)
            s.lastMs = std::max(s.lastMs, timeMs);
    }
    if (server == m_server && m_follow && !m_reloadTimer.isActive())
        m_reloadTimer.start(kReloadAfterMs);
}
