#pragma once

#include "WinTypes.h"

namespace win::x11 {

// This process's own connection to the X11 display named by DISPLAY, opened on first use, so that
// messages can be registered before any window or application object exists.
class Link
{
public:
    static Link &instance();

    bool available();
    UINT internAtom(const char *name);
    // Sends only to a window that exists; a dead handle gets nothing.
    void sendClientMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    Link() = default;
    ~Link();
    void open();

    void *m_connection = nullptr;
    bool m_tried = false;
};

} // namespace win::x11
