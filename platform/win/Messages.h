#pragma once

#include "WinTypes.h"

namespace win {

// A window that can receive messages by handle: from this process through SendMessageA, and on an
// X11 display from other processes through a ClientMessage addressed to its native window.
class MessageWindow
{
public:
    MessageWindow() = default;
    MessageWindow(const MessageWindow &) = delete;
    MessageWindow &operator=(const MessageWindow &) = delete;
    virtual ~MessageWindow();

    // Dispatches one message. Implementations make sure that no exception leaves it.
    virtual void DispatchWindowMessage(TMessage &message) = 0;

protected:
    // Makes handle name this window until the window is destroyed or registers another handle.
    void RegisterWindowHandle(HWND handle);
    void UnregisterWindowHandle();

private:
    HWND m_handle = nullptr;
};

} // namespace win

// Returns the same non-zero number for the same name in every process of the desktop: on an X11
// display the atom of that name, otherwise a number from a process-wide table. 0 when it fails.
UINT RegisterWindowMessageA(const char *name);

// To a window of this process: calls its dispatch synchronously and returns its result. To a window of
// another process on the same X11 display: delivers the message and returns 0. To a handle that names no
// living window: nothing happens and the result is 0.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

namespace win {
// Whether message numbers come from the X11 display (true) or from the process-wide table.
bool MessagesUseX11();
// Lets windows of this process receive messages from other processes (needs a QGuiApplication on xcb).
void InstallCrossProcessReceiver();
} // namespace win
