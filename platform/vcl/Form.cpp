#include "Form.h"
#include "Application.h"

#include <QEvent>

namespace vcl {

namespace {
HWND nextFallbackHandle()
{
    static quintptr next = 0x10000;
    return reinterpret_cast<HWND>(next++);
}
} // namespace

TForm::TForm(QWidget *parent)
    : QWidget(parent)
{
    win::InstallCrossProcessReceiver();
}

TForm::~TForm()
{
    // Leave the registry before anything of the window is torn down: a send during shut-down
    // must find no window rather than a half-destroyed one.
    UnregisterWindowHandle();
}

HWND TForm::Handle()
{
    if (!m_handle) {
        m_handle = reinterpret_cast<HWND>(winId());
        if (!m_handle)
            m_handle = nextFallbackHandle();
        RegisterWindowHandle(m_handle);
    }
    return m_handle;
}

void TForm::DispatchWindowMessage(TMessage &message)
{
    Application()->guard([&] { WndProc(message); });
}

void TForm::WndProc(TMessage &message)
{
    message.Result = 0;
}

bool TForm::event(QEvent *e)
{
    if (e->type() == QEvent::WinIdChange && m_handle) {
        // The native window was recreated: the new id names this window from now on.
        m_handle = reinterpret_cast<HWND>(winId());
        if (!m_handle)
            m_handle = nextFallbackHandle();
        RegisterWindowHandle(m_handle);
    }
    return QWidget::event(e);
}

} // namespace vcl
