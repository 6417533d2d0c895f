#include "SqliteStore.h"

#include "data/recording/RecordingFile.h"

#include <QAtomicInt>
#include <QSqlError>
#include <QVariant>

namespace {

QAtomicInt connections;

// SQLite's primary result codes, as the driver reports them.
enum : int { kBusy = 5, kLocked = 6, kReadOnly = 8, kIoErr = 10, kCorrupt = 11, kFull = 13, kCantOpen = 14, kNotADb = 26 };

} // namespace

QString OneLine(const QString &text)
{
    QString s = text.simplified();
    return s.size() > 300 ? s.left(300) + QStringLiteral("…") : s;
}

TSqliteStore::TSqliteStore(const QString &connectionName, const TStoreOptions &options)
    : m_name(connectionName)
    , m_options(options)
{
}

TSqliteStore::~TSqliteStore()
{
    m_prepared.clear();
    if (m_db.isOpen())
        m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

TStoreStatus TSqliteStore::StatusOf(const QSqlError &error)
{
    TStoreStatus s;
    if (error.type() == QSqlError::NoError)
        return s;
    const int code = error.nativeErrorCode().toInt() & 0xff;
    const QString words = OneLine(error.databaseText().isEmpty() ? error.text() : error.databaseText());
    s.message = words;
    switch (code) {
    case kBusy:
    case kLocked: s.code = TStoreStatus::Busy; break;
    case kFull:
    case kIoErr: s.code = TStoreStatus::Full; break;
    case kCorrupt:
    case kNotADb: s.code = TStoreStatus::Corrupt; break;
    case kCantOpen:
    case kReadOnly: s.code = TStoreStatus::CannotOpen; break;
    default: s.code = TStoreStatus::Other; break;
    }
    return s;
}

TSqliteStore *TSqliteStore::Open(const TStoreOptions &options, TStoreStatus &status)
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        status = {TStoreStatus::CannotOpen, QStringLiteral("Qt's SQLite driver (libqt6sql6-sqlite) is not installed.")};
        return nullptr;
    }
    const QString name = QStringLiteral("recording-%1").arg(connections.fetchAndAddRelaxed(1));
    std::unique_ptr<TSqliteStore> store(new TSqliteStore(name, options));
    store->m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    store->m_db.setDatabaseName(options.path);
    QString connect = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(options.busyTimeoutMs);
    if (options.readOnly)
        connect += QStringLiteral(";QSQLITE_OPEN_READONLY");
    store->m_db.setConnectOptions(connect);
    if (!store->m_db.open()) {
        status = StatusOf(store->m_db.lastError());
        if (status.ok())
            status = {TStoreStatus::CannotOpen, OneLine(store->m_db.lastError().text())};
        return nullptr;
    }
    status = store->Prepare();
    if (status.code == TStoreStatus::LaterVersion && store->m_unreadable)
        return nullptr;
    if (status.code == TStoreStatus::LaterVersion && !options.readOnly) {
        // Read as far as it is known, never written: the same file again, as the library's read-only.
        const TStoreStatus later = status;
        TStoreOptions readOnly = options;
        readOnly.readOnly = true;
        store.reset();
        TStoreStatus again;
        TSqliteStore *reader = Open(readOnly, again);
        status = later;
        return reader;
    }
    if (!status.ok() && status.code != TStoreStatus::LaterVersion)
        return nullptr;
    return store.release();
}

TStoreStatus TSqliteStore::Exec(const QString &statement)
{
    QSqlQuery q(m_db);
    if (!q.exec(statement))
        return StatusOf(q.lastError());
    return TStoreStatus::Fine();
}

TStoreStatus TSqliteStore::Run(QSqlQuery &query, const char *)
{
    if (!query.exec())
        return StatusOf(query.lastError());
    return TStoreStatus::Fine();
}

QSqlQuery &TSqliteStore::Prepared(const char *key, const QString &statement)
{
    std::unique_ptr<QSqlQuery> &q = m_prepared[key];
    if (!q) {
        q = std::make_unique<QSqlQuery>(m_db);
        q->prepare(statement);
    }
    q->finish();
    return *q;
}

void TSqliteStore::FinishAll()
{
    for (auto &[key, q] : m_prepared)
        q->finish();
}

qint64 TSqliteStore::FileBytes()
{
    return RecordingFileBytes(m_options.path);
}
