#include "sim/sql/NestingLimit.h"

#include "sim/sql/Messages.h"
#include "sim/sql/SqlError.h"

namespace sim {

ServerMessage nestedTooDeeply()
{
    return msg::error(191, 15, 1,
                      u"Some part of your SQL statement is nested too deeply. Rewrite the query or break it up "
                      u"into smaller queries.");
}

void throwNestedTooDeeply()
{
    throw SqlError(nestedTooDeeply(), SqlError::Batch);
}

} // namespace sim
