#include "Messages.h"
#include "X11Link.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <set>

namespace {

struct Registry
{
    QMutex mutex;
    QHash<HWND, win::MessageWindow *> windows;
    QHash<QByteArray, UINT> localMessages; // by canonical name
    UINT nextLocal = 0xC000;
    std::set<UINT> registered;
};

Registry &registry()
{
    static Registry r;
    return r;
}

// Registered names compare without regard to case, as on Windows: every spelling of a name stands for
// its upper-case form, here and on the X11 display, so that all processes of the desktop agree on one
// atom whichever spelling each of them uses.
QByteArray CanonicalMessageName(const char *name)
{
    return QByteArray(name).toUpper();
}

} // namespace

namespace win {

MessageWindow::~MessageWindow()
{
    UnregisterWindowHandle();
}

void MessageWindow::RegisterWindowHandle(HWND handle)
{
    UnregisterWindowHandle();
    if (!handle)
        return;
    QMutexLocker lock(&registry().mutex);
    registry().windows.insert(handle, this);
    m_handle = handle;
}

void MessageWindow::UnregisterWindowHandle()
{
    QMutexLocker lock(&registry().mutex);
    if (m_handle && registry().windows.value(m_handle) == this)
        registry().windows.remove(m_handle);
    m_handle = nullptr;
}

bool MessagesUseX11()
{
    return x11::Link::instance().available();
}

bool IsRegisteredMessage(UINT message)
{
    QMutexLocker lock(&registry().mutex);
    return registry().registered.count(message) > 0;
}

bool DeliverToLocalWindow(HWND window, TMessage &message)
{
    MessageWindow *target = nullptr;
    {
        QMutexLocker lock(&registry().mutex);
        target = registry().windows.value(window, nullptr);
    }
    if (!target)
        return false;
    target->DispatchWindowMessage(message);
    return true;
}

} // namespace win

UINT RegisterWindowMessageA(const char *name)
{
    if (!name || !*name)
        return 0;
    const QByteArray canonical = CanonicalMessageName(name);
    UINT number = 0;
    auto &link = win::x11::Link::instance();
    if (link.available()) {
        number = link.internAtom(canonical.constData());
    } else {
        Registry &r = registry();
        QMutexLocker lock(&r.mutex);
        const QByteArray &key = canonical;
        auto it = r.localMessages.constFind(key);
        if (it != r.localMessages.constEnd()) {
            number = it.value();
        } else if (r.nextLocal <= 0xFFFF) {
            number = r.nextLocal++;
            r.localMessages.insert(key, number);
        }
    }
    if (number) {
        QMutexLocker lock(&registry().mutex);
        registry().registered.insert(number);
    }
    return number;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!window)
        return 0;
    TMessage m;
    m.Msg = message;
    m.WParam = wParam;
    m.LParam = lParam;
    if (win::DeliverToLocalWindow(window, m))
        return m.Result;
    auto &link = win::x11::Link::instance();
    if (link.available())
        link.sendClientMessage(window, message, wParam, lParam);
    return 0;
}
