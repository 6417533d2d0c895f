#pragma once

// The recording in a SQLite file, through Qt SQL's SQLite driver: write-ahead log (a reader never
// waits for the writer, two programs share the file), a bounded wait for the other's transactions,
// one transaction a reading.

#include "ChainRowCodec.h"
#include "data/recording/RecordingStore.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <map>
#include <string>

#include <memory>

class TSqliteStore final : public IRecordingStore
{
public:
    // The format this version writes, and the oldest whose files it may read and write.
    static constexpr int kFormat = 1;

    ~TSqliteStore() override;
    static TSqliteStore *Open(const TStoreOptions &options, TStoreStatus &status);

    qint64 LastTimeMs() override;
    TStoreStatus BeginRun(qint64 startMs, const QString &programVersion, qint64 &run) override;
    TStoreStatus EndRun(qint64 run, qint64 endMs) override;
    TStoreStatus CloseAbandonedEpisodes(qint64 run, qint64 staleBeforeMs) override;
    TStoreStatus ServerId(const TServerIdentity &server, qint64 &id) override;
    TStoreStatus WriteReading(TReadingWrite &write) override;
    TStoreStatus WriteEpisodes(const std::vector<TEpisodeRecord *> &episodes) override;
    TStoreStatus Prune(qint64 beforeMs, qint64 maxBytes) override;
    qint64 FileBytes() override;

    std::vector<TRecordedServer> Servers() override;
    TSeries Series(qint64 server, qint64 fromMs, qint64 toMs, int columns) override;
    std::vector<TEpisodeRecord> Episodes(qint64 server, qint64 fromMs, qint64 toMs) override;
    std::vector<TReadingSummary> Readings(qint64 server, qint64 fromMs, qint64 toMs, int limit) override;
    std::optional<TReadingSummary> ReadingNear(qint64 server, qint64 timeMs) override;
    TEpisodeDetail EpisodeDetail(const TEpisodeRecord &episode, int maxReadings) override;

    // How a statement went, as the store's status; the text names the step.
    static TStoreStatus StatusOf(const QSqlError &error);

private:
    explicit TSqliteStore(const QString &connectionName, const TStoreOptions &options);
    TStoreStatus Prepare();            // SqliteSchema.cpp
    TStoreStatus CreateSchema();       // SqliteSchema.cpp
    TStoreStatus CheckFormat(bool &later); // SqliteSchema.cpp
    TStoreStatus AddLaterColumns();        // SqliteSchema.cpp
    bool HasColumn(const QString &table, const QString &column); // SqliteSchema.cpp
    TStoreStatus Exec(const QString &statement);
    TStoreStatus Run(QSqlQuery &query, const char *step);
    QSqlQuery &Prepared(const char *key, const QString &statement);
    // Every statement reset: one left on a row holds a read transaction open, and with it the log,
    // which can then be neither copied back nor cut.
    void FinishAll();
    TStoreStatus InsertReading(const TReadingWrite &write, qint64 &id);
    TStoreStatus WriteEpisode(TEpisodeRecord &episode);
    TStoreStatus DropOldest(qint64 beforeMs, qint64 maxBytes, bool &more); // SqlitePrune.cpp
    qint64 UsedBytes();                // SqlitePrune.cpp
    void GiveBackFreePages();          // SqlitePrune.cpp
    qint64 TextId(const QString &text);
    QString Text(qint64 id);
    TTextDictionary Dictionary();

    QString m_name;
    TStoreOptions m_options;
    QSqlDatabase m_db;
    std::map<std::string, std::unique_ptr<QSqlQuery>> m_prepared;
    QHash<QString, qint64> m_textIds;
    QHash<qint64, QString> m_texts;
    bool m_unreadable = false;  // a later version's file that this one cannot even read
    bool m_hasAliveColumn = false; // episodes.rolled_back_alive_ms (files made before it lack it)
};

// A text for a column that holds no nulls: the driver binds a null text as a null.
inline QVariant TextValue(const QString &s)
{
    return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s);
}

// Where a text of the database library's, or a statement's error, is to be shown: at most a line.
QString OneLine(const QString &text);
