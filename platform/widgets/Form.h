#pragma once

#include "platform/win/Messages.h"

#include <QMargins>
#include <QRect>
#include <QWidget>

namespace widgets {

// A top-level window with a window procedure. Every message that reaches it, from SendMessageA or
// from another process, goes through WndProc inside the application's error display.
class TForm : public QWidget, public win::MessageWindow
{
    Q_OBJECT
public:
    explicit TForm(QWidget *parent = nullptr);
    ~TForm() override;

    // The window's handle; creates the native window when it does not exist yet.
    HWND Handle();

    void DispatchWindowMessage(TMessage &message) override;

    // Places the window as the platform's Left, Top, Width and Height do: the outer frame, title bar
    // and borders included. Until a window manager has framed the window its inside takes the whole
    // size; once the frame's size is known, the inside shrinks by it, so that the frame is as given.
    void SetBounds(int left, int top, int width, int height);

protected:
    void showEvent(QShowEvent *event) override;

protected:
    // The inherited window procedure: the default handling of a message, which leaves Result at 0.
    virtual void WndProc(TMessage &message);
    bool event(QEvent *e) override;

private:
    void FitFrame();

    HWND m_handle = nullptr;
    QRect m_bounds;          // the outer frame asked for; null when the window places itself
    QMargins m_fittedFrame;  // the frame's margins that the inside was last fitted to
    int m_fitChecks = 0;     // checks made since the window was shown (bounded)
};

} // namespace widgets
