#pragma once

// Wait resources that name a table, and the statements that ask the server for the table's name.
// Only numbers parsed here and names the server itself returned ever reach those statements.

#include <QString>

#include <optional>

struct TObjectRef
{
    qint32 dbid = 0;
    qint32 objectId = 0;
    bool operator==(const TObjectRef &o) const { return dbid == o.dbid && objectId == o.objectId; }
};

// "TAB: 5:2009058193 []" (SQL Server 2000) and "OBJECT: 5:1977058079:0 " (later servers); nothing for
// any other resource (pages, keys, rows) or a number out of range.
std::optional<TObjectRef> ParseTableWaitResource(const QString &waitresource);

// A name as a bracket-quoted identifier: [pubs], [a]]b].
QString QuoteName(const QString &name);

// The statement that reads one session's last request, its informational message left out.
QString InputBufferStatement(qint32 spid);
// SQL Server 2000: the name of database dbid.
QString DatabaseNameStatement(qint32 dbid);
// The schema (owner) and name of an object, as columns schema_name and object_name. serverDbName is
// the name the server returned for ref.dbid; it is used only on servers before version 9.
QString ObjectNameStatement(int serverMajorVersion, const TObjectRef &ref, const QString &serverDbName);
