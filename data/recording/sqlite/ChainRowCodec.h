#pragma once

// The chain rows of one reading as one compact value: numbers as variable-length integers, the few
// texts that repeat from reading to reading (logins, hosts, programs, databases, commands, statuses,
// wait types) as numbers of a dictionary, the wait resource (nearly always new) in place, the whole
// compressed. A day of readings every 2 s then takes tens of megabytes, not gigabytes.

#include "data/BlockingChains.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <vector>

struct TCodedRow
{
    TChainRow row;
    qint32 head = 0;
};

// Texts to numbers and back, kept by the store.
struct TTextDictionary
{
    std::function<qint64(const QString &)> id;       // 0 where it cannot be stored
    std::function<QString(qint64)> text;
};

QByteArray EncodeChainRows(const std::vector<TChainRow> &rows, const std::vector<qint32> &heads,
                           const TTextDictionary &dictionary);
// The rows of a value that EncodeChainRows made; none for a damaged one.
std::vector<TCodedRow> DecodeChainRows(const QByteArray &value, const TTextDictionary &dictionary);

// A date and time as the server gave it (no zone) as a number, and back: local times compare as
// written, whatever the zone of the computer that reads them.
qint64 NaiveMilliseconds(const QDateTime &t);
QDateTime FromNaiveMilliseconds(qint64 ms);
