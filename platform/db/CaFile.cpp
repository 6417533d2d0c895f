#include "CaFile.h"

#include "LoginSettingError.h"

#include <QFileInfo>

namespace db {

namespace {

bool breaksAConfigurationLine(const QString &path)
{
    for (QChar c : path) {
        const char16_t u = c.unicode();
        // freetds.conf ends a value at a line break and starts a comment at ';' or '#'; a
        // connection string ends a value at ';' or '}'.
        if (u < 0x20 || u == 0x7f || u == ';' || u == '#' || u == '{' || u == '}' || u == '=')
            return true;
    }
    return path.trimmed() != path;
}

[[noreturn]] void refuse(const QString &path, const QString &why)
{
    throw ELoginSettingError(ELoginSettingError::fdOther, QStringLiteral("The CA file \"%1\" %2.").arg(path, why));
}

} // namespace

void CheckCaFile(const QString &path)
{
    if (breaksAConfigurationLine(path) || path.size() > 4096)
        refuse(path, QStringLiteral("holds characters that cannot be passed to the ODBC driver"));
    const QFileInfo info(path);
    if (!info.exists())
        refuse(path, QStringLiteral("does not exist"));
    if (!info.isFile())
        refuse(path, QStringLiteral("is not a regular file"));
    if (!info.isReadable())
        refuse(path, QStringLiteral("cannot be read"));
    // The driver keeps every certificate of the file for as long as the connection lasts, at some
    // 16 KB of memory each: a file of a hundred megabytes held gigabytes.
    if (info.size() > kMaxCaFileBytes) {
        refuse(path, QStringLiteral("is %1 MB; a file of certificates to trust may hold at most %2 MB (a whole "
                                    "system's store is well under one)")
                         .arg((info.size() + (1 << 20) - 1) >> 20)
                         .arg(kMaxCaFileBytes >> 20));
    }
}

} // namespace db
