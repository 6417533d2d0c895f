#include "X11Link.h"
#include "Messages.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMutex>
#include <QMutexLocker>

#include <cstdlib>
#include <cstring>

#ifdef PLATFORM_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace win {
bool IsRegisteredMessage(UINT message);
bool DeliverToLocalWindow(HWND window, TMessage &message);
} // namespace win

namespace win::x11 {

namespace {
QMutex linkMutex;
}

Link &Link::instance()
{
    static Link link;
    return link;
}

Link::~Link()
{
#ifdef PLATFORM_HAVE_XCB
    if (m_connection)
        xcb_disconnect(static_cast<xcb_connection_t *>(m_connection));
#endif
}

void Link::open()
{
    if (m_tried)
        return;
    m_tried = true;
#ifdef PLATFORM_HAVE_XCB
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display)
        return;
    xcb_connection_t *c = xcb_connect(display, nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return;
    }
    m_connection = c;
#endif
}

bool Link::available()
{
    QMutexLocker lock(&linkMutex);
    open();
    return m_connection != nullptr;
}

UINT Link::internAtom(const char *name)
{
    QMutexLocker lock(&linkMutex);
    open();
#ifdef PLATFORM_HAVE_XCB
    auto *c = static_cast<xcb_connection_t *>(m_connection);
    if (!c)
        return 0;
    xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!reply)
        return 0;
    const UINT atom = reply->atom;
    std::free(reply);
    return atom;
#else
    Q_UNUSED(name);
    return 0;
#endif
}

void Link::sendClientMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    QMutexLocker lock(&linkMutex);
    open();
#ifdef PLATFORM_HAVE_XCB
    auto *c = static_cast<xcb_connection_t *>(m_connection);
    const auto id = reinterpret_cast<quintptr>(window);
    if (!c || id > 0xFFFFFFFFu)
        return;
    const auto xid = static_cast<xcb_window_t>(id);
    // A window id that names no window gets nothing, as a dead handle does on Windows.
    xcb_get_window_attributes_reply_t *attrs =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xid), nullptr);
    if (!attrs)
        return;
    std::free(attrs);
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xid;
    event.type = message;
    event.data.data32[0] = static_cast<uint32_t>(wParam);
    event.data.data32[1] = static_cast<uint32_t>(lParam);
    xcb_send_event(c, 0, xid, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    // A round trip: the server has handled the send when this returns, even if the sending
    // process ends right after it.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
#else
    Q_UNUSED(window);
    Q_UNUSED(message);
    Q_UNUSED(wParam);
    Q_UNUSED(lParam);
#endif
}

} // namespace win::x11

namespace win {

namespace {

#ifdef PLATFORM_HAVE_XCB
class ClientMessageFilter : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        auto *ev = static_cast<xcb_generic_event_t *>(message);
        if ((ev->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        auto *cm = reinterpret_cast<xcb_client_message_event_t *>(ev);
        if (cm->format != 32 || !IsRegisteredMessage(cm->type))
            return false;
        TMessage m;
        m.Msg = cm->type;
        m.WParam = cm->data.data32[0];
        m.LParam = static_cast<LPARAM>(static_cast<int32_t>(cm->data.data32[1]));
        return DeliverToLocalWindow(reinterpret_cast<HWND>(static_cast<quintptr>(cm->window)), m);
    }
};

// Owned here for exactly as long as the application object: freed among the application's own post
// routines, while its event dispatcher still exists to take the filter off, so nothing is left for
// the leak checker and a later application object in the same process gets a filter of its own.
ClientMessageFilter *installedFilter = nullptr;

void RemoveCrossProcessReceiver()
{
    delete installedFilter;
    installedFilter = nullptr;
}
#endif

} // namespace

void InstallCrossProcessReceiver()
{
#ifdef PLATFORM_HAVE_XCB
    if (installedFilter || !QCoreApplication::instance() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    installedFilter = new ClientMessageFilter;
    QCoreApplication::instance()->installNativeEventFilter(installedFilter);
    qAddPostRoutine(RemoveCrossProcessReceiver);
#endif
}

} // namespace win
