#include "sim/model/ValuePool.h"

namespace sim {

namespace {

std::string_view viewOf(const SharedBytes &b)
{
    return {reinterpret_cast<const char *>(b.data()), b.size()};
}

template<typename Map>
void dropUnheld(Map &map)
{
    for (auto it = map.begin(); it != map.end();) {
        if (it->second.holders() <= 1)
            it = map.erase(it);
        else
            ++it;
    }
}

} // namespace

void ValuePool::intern(SharedText &value)
{
    if (value.empty())
        return;
    const auto found = m_texts.find(std::u16string_view(value.str()));
    if (found != m_texts.end()) {
        value = found->second;
        return;
    }
    m_texts.emplace(std::u16string_view(value.str()), value);
}

void ValuePool::intern(SharedBytes &value)
{
    if (value.empty())
        return;
    const auto found = m_bytes.find(viewOf(value));
    if (found != m_bytes.end()) {
        value = found->second;
        return;
    }
    m_bytes.emplace(viewOf(value), value);
}

void ValuePool::prune()
{
    dropUnheld(m_texts);
    dropUnheld(m_bytes);
}

} // namespace sim
