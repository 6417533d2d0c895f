#pragma once

// The chain rows of one reading as one compact value: numbers as variable-length integers, the few
// texts that repeat from reading to reading (logins, hosts, programs, databases, commands, statuses,
// wait types, and the object part of a wait resource) as numbers of a dictionary, the part of a wait
// resource that is nearly always new (a key's hash, a page, a row) in place, times as the distance
// from the reading's own, the whole compressed. A day of readings every 2 s then takes tens of
// megabytes, not gigabytes.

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

// reference: the reading's time, from which the rows' times are kept as distances.
QByteArray EncodeChainRows(const std::vector<TChainRow> &rows, const std::vector<qint32> &heads,
                           const TTextDictionary &dictionary, const QDateTime &reference);
// The rows of a value that EncodeChainRows made; none for a damaged one.
std::vector<TCodedRow> DecodeChainRows(const QByteArray &value, const TTextDictionary &dictionary, const QDateTime &reference);

// A wait resource in its two parts: what repeats (the object, up to the key's hash or the page's
// number) and what is new in nearly every reading. Together they are the resource as written.
std::pair<QString, QString> SplitWaitResource(const QString &resource);

// A date and time as the server gave it (no zone) as a number, and back: local times compare as
// written, whatever the zone of the computer that reads them.
qint64 NaiveMilliseconds(const QDateTime &t);
QDateTime FromNaiveMilliseconds(qint64 ms);
