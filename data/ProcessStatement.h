#pragma once

#include <QString>
#include <QStringList>

// The statement with which the grid reads the process list: the program's one copy, in
// data/ProcessStatement.sql (its lines as they stand), which the build compiles in; tests and tools
// read the same file or its compiled text (tests/support/ProcessStatement.h), never a copy of their own.
// The server receives its lines joined by CR LF.
enum class TProcessGeneration {
    WithSyslocks, // SQL Server 2000 and older (major version 8 and lower): the locks of master..syslocks
    WithLockView, // the later ones: the same 30 columns, the locks of sys.dm_tran_locks by session
};

const QStringList &ProcessStatementLines(TProcessGeneration generation = TProcessGeneration::WithSyslocks);
QString ProcessStatementText(TProcessGeneration generation = TProcessGeneration::WithSyslocks);

// The columns of its result, in order: the only names a sort order may use.
const QStringList &ProcessStatementColumns();
