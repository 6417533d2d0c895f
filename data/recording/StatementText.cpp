#include "StatementText.h"

#include <QRegularExpression>

namespace {

// A statement longer than this is cut: a last statement is for recognising what ran, and a batch of
// megabytes in every episode would make the recording about the statements.
constexpr int kMaxChars = 16000;

} // namespace

QString RecordedStatement(const QString &statement)
{
    static const QRegularExpression secret(
        QStringLiteral("password|passwd|\\bpwd\\b|secret|identified\\s+by|credential|sp_addlogin|sp_setapprole|"
                       "sp_addapprole|sp_approlepassword|sp_addlinkedsrvlogin|sp_addremotelogin|sp_control_dbmasterkey|"
                       "open\\s+(master\\s+)?key|decryption\\s+by|encryption\\s+by|openrowset|opendatasource|connectionstring"),
        QRegularExpression::CaseInsensitiveOption);
    if (secret.match(statement).hasMatch())
        return QStringLiteral("-- The statement (%1 characters) is not recorded: it may hold a password.").arg(statement.size());
    if (statement.size() > kMaxChars)
        return statement.left(kMaxChars) + QStringLiteral("\n-- … cut: %1 characters in all").arg(statement.size());
    return statement;
}
