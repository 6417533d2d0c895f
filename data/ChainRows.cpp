#include "ChainRows.h"

#include "platform/db/DataSet.h"

std::vector<TChainRow> ChainRowsOf(db::TDataSet *d)
{
    std::vector<TChainRow> rows;
    if (!d || !d->Active())
        return rows;
    const auto at = [d](const char *name) { return d->FindFieldIndex(QLatin1String(name)); };
    const int spid = at("spid"), ecid = at("ecid"), blocked = at("blocked"), waittime = at("waittime"), dbid = at("dbid"),
              openTran = at("open_tran"), lastwaittype = at("lastwaittype"), waitresource = at("waitresource"),
              loginame = at("loginame"), hostname = at("hostname"), program = at("program_name"), dbName = at("DBName"),
              cmd = at("cmd"), status = at("status"), lastBatch = at("last_batch"), loginTime = at("login_time");
    const int count = d->RecordCount();
    rows.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto value = [d, i](int field) { return field >= 0 ? d->ValueAt(i, field) : QVariant(); };
        TChainRow &r = rows[static_cast<size_t>(i)];
        r.spid = value(spid).toInt();
        r.ecid = value(ecid).toInt();
        r.blocked = value(blocked).toInt();
        r.waittime = value(waittime).toLongLong();
        r.dbid = value(dbid).toInt();
        r.openTran = value(openTran).toInt();
        r.lastwaittype = value(lastwaittype).toString();
        r.waitresource = value(waitresource).toString();
        r.loginame = value(loginame).toString();
        r.hostname = value(hostname).toString();
        r.programName = value(program).toString();
        r.dbName = value(dbName).toString();
        r.cmd = value(cmd).toString();
        r.status = value(status).toString();
        r.lastBatch = value(lastBatch).toDateTime();
        r.loginTime = value(loginTime).toDateTime();
    }
    return rows;
}
