#pragma once

#include "platform/win/WinTypes.h"

// The two registered messages by which the data module tells the main window what changed.
// Both are registered at program initialization, before any window exists, and never change.
namespace MessageUnit {
UINT MSG_HISTORY_CHANGE();
UINT MSG_REFRESH_FORM();
} // namespace MessageUnit
