// A second process on the same display: registers a message by name and sends it to a window.
//   send_message WINDOW_ID MESSAGE_NAME
#include "platform/win/Messages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s WINDOW_ID MESSAGE_NAME\n", argv[0]);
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
