#include "Secret.h"

#include <cstring>
#include <utility>

namespace db {

void WipeBytes(void *data, size_t size)
{
    volatile unsigned char *p = static_cast<volatile unsigned char *>(data);
    for (size_t i = 0; i < size; ++i)
        p[i] = 0;
}

TSecret::TSecret(QStringView text)
{
    if (text.isEmpty())
        return;
    m_data = new char16_t[size_t(text.size())];
    std::memcpy(m_data, text.utf16(), size_t(text.size()) * sizeof(char16_t));
    m_size = text.size();
}

TSecret::TSecret(const TSecret &other) : TSecret(other.View()) {}

TSecret &TSecret::operator=(const TSecret &other)
{
    if (this != &other) {
        TSecret copy(other);
        *this = std::move(copy);
    }
    return *this;
}

TSecret::TSecret(TSecret &&other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
{
}

TSecret &TSecret::operator=(TSecret &&other) noexcept
{
    if (this != &other) {
        Clear();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

TSecret::~TSecret()
{
    Clear();
}

void TSecret::Clear()
{
    if (m_data) {
        WipeBytes(m_data, size_t(m_size) * sizeof(char16_t));
        delete[] m_data;
    }
    m_data = nullptr;
    m_size = 0;
}

void WipeText(QString &text, int holders)
{
    // Static texts (literals, raw data) hold no secret of ours and cannot be written; a buffer that
    // someone else holds too is theirs to wipe. The whole buffer: characters past the end may be
    // left from a longer text.
    const QArrayData *data = text.data_ptr().d_ptr();
    if (data && data->ref_.loadRelaxed() == holders && text.capacity() > 0)
        WipeBytes(const_cast<QChar *>(text.constData()), size_t(text.capacity()) * sizeof(QChar));
    text.clear();
}

} // namespace db
