#include "LoginEnvironment.h"

#include <chrono>
#include <shared_mutex>

namespace db {

namespace {

std::shared_timed_mutex &environmentLock()
{
    static std::shared_timed_mutex lock;
    return lock;
}

} // namespace

std::unique_ptr<TLoginEnvironment> TLoginEnvironment::Take(TUse use, int timeoutMs)
{
    const auto bound = std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 24 * 3600 * 1000);
    const bool taken = use == Changes ? environmentLock().try_lock_for(bound) : environmentLock().try_lock_shared_for(bound);
    if (!taken)
        return nullptr;
    return std::unique_ptr<TLoginEnvironment>(new TLoginEnvironment(use));
}

TLoginEnvironment::~TLoginEnvironment()
{
    if (m_use == Changes)
        environmentLock().unlock();
    else
        environmentLock().unlock_shared();
}

} // namespace db
