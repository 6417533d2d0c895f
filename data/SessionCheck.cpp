#include "SessionCheck.h"

#include "ClosedQuery.h"

#include "platform/db/DataSet.h"
#include "platform/db/MSQuery.h"

#include <QStringList>

namespace {

QString number(qint32 n)
{
    return QString::number(n);
}

} // namespace

std::optional<TConfirmedSession> ListedSession(db::TDataSet *list, qint32 spid)
{
    if (!list || !list->Active())
        return std::nullopt;
    const int spidField = list->FindFieldIndex(QStringLiteral("spid"));
    const int loginTime = list->FindFieldIndex(QStringLiteral("login_time"));
    const int loginame = list->FindFieldIndex(QStringLiteral("loginame"));
    if (spidField < 0)
        return std::nullopt;
    for (int i = 0; i < list->RecordCount(); ++i) {
        if (list->ValueAt(i, spidField).toInt() != spid)
            continue;
        TConfirmedSession s;
        s.spid = spid;
        s.loginTime = loginTime >= 0 ? list->ValueAt(i, loginTime).toDateTime() : QDateTime();
        s.loginame = loginame >= 0 ? list->ValueAt(i, loginame).toString() : QString();
        return s;
    }
    return std::nullopt;
}

QString SessionCheckStatement(qint32 spid)
{
    const QString n = number(spid);
    return QStringLiteral("select p.login_time, p.loginame, (select count(*) from master..sysprocesses w where w.blocked = ")
        + n + QStringLiteral(" and w.spid <> ") + n
        + QStringLiteral(") as waiters, (select count(*) from master..sysprocesses b where b.spid = ") + n
        + QStringLiteral(" and b.blocked > 0 and b.blocked <> ") + n
        + QStringLiteral(") as waits from master..sysprocesses p where p.spid = ") + n + QStringLiteral(" and p.ecid = 0");
}

TSessionNow ReadSessionNow(db::TMSQuery *query, qint32 spid)
{
    TClosedQuery closed(query);
    query->Close();
    query->SetSQL(QStringList{SessionCheckStatement(spid)});
    query->Open();
    TSessionNow now;
    if (query->RecordCount() == 0)
        return now;
    now.listed = true;
    now.loginTime = query->FieldByName(QStringLiteral("login_time")).AsDateTime();
    now.loginame = query->FieldByName(QStringLiteral("loginame")).AsString();
    now.waiters = query->FieldByName(QStringLiteral("waiters")).AsInteger();
    now.waits = query->FieldByName(QStringLiteral("waits")).AsInteger() > 0;
    return now;
}

QString NotTheConfirmedSession(const TConfirmedSession &confirmed, const TSessionNow &now, bool mustHead)
{
    const QString process = QStringLiteral("Process \u2116") + number(confirmed.spid);
    if (!now.listed)
        return process + QStringLiteral(" has ended: not killed");
    if (now.loginTime != confirmed.loginTime || now.loginame != confirmed.loginame)
        return process + QStringLiteral(" is now another session (logged in ")
            + now.loginTime.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("): not killed");
    if (mustHead && (now.waiters == 0 || now.waits))
        return process + QStringLiteral(" no longer heads a chain: not killed");
    return QString();
}
