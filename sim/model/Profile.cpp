#include "sim/model/Profile.h"

#include "sim/text/Text.h"
#include "sim/model/VersionTexts.h"

#include <stdexcept>

namespace sim {

std::u16string Profile::tableWaitResource(int dbid, int32_t objectId) const
{
    if (modernMessages)
        return u"OBJECT: " + numberText(dbid) + u":" + numberText(objectId) + u":0 ";
    return u"TAB: " + numberText(dbid) + u":" + numberText(objectId) + u" []";
}

Profile profileByName(const std::string &name)
{
    Profile p;
    if (name.empty() || name == "sql2000") {
        p.name = "sql2000";
        p.versionText = sql2000VersionText();
        return p;
    }
    if (name == "sql2019") {
        p.name = "sql2019";
        p.versionMajor = 15;
        p.versionMinor = 0;
        p.versionBuild = 4322;
        p.maxTdsVersion = 0x74000004;
        p.versionText = sql2019VersionText();
        p.hasSysLocks = false;
        p.hasDmTranLocks = true;
        p.catalogViewsEverywhere = true;
        p.modernMessages = true;
        p.systemSessionsAbove50 = true;
        p.sidLength = 86;
        p.hostprocessLength = 10;
        p.waittimeBigInt = true;
        p.statusRunning = u"running";
        p.statusWaiting = u"suspended";
        p.statusRollback = u"rollback";
        p.productVersion = u"15.0.4322.2";
        p.productLevel = u"RTM";
        p.productUpdateLevel = u"CU22";
        p.productUpdateReference = u"KB5027702";
        p.edition = u"Developer Edition (64-bit)";
        p.engineEdition = 3;
        p.databaseVersion = 904;
        return p;
    }
    throw std::runtime_error("unknown profile '" + name + "' (known: sql2000, sql2019)");
}

} // namespace sim
