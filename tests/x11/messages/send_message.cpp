// A second process on the same display: registers a message by name and sends it to a window,
// or asks a window to close the way a window manager does.
//   send_message WINDOW_ID MESSAGE_NAME
//   send_message --close WINDOW_ID
#include "platform/win/Messages.h"

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    auto *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : 0;
    std::free(reply);
    return a;
}

int closeWindow(xcb_window_t window)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 2;
    xcb_client_message_event_t ev;
    std::memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = atom(c, "WM_PROTOCOLS");
    ev.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
    ev.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&ev));
    // A round trip: the server has handled the send before this client goes.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "--close")
        return closeWindow(static_cast<xcb_window_t>(std::strtoul(argv[2], nullptr, 0)));
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s WINDOW_ID MESSAGE_NAME | --close WINDOW_ID\n", argv[0]);
        return 2;
    }
    const HWND window = reinterpret_cast<HWND>(static_cast<quintptr>(std::strtoul(argv[1], nullptr, 0)));
    const UINT message = RegisterWindowMessageA(argv[2]);
    if (!message || !win::MessagesUseX11()) {
        std::fprintf(stderr, "no X11 display to register %s on\n", argv[2]);
        return 2;
    }
    std::printf("%u\n", message);
    SendMessageA(window, message, 0, 0);
    return 0;
}
