#include "MSError.h"

#include <QStringList>

namespace db {

namespace {
QString joinMessages(const std::vector<TMSErrorRecord> &records)
{
    QStringList texts;
    for (const auto &r : records)
        texts << r.Message;
    return texts.join(QLatin1Char('\n'));
}
} // namespace

EMSError::EMSError(std::vector<TMSErrorRecord> records)
    : EDatabaseError(joinMessages(records))
    , m_records(std::move(records))
{
}

EMSError::EMSError(const QString &message, int nativeError, const QString &sqlState)
    : EMSError(std::vector<TMSErrorRecord>{{sqlState, nativeError, message}})
{
}

int EMSError::ErrorCode() const
{
    return m_records.empty() ? 0 : m_records.front().NativeError;
}

QString EMSError::SQLState() const
{
    return m_records.empty() ? QString() : m_records.front().SQLState;
}

bool EMSError::IsServerUnreachable() const
{
    return ErrorCode() <= 17;
}

bool EMSError::IsAuthenticationFailure() const
{
    for (const auto &r : m_records) {
        if (r.NativeError == 18456 || r.SQLState == QLatin1String("28000"))
            return true;
    }
    return false;
}

} // namespace db
