#pragma once

#include <QtGlobal>

// The few Windows types that the program's message contract is written in.
// A window handle is an opaque pointer, as in windows.h (and as unixODBC's sqltypes.h declares it too,
// so both declarations name the same type).
using HWND = void *;
using UINT = quint32;
using WPARAM = quintptr;
using LPARAM = qintptr;
using LRESULT = qintptr;

struct TMessage
{
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};
