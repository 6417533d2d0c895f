#include "OdbcHandle.h"

#include <mutex>
#include <set>

namespace db {

namespace {

struct TAbandoned
{
    std::mutex mutex;
    std::set<SQLHANDLE> handles;
};

// Never destroyed: a retired driver thread may still return from the driver and take its handle out
// while the process ends, after the static objects' destructors have begun.
TAbandoned &abandoned()
{
    static TAbandoned *const instance = new TAbandoned;
    return *instance;
}

} // namespace

void MarkAbandonedConnection(SQLHANDLE dbc)
{
    TAbandoned &a = abandoned();
    const std::lock_guard<std::mutex> lock(a.mutex);
    a.handles.insert(dbc);
}

void UnmarkAbandonedConnection(SQLHANDLE dbc)
{
    TAbandoned &a = abandoned();
    const std::lock_guard<std::mutex> lock(a.mutex);
    a.handles.erase(dbc);
}

bool IsAbandonedConnection(SQLHANDLE dbc)
{
    if (dbc == SQL_NULL_HANDLE)
        return false;
    TAbandoned &a = abandoned();
    const std::lock_guard<std::mutex> lock(a.mutex);
    return a.handles.count(dbc) != 0;
}

} // namespace db
