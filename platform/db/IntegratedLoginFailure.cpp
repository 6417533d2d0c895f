#include "IntegratedLoginFailure.h"

#include "DriverMessages.h"

namespace db {

namespace {

// FreeTDS's numbers for a server that was never reached: 20009 unavailable or does not exist,
// 20012 not in the configuration, 20013 unknown host, 20003 timed out.
bool isUnreachedServer(int nativeError)
{
    return nativeError == 20009 || nativeError == 20012 || nativeError == 20013 || nativeError == 20003;
}


} // namespace

bool LoginReachedNoServer(const std::vector<TMSErrorRecord> &records)
{
    for (const TMSErrorRecord &r : records) {
        if (isUnreachedServer(r.NativeError) || r.SQLState == QLatin1String("HYT00"))
            return true;
    }
    return false;
}

std::vector<TMSErrorRecord> ExplainIntegratedLoginFailure(std::vector<TMSErrorRecord> records,
                                                          const TKerberosProblem &problem)
{
    if (problem.Kind == TKerberosProblem::kpNone || problem.Text.isEmpty())
        return records;
    std::vector<TMSErrorRecord> out;
    // 28000: invalid authorization, as a refused login is reported.
    out.push_back({QStringLiteral("28000"), 0, problem.Text});
    for (TMSErrorRecord &r : records) {
        if (!IsDriverRecord(r))
            out.push_back(std::move(r));
    }
    return out;
}

} // namespace db
