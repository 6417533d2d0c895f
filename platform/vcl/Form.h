#pragma once

#include "platform/win/Messages.h"

#include <QWidget>

namespace vcl {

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

protected:
    // The inherited window procedure: the default handling of a message, which leaves Result at 0.
    virtual void WndProc(TMessage &message);
    bool event(QEvent *e) override;

private:
    HWND m_handle = nullptr;
};

} // namespace vcl
