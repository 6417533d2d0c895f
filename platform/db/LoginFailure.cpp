#include "LoginFailure.h"

#include "LoginSettingError.h"

namespace db {

TLoginFailure ClassifyLoginFailure(const EMSError &error)
{
    if (const auto *setting = dynamic_cast<const ELoginSettingError *>(&error)) {
        switch (setting->Field()) {
        case ELoginSettingError::fdServer: return TLoginFailure::NoServer;
        case ELoginSettingError::fdUsername: return TLoginFailure::BadUsername;
        case ELoginSettingError::fdPassword: return TLoginFailure::Refused;
        case ELoginSettingError::fdOther: return TLoginFailure::Other;
        }
    }
    for (const TMSErrorRecord &r : error.Records()) {
        if (r.NativeError == 18456 || r.SQLState == QLatin1String("28000"))
            return TLoginFailure::Refused;
    }
    for (const TMSErrorRecord &r : error.Records()) {
        if (r.SQLState.startsWith(QLatin1String("08")) || r.SQLState == QLatin1String("HYT00"))
            return TLoginFailure::NoServer;
        switch (r.NativeError) {
        case 20009: // Unable to connect: server is unavailable or does not exist
        case 20012: // Server name not found in configuration files
        case 20013: // Unknown host machine name
        case 20017: // Unexpected EOF from the server
        case 20003: // Connection timed out
            return TLoginFailure::NoServer;
        default:
            break;
        }
    }
    return TLoginFailure::Other;
}

} // namespace db
