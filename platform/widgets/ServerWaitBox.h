#pragma once

#include "platform/db/ServerWait.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QLabel;
class QPushButton;

namespace widgets {

// The small box over a window while the server keeps it waiting: "Waiting for db01: 7 s of at most
// 15 s", and a Cancel button (Esc, or closing the box, does the same). Modal: nothing else can be
// clicked while it is up.
class TServerWaitDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TServerWaitDialog(QWidget *window);

    QLabel *TextLabel() const { return m_text; }
    QPushButton *CancelButton() const { return m_cancel; }
    void SetText(const QString &text);

signals:
    // Cancel, Esc or the box's close button: the box stays up until the wait is over.
    void CancelRequested();

protected:
    void reject() override;
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *m_text = nullptr;
    QPushButton *m_cancel = nullptr;
};

// How a window waits for its connection's server (a db::IServerWaitHook, installed on that one
// connection): the handler that waits stays where it is, while a local event loop keeps the window
// repainting and its timers (the clock) running; the driver's call runs on the connection's own
// thread. User input is held back until, after about half a second, the modal box shows; its Cancel
// gives the call up (the statement is cancelled, a login abandoned), with the entry a timeout would
// have.
class TServerWaitBox : public QObject, public db::IServerWaitHook
{
    Q_OBJECT
public:
    // How long a wait runs before the box shows.
    static constexpr int kShowAfterMs = 500;

    explicit TServerWaitBox(QWidget *window);
    ~TServerWaitBox() override;

    void Wait(db::TServerWait &wait) override;

    // A wait is running: a timer of the window's must not start work of its own on the connection.
    bool Running() const { return m_running; }
    // The box while it is shown, else null (for tests, and for whoever wants to look at it).
    TServerWaitDialog *Box() const { return m_box; }

private:
    QPointer<QWidget> m_window;
    QPointer<TServerWaitDialog> m_box;
    bool m_running = false;
    // The current wait's next step, run when the driver's call ends (posted from its thread).
    std::function<void()> m_step;
};

} // namespace widgets
