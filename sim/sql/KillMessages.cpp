#include "sim/sql/KillMessages.h"

#include "sim/sql/Messages.h"
#include "sim/text/Text.h"

namespace sim::msg {

ServerMessage rollbackInProgress(bool modern, int64_t spid, int percent, int64_t secondsLeft)
{
    // The current servers' sys.messages text; SQL Server 2000 printed the form of its documentation.
    if (modern)
        return info(6109, 10, 1,
                    u"SPID " + numberText(spid) + u": transaction rollback in progress. Estimated rollback completion: "
                        + numberText(percent) + u"%. Estimated time remaining: " + numberText(secondsLeft) + u" seconds.");
    return info(6109, 10, 1,
                u"spid " + numberText(spid) + u": Transaction rollback in progress. Estimated rollback completion: "
                    + numberText(percent) + u"% Estimated time left: " + numberText(secondsLeft) + u" seconds.");
}

ServerMessage rollbackNotInProgress(int64_t spid)
{
    return error(6120, 16, 1,
                 u"Status report cannot be obtained. Rollback operation for Process ID " + numberText(spid)
                     + u" is not in progress.");
}

} // namespace sim::msg
