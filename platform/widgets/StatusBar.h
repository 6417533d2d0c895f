#pragma once

#include <QFrame>
#include <QLabel>
#include <QTimer>

class QHBoxLayout;

namespace widgets {

// The status bar: a row of panes along the bottom of a window, without borders of its own.
class TRzStatusBar : public QFrame
{
    Q_OBJECT
public:
    explicit TRzStatusBar(QWidget *parent = nullptr, int height = 19);

    // A pane of fixed width at the right end, or (width < 0) one that fills what the others leave.
    void AddPane(QWidget *pane, int width = -1);

private:
    QHBoxLayout *m_layout;
};

// A pane that shows one line of text.
class TRzStatusPane : public QLabel
{
    Q_OBJECT
public:
    explicit TRzStatusPane(QWidget *parent = nullptr);

    QString Caption() const { return text(); }
    void SetCaption(const QString &caption) { setText(caption); }
};

// A pane that shows the current date and time, in the locale's short date and long time formats,
// renewed every 500 milliseconds.
class TRzClockStatus : public TRzStatusPane
{
    Q_OBJECT
public:
    explicit TRzClockStatus(QWidget *parent = nullptr);

    static QString ClockText(const QDateTime &now);

private:
    void Tick();

    QTimer m_timer;
};

} // namespace widgets
