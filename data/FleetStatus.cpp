#include "FleetStatus.h"

#include "platform/db/MSError.h"

QString FleetStateText(TFleetState state)
{
    switch (state) {
    case TFleetState::Reading: return QStringLiteral("reading");
    case TFleetState::Blocking: return QStringLiteral("blocking");
    case TFleetState::Quiet: return QStringLiteral("quiet");
    case TFleetState::Unreachable: return QStringLiteral("unreachable");
    case TFleetState::LoginFailed: return QStringLiteral("login failed");
    case TFleetState::NoRight: return QStringLiteral("no right");
    }
    return QString();
}

bool IsMissingRight(int nativeError)
{
    switch (nativeError) {
    case 229:
    case 230:
    case 262:
    case 297:
    case 300:
    case 916:
    case 2571:
        return true;
    default:
        return false;
    }
}

bool IsLoginRefusal(int nativeError)
{
    switch (nativeError) {
    case 18452:
    case 18456:
    case 18470:
    case 18486:
    case 18487:
    case 18488:
        return true;
    default:
        return false;
    }
}

TFleetStatus ClassifyFleetError(const db::EMSError &error, bool loggedIn)
{
    TFleetStatus status;
    status.Reason = error.Message();
    bool refused = false;
    bool noRight = false;
    for (const db::TMSErrorRecord &r : error.Records()) {
        refused = refused || IsLoginRefusal(r.NativeError) || r.SQLState == QLatin1String("28000");
        noRight = noRight || IsMissingRight(r.NativeError);
    }
    if (refused)
        status.State = TFleetState::LoginFailed;
    else if (noRight)
        status.State = TFleetState::NoRight;
    else
        // Whatever else ends a login or a reading (no answer, a broken link, a time-out, a statement the
        // server would not run) leaves the page without a reading of the server.
        status.State = TFleetState::Unreachable;
    if (!loggedIn && status.State == TFleetState::Unreachable && status.Reason.isEmpty())
        status.Reason = QStringLiteral("The login failed and the driver gave no reason.");
    return status;
}
