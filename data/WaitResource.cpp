#include "WaitResource.h"

#include <QRegularExpression>

std::optional<TObjectRef> ParseTableWaitResource(const QString &waitresource)
{
    static const QRegularExpression table(QStringLiteral("^\\s*(?:TAB|OBJECT):\\s*(\\d{1,5}):(-?\\d{1,10})(?::\\d+)?(?:\\s|\\[|$)"));
    const QRegularExpressionMatch m = table.match(waitresource);
    if (!m.hasMatch())
        return std::nullopt;
    bool okDb = false;
    bool okId = false;
    const int dbid = m.captured(1).toInt(&okDb);
    const qlonglong id = m.captured(2).toLongLong(&okId);
    if (!okDb || !okId || dbid < 1 || dbid > 32767 || id < INT32_MIN || id > INT32_MAX)
        return std::nullopt;
    return TObjectRef{dbid, static_cast<qint32>(id)};
}

QString QuoteName(const QString &name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char(']'), QStringLiteral("]]"));
    return QLatin1Char('[') + quoted + QLatin1Char(']');
}

QString InputBufferStatement(qint32 spid)
{
    return QStringLiteral("DBCC INPUTBUFFER(%1) WITH NO_INFOMSGS").arg(spid);
}

QString DatabaseNameStatement(qint32 dbid)
{
    return QStringLiteral("select name from master..sysdatabases where dbid = %1").arg(dbid);
}

QString ObjectNameStatement(int serverMajorVersion, const TObjectRef &ref, const QString &serverDbName)
{
    if (serverMajorVersion >= 9) {
        return QStringLiteral("select OBJECT_SCHEMA_NAME(%1, %2) as schema_name, OBJECT_NAME(%1, %2) as object_name")
            .arg(ref.objectId)
            .arg(ref.dbid);
    }
    const QString db = QuoteName(serverDbName);
    return QStringLiteral("select u.name as schema_name, o.name as object_name from %1..sysobjects o join %1..sysusers u "
                          "on u.uid = o.uid where o.id = %2")
        .arg(db)
        .arg(ref.objectId);
}
