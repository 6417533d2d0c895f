#include "ProtocolPin.h"

#include <mutex>

#include <QtGlobal>

namespace db {

namespace {
const char kTdsVer[] = "TDSVER";
}

namespace {

// Logins of several threads pin it at once: the first sets it, the last puts back what was there.
// No login's driver reads it between the two, since each holds a pin while its driver runs.
struct TPins
{
    std::mutex mutex;
    int count = 0;
    bool hadPrevious = false;
    QByteArray previous;
};

TPins &pins()
{
    static TPins instance;
    return instance;
}

} // namespace

TProtocolPin::TProtocolPin()
{
    TPins &p = pins();
    const std::lock_guard<std::mutex> lock(p.mutex);
    if (p.count++ == 0) {
        p.hadPrevious = qEnvironmentVariableIsSet(kTdsVer);
        p.previous = qgetenv(kTdsVer);
        if (!p.hadPrevious || p.previous != kPinnedTdsVersion)
            qputenv(kTdsVer, kPinnedTdsVersion);
    }
}

TProtocolPin::~TProtocolPin()
{
    TPins &p = pins();
    const std::lock_guard<std::mutex> lock(p.mutex);
    // A variable the process did not have stays, at the pinned version.
    if (--p.count == 0 && p.hadPrevious && p.previous != kPinnedTdsVersion)
        qputenv(kTdsVer, p.previous);
}

void PlaceProtocolVersion()
{
    TPins &p = pins();
    const std::lock_guard<std::mutex> lock(p.mutex);
    if (!qEnvironmentVariableIsSet(kTdsVer))
        qputenv(kTdsVer, kPinnedTdsVersion);
}

} // namespace db
