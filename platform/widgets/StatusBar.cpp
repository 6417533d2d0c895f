#include "StatusBar.h"

#include "DateTimeText.h"

#include <QHBoxLayout>

namespace widgets {

TRzStatusBar::TRzStatusBar(QWidget *parent, int height)
    : QFrame(parent)
    , m_layout(new QHBoxLayout(this))
{
    setFrameShape(QFrame::NoFrame);
    setFixedHeight(height);
    m_layout->setContentsMargins(0, 1, 0, 0);
    m_layout->setSpacing(2);
}

void TRzStatusBar::AddPane(QWidget *pane, int width)
{
    // The layout makes the bar the pane's parent.
    if (width >= 0) {
        pane->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        pane->setFixedWidth(width);
        m_layout->addWidget(pane, 0);
    } else {
        m_layout->addWidget(pane, 1);
    }
}

TRzStatusPane::TRzStatusPane(QWidget *parent)
    : QLabel(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    setIndent(3);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A long text is cut at the pane's edge rather than widening the window.
    setMinimumWidth(1);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

TRzClockStatus::TRzClockStatus(QWidget *parent)
    : TRzStatusPane(parent)
{
    setAlignment(Qt::AlignCenter);
    m_timer.setInterval(500);
    connect(&m_timer, &QTimer::timeout, this, &TRzClockStatus::Tick);
    m_timer.start();
    Tick();
}

QString TRzClockStatus::ClockText(const QDateTime &now)
{
    return ShortDateText(now.date()) + QLatin1Char(' ') + LongTimeText(now.time());
}

void TRzClockStatus::Tick()
{
    setText(ClockText(QDateTime::currentDateTime()));
}

} // namespace widgets
