#include "ChainRowCodec.h"

#include <algorithm>

namespace {

// The value's first byte: how the rest is kept. The first form (row after row) is still read; the
// second (column after column) is written.
constexpr char kPlain = 'p';
constexpr char kCompressed = 'z';
constexpr char kPlain2 = 'q';
constexpr char kCompressed2 = 'y';
// Small values are not worth compressing.
constexpr int kCompressFrom = 256;

void putUnsigned(QByteArray &out, quint64 v)
{
    while (v >= 0x80) {
        out.append(char((v & 0x7f) | 0x80));
        v >>= 7;
    }
    out.append(char(v));
}

void putSigned(QByteArray &out, qint64 v)
{
    putUnsigned(out, (quint64(v) << 1) ^ quint64(v >> 63));
}

class TReader
{
public:
    explicit TReader(QByteArray in) : m_in(std::move(in)) {}
    bool ok() const { return m_ok; }

    quint64 Unsigned()
    {
        quint64 v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (m_at >= m_in.size()) {
                m_ok = false;
                return 0;
            }
            const quint8 b = quint8(m_in[m_at++]);
            v |= quint64(b & 0x7f) << shift;
            if (!(b & 0x80))
                return v;
        }
        m_ok = false;
        return 0;
    }
    qint64 Signed()
    {
        const quint64 v = Unsigned();
        return qint64(v >> 1) ^ -qint64(v & 1);
    }
    // The next length-prefixed run of bytes.
    QByteArray Bytes()
    {
        const quint64 n = Unsigned();
        if (!m_ok || n > quint64(m_in.size() - m_at)) {
            m_ok = false;
            return QByteArray();
        }
        const QByteArray b = m_in.mid(m_at, qsizetype(n));
        m_at += qsizetype(n);
        return b;
    }
    QString Utf8()
    {
        const quint64 n = Unsigned();
        if (!m_ok || n > quint64(m_in.size() - m_at)) {
            m_ok = false;
            return QString();
        }
        const QString s = QString::fromUtf8(m_in.constData() + m_at, qsizetype(n));
        m_at += qsizetype(n);
        return s;
    }

private:
    QByteArray m_in;
    qsizetype m_at = 0;
    bool m_ok = true;
};

// The first form (row after row, times whole, wait resources in place), as recordings of format 1
// were first written: still read.
void putTextV1(QByteArray &out, const QString &text, const TTextDictionary &dictionary)
{
    putUnsigned(out, text.isEmpty() ? 0 : quint64(dictionary.id(text)));
}

QString takeText(TReader &in, const TTextDictionary &dictionary)
{
    const quint64 id = in.Unsigned();
    return id == 0 ? QString() : dictionary.text(qint64(id));
}

QDateTime takeTimeV1(TReader &in)
{
    const qint64 v = in.Signed();
    return v == 0 ? QDateTime() : FromNaiveMilliseconds(v - 1);
}

TCodedRow takeRowV1(TReader &in, const TTextDictionary &dictionary)
{
    TCodedRow coded;
    TChainRow &r = coded.row;
    r.spid = qint32(in.Unsigned());
    r.ecid = qint32(in.Signed());
    r.blocked = qint32(in.Signed());
    coded.head = qint32(in.Unsigned());
    r.waittime = in.Signed();
    r.openTran = qint32(in.Signed());
    r.dbid = qint32(in.Signed());
    for (QString *t : {&r.lastwaittype, &r.loginame, &r.hostname, &r.programName, &r.dbName, &r.cmd, &r.status})
        *t = takeText(in, dictionary);
    r.waitresource = in.Utf8();
    r.loginTime = takeTimeV1(in);
    r.lastBatch = takeTimeV1(in);
    return coded;
}

// The second form: column after column, each value as its distance from the one before where values
// follow each other (spids, heads, times), so that what repeats from row to row compresses to nothing.
enum Column { Spid, Ecid, Blocked, Head, Wait, Tran, Db, Texts, Object, Rest, Login, Batch, ColumnCount };

struct TColumnWriter
{
    QByteArray columns[ColumnCount];
    qint64 spid = 0, head = 0, login = 0, batch = 0;

    // A time as its distance from the reading, itself as the distance from the row before's; 0 for none.
    static void putTime(QByteArray &out, const QDateTime &t, qint64 reference, qint64 &previous)
    {
        if (!t.isValid()) {
            putUnsigned(out, 0);
            return;
        }
        const qint64 d = NaiveMilliseconds(t) - reference;
        putUnsigned(out, ((quint64(d - previous) << 1) ^ quint64((d - previous) >> 63)) + 1);
        previous = d;
    }

    void Put(const TChainRow &r, qint32 rowHead, const TTextDictionary &dictionary, qint64 reference)
    {
        putSigned(columns[Spid], r.spid - spid);
        spid = r.spid;
        putSigned(columns[Ecid], r.ecid);
        putSigned(columns[Blocked], qint64(r.blocked) - r.spid);
        putSigned(columns[Head], rowHead - head);
        head = rowHead;
        putSigned(columns[Wait], r.waittime);
        putSigned(columns[Tran], r.openTran);
        putSigned(columns[Db], r.dbid);
        for (const QString *t : {&r.lastwaittype, &r.loginame, &r.hostname, &r.programName, &r.dbName, &r.cmd, &r.status})
            putTextV1(columns[Texts], *t, dictionary);
        const auto [object, rest] = SplitWaitResource(r.waitresource);
        putTextV1(columns[Object], object, dictionary);
        const QByteArray utf8 = rest.toUtf8();
        putUnsigned(columns[Rest], quint64(utf8.size()));
        columns[Rest].append(utf8);
        putTime(columns[Login], r.loginTime, reference, login);
        putTime(columns[Batch], r.lastBatch, reference, batch);
    }
};

struct TColumnReader
{
    std::vector<TReader> columns;
    qint64 spid = 0, head = 0, login = 0, batch = 0;

    static QDateTime takeTime(TReader &in, qint64 reference, qint64 &previous)
    {
        const quint64 v = in.Unsigned();
        if (v == 0)
            return QDateTime();
        const quint64 z = v - 1;
        previous += qint64(z >> 1) ^ -qint64(z & 1);
        return FromNaiveMilliseconds(reference + previous);
    }

    bool ok() const
    {
        return std::all_of(columns.begin(), columns.end(), [](const TReader &r) { return r.ok(); });
    }

    TCodedRow Take(const TTextDictionary &dictionary, qint64 reference)
    {
        TCodedRow coded;
        TChainRow &r = coded.row;
        spid += columns[Spid].Signed();
        r.spid = qint32(spid);
        r.ecid = qint32(columns[Ecid].Signed());
        r.blocked = qint32(columns[Blocked].Signed() + r.spid);
        head += columns[Head].Signed();
        coded.head = qint32(head);
        r.waittime = columns[Wait].Signed();
        r.openTran = qint32(columns[Tran].Signed());
        r.dbid = qint32(columns[Db].Signed());
        for (QString *t : {&r.lastwaittype, &r.loginame, &r.hostname, &r.programName, &r.dbName, &r.cmd, &r.status})
            *t = takeText(columns[Texts], dictionary);
        r.waitresource = takeText(columns[Object], dictionary) + columns[Rest].Utf8();
        r.loginTime = takeTime(columns[Login], reference, login);
        r.lastBatch = takeTime(columns[Batch], reference, batch);
        return coded;
    }
};

} // namespace

qint64 NaiveMilliseconds(const QDateTime &t)
{
    return t.date().toJulianDay() * 86400000 + t.time().msecsSinceStartOfDay();
}

QDateTime FromNaiveMilliseconds(qint64 ms)
{
    const qint64 day = ms >= 0 ? ms / 86400000 : -((-ms + 86400000 - 1) / 86400000);
    return QDateTime(QDate::fromJulianDay(day), QTime::fromMSecsSinceStartOfDay(int(ms - day * 86400000)));
}

std::pair<QString, QString> SplitWaitResource(const QString &resource)
{
    // "KEY: 7:72057594043039744 (8194443284a0)", "PAGE: 5:1:1234", "RID: 5:1:1234:0", "TAB: 5:1977058079 []":
    // the object up to the last "(" or ":", what follows in place.
    const qsizetype cut = std::max(resource.lastIndexOf(QLatin1Char('(')), resource.lastIndexOf(QLatin1Char(':')));
    if (cut < 0)
        return {resource, QString()};
    return {resource.left(cut + 1), resource.mid(cut + 1)};
}

QByteArray EncodeChainRows(const std::vector<TChainRow> &rows, const std::vector<qint32> &heads,
                           const TTextDictionary &dictionary, const QDateTime &reference)
{
    const qint64 ref = reference.isValid() ? NaiveMilliseconds(reference) : 0;
    TColumnWriter w;
    for (size_t i = 0; i < rows.size(); ++i)
        w.Put(rows[i], i < heads.size() ? heads[i] : 0, dictionary, ref);
    QByteArray plain;
    putUnsigned(plain, rows.size());
    for (const QByteArray &column : w.columns) {
        putUnsigned(plain, quint64(column.size()));
        plain.append(column);
    }
    if (plain.size() < kCompressFrom)
        return kPlain2 + plain;
    return kCompressed2 + qCompress(plain, 9);
}

std::vector<TCodedRow> DecodeChainRows(const QByteArray &value, const TTextDictionary &dictionary, const QDateTime &reference)
{
    std::vector<TCodedRow> rows;
    if (value.isEmpty())
        return rows;
    const char form = value[0];
    const bool second = form == kPlain2 || form == kCompressed2;
    if (!second && form != kPlain && form != kCompressed)
        return rows;
    const bool compressed = form == kCompressed || form == kCompressed2;
    TReader in(compressed ? qUncompress(value.mid(1)) : value.mid(1));
    const quint64 count = in.Unsigned();
    // Each row takes at least a byte: a count beyond that is damage, not rows.
    if (!in.ok() || count > quint64(value.size()) * 1024)
        return rows;
    rows.reserve(size_t(std::min<quint64>(count, 100000)));
    if (!second) {
        for (quint64 i = 0; i < count && in.ok(); ++i)
            rows.push_back(takeRowV1(in, dictionary));
        if (!in.ok())
            rows.clear();
        return rows;
    }
    TColumnReader r;
    for (int c = 0; c < ColumnCount; ++c)
        r.columns.emplace_back(in.Bytes());
    const qint64 ref = reference.isValid() ? NaiveMilliseconds(reference) : 0;
    for (quint64 i = 0; i < count && in.ok() && r.ok(); ++i)
        rows.push_back(r.Take(dictionary, ref));
    if (!in.ok() || !r.ok())
        rows.clear();
    return rows;
}
