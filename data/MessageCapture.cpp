#include "MessageCapture.h"

#include "DModule.h"

#include <algorithm>

TMessageCapture::TMessageCapture(TDM &dm, std::vector<int> numbers)
    : m_dm(dm), m_outer(dm.MessageCapture), m_numbers(std::move(numbers))
{
    m_dm.MessageCapture = this;
}

TMessageCapture::~TMessageCapture()
{
    m_dm.MessageCapture = m_outer;
}

const db::TMSErrorRecord *TMessageCapture::Find(int number) const
{
    for (const db::TMSErrorRecord &r : m_records) {
        if (r.NativeError == number)
            return &r;
    }
    return nullptr;
}

bool TMessageCapture::Take(const std::vector<db::TMSErrorRecord> &records)
{
    const auto ours = [this](const db::TMSErrorRecord &r) {
        return std::find(m_numbers.begin(), m_numbers.end(), r.NativeError) != m_numbers.end();
    };
    if (records.empty() || !std::all_of(records.begin(), records.end(), ours))
        return false;
    m_records.insert(m_records.end(), records.begin(), records.end());
    return true;
}
