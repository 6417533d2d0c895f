#include "ProtocolPin.h"

#include <QtGlobal>

namespace db {

namespace {
const char kTdsVer[] = "TDSVER";
}

TProtocolPin::TProtocolPin()
    : m_hadPrevious(qEnvironmentVariableIsSet(kTdsVer))
    , m_previous(qgetenv(kTdsVer))
{
    qputenv(kTdsVer, kPinnedTdsVersion);
}

TProtocolPin::~TProtocolPin()
{
    if (m_hadPrevious)
        qputenv(kTdsVer, m_previous);
    else
        qunsetenv(kTdsVer);
}

} // namespace db
