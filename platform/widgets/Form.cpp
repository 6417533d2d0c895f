#include "Form.h"

#include "platform/vcl/Application.h"

#include <QEvent>
#include <QShowEvent>
#include <QTimer>

namespace widgets {

namespace {
// A window manager frames a window shortly after it is mapped; the frame is looked for this often and
// this long after the window is shown, and fitted to whenever its size changes.
constexpr int kFitIntervalMs = 50;
constexpr int kFitChecks = 60;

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
    vcl::Application()->guard([&] { WndProc(message); });
}

void TForm::WndProc(TMessage &message)
{
    message.Result = 0;
}

void TForm::SetBounds(int left, int top, int width, int height)
{
    m_bounds = QRect(left, top, width, height);
    m_fittedFrame = QMargins();
    // A top-level window's position is that of its frame.
    move(left, top);
    resize(width, height);
    FitFrame();
}

void TForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_bounds.isNull() || !isWindow())
        return;
    m_fitChecks = 0;
    auto *timer = new QTimer(this);
    timer->setInterval(kFitIntervalMs);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        FitFrame();
        if (++m_fitChecks >= kFitChecks || !isVisible())
            timer->deleteLater();
    });
    timer->start();
    FitFrame();
}

void TForm::FitFrame()
{
    if (m_bounds.isNull() || !isWindow() || !isVisible())
        return;
    const QRect frame = frameGeometry();
    const QRect inside = geometry();
    const QMargins margins(inside.left() - frame.left(), inside.top() - frame.top(), frame.right() - inside.right(),
                           frame.bottom() - inside.bottom());
    // Only a change of the frame refits: a size that the user gave the window afterwards stays.
    if (margins == m_fittedFrame)
        return;
    m_fittedFrame = margins;
    resize(m_bounds.width() - margins.left() - margins.right(), m_bounds.height() - margins.top() - margins.bottom());
    move(m_bounds.topLeft());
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

} // namespace widgets
