#include "Secret.h"

#include "SecretMemory.h"

#include <QRandomGenerator>

#include <cstring>
#include <utility>

namespace db {

namespace {

// The pad is drawn 32 bits at a time.
size_t padBytes(qsizetype units)
{
    return (size_t(units) * sizeof(char16_t) + 3) / 4 * 4;
}

size_t plainBytes(qsizetype units)
{
    return (size_t(units) + 1) * sizeof(char16_t);
}

} // namespace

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
    const qsizetype size = text.size();
    m_pad = static_cast<char16_t *>(TakeSecretMemory(padBytes(size)));
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(m_pad), qsizetype(padBytes(size) / 4));
    m_masked = new char16_t[size_t(size)];
    const char16_t *plain = text.utf16();
    for (qsizetype i = 0; i < size; ++i)
        m_masked[i] = char16_t(plain[i] ^ m_pad[i]);
    m_size = size;
}

TSecret::TSecret(const TSecret &other)
{
    if (other.m_size == 0)
        return;
    m_pad = static_cast<char16_t *>(TakeSecretMemory(padBytes(other.m_size)));
    std::memcpy(m_pad, other.m_pad, padBytes(other.m_size));
    m_masked = new char16_t[size_t(other.m_size)];
    std::memcpy(m_masked, other.m_masked, size_t(other.m_size) * sizeof(char16_t));
    m_size = other.m_size;
}

TSecret &TSecret::operator=(const TSecret &other)
{
    if (this != &other) {
        TSecret copy(other);
        *this = std::move(copy);
    }
    return *this;
}

TSecret::TSecret(TSecret &&other) noexcept
    : m_masked(std::exchange(other.m_masked, nullptr))
    , m_pad(std::exchange(other.m_pad, nullptr))
    , m_size(std::exchange(other.m_size, 0))
{
}

TSecret &TSecret::operator=(TSecret &&other) noexcept
{
    if (this != &other) {
        Clear();
        m_masked = std::exchange(other.m_masked, nullptr);
        m_pad = std::exchange(other.m_pad, nullptr);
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
    if (m_masked) {
        WipeBytes(m_masked, size_t(m_size) * sizeof(char16_t));
        delete[] m_masked;
    }
    GiveBackSecretMemory(m_pad, padBytes(m_size));
    m_masked = nullptr;
    m_pad = nullptr;
    m_size = 0;
}

TPlainSecret TSecret::Reveal() const
{
    TPlainSecret plain;
    plain.m_data = static_cast<char16_t *>(TakeSecretMemory(plainBytes(m_size)));
    for (qsizetype i = 0; i < m_size; ++i)
        plain.m_data[i] = char16_t(m_masked[i] ^ m_pad[i]);
    plain.m_data[m_size] = 0;
    plain.m_size = m_size;
    return plain;
}

bool TSecret::operator==(const TSecret &other) const
{
    if (m_size != other.m_size)
        return false;
    // Every unit is looked at, whatever the first difference: the time says nothing of where it is.
    char16_t differ = 0;
    for (qsizetype i = 0; i < m_size; ++i)
        differ |= char16_t((m_masked[i] ^ m_pad[i]) ^ (other.m_masked[i] ^ other.m_pad[i]));
    return differ == 0;
}

TPlainSecret::TPlainSecret(TPlainSecret &&other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
{
}

TPlainSecret &TPlainSecret::operator=(TPlainSecret &&other) noexcept
{
    if (this != &other) {
        GiveBackSecretMemory(m_data, plainBytes(m_size));
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

TPlainSecret::~TPlainSecret()
{
    GiveBackSecretMemory(m_data, plainBytes(m_size));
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
