#pragma once

// Wait resources (sysprocesses.waitresource) and the statements that ask the server what they name.
// A statement is built from the numbers parsed here and names the server itself returned, each
// bracket-quoted, by plain concatenation: no text of the server passes through a format marker.

#include <QString>

#include <optional>

struct TObjectRef
{
    qint32 dbid = 0;
    qint32 objectId = 0;
    bool operator==(const TObjectRef &o) const { return dbid == o.dbid && objectId == o.objectId; }
};

// What a wait resource names, as far as its numbers tell.
struct TWaitResource
{
    enum Kind {
        Object,   // "TAB: 5:2009058193 []" (SQL Server 2000), "OBJECT: 5:1977058079:0 " (later)
        Key,      // "KEY: 5:72057594038321152 (8194443284a0)" (a hobt), "KEY: 5:1977058079:1 (…)" (2000: object, index)
        Hobt,     // "HOBT: 5:72057594038321152"
        Page,     // "PAGE: 5:1:144", and the bare "5:1:144" of a page latch
        Rid,      // "RID: 5:1:144:3"
        Metadata, // "METADATA: database_id = 5 SCHEMA(schema_id = 1), lockPartitionId = 0", or an object_id inside
        Database, // "DATABASE: 5:0 "
    };
    Kind kind = Object;
    qint32 dbid = 0;
    qint32 objectId = 0; // Object; Key of SQL Server 2000; Metadata that names an object
    qint32 indexId = -1; // Key of SQL Server 2000
    qint64 hobtId = 0;   // Key of later servers, Hobt
    qint32 file = 0;     // Page, Rid
    qint32 page = 0;     // Page, Rid
    qint32 schemaId = -1; // Metadata of a schema

    bool operator==(const TWaitResource &o) const;
    // The same resource for the same answer: keys of one hobt, rows of one page share one key.
    QString CacheKey() const;
};

// Nothing for a text that names none of these or holds a number out of its range.
std::optional<TWaitResource> ParseWaitResource(const QString &waitresource);
// The table of a table resource (TAB, OBJECT) only.
std::optional<TObjectRef> ParseTableWaitResource(const QString &waitresource);

// A name as a bracket-quoted identifier: [pubs], [a]]b].
QString QuoteName(const QString &name);

// The statement that reads one session's last request, its informational message left out.
QString InputBufferStatement(qint32 spid);
// The name of database dbid, as column name.
QString DatabaseNameStatement(qint32 dbid);
// The schema (owner) and name of an object, as columns schema_name and object_name. serverDbName is
// the name the server returned for ref.dbid; it is used only on servers before version 9.
QString ObjectNameStatement(int serverMajorVersion, const TObjectRef &ref, const QString &serverDbName);
// What names a resource on the server of that version, as columns schema_name, object_name and
// index_name (the last two may be null); serverDbName as above, used in every statement that reads a
// database's own catalog. Empty where the server cannot say more than the ids (a page before
// version 15, a database).
QString WaitResourceNameStatement(int serverMajorVersion, const TWaitResource &resource, const QString &serverDbName);
