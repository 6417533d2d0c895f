#include "MessageUnit.h"
#include "platform/win/Messages.h"

namespace {

struct Registration
{
    // The history notification is registered first, the refresh notification second.
    UINT historyChange = RegisterWindowMessageA("MSG_HISTORY_CHANGE");
    UINT refreshForm = RegisterWindowMessageA("MSG_REFRESH_FORM");
};

// Runs at program initialization, before main.
const Registration registration;

} // namespace

namespace MessageUnit {

UINT MSG_HISTORY_CHANGE()
{
    return registration.historyChange;
}

UINT MSG_REFRESH_FORM()
{
    return registration.refreshForm;
}

} // namespace MessageUnit
