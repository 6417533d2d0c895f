#include "ChainRowCodec.h"

namespace {

// The value's first byte: how the rest is kept.
constexpr char kPlain = 'p';
constexpr char kCompressed = 'z';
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
    explicit TReader(const QByteArray &in) : m_in(in) {}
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
    const QByteArray &m_in;
    qsizetype m_at = 0;
    bool m_ok = true;
};

// 0 for no time, otherwise the time plus one.
void putTime(QByteArray &out, const QDateTime &t)
{
    putSigned(out, t.isValid() ? NaiveMilliseconds(t) + 1 : 0);
}

QDateTime takeTime(TReader &in)
{
    const qint64 v = in.Signed();
    return v == 0 ? QDateTime() : FromNaiveMilliseconds(v - 1);
}

void putText(QByteArray &out, const QString &text, const TTextDictionary &dictionary)
{
    putUnsigned(out, text.isEmpty() ? 0 : quint64(dictionary.id(text)));
}

QString takeText(TReader &in, const TTextDictionary &dictionary)
{
    const quint64 id = in.Unsigned();
    return id == 0 ? QString() : dictionary.text(qint64(id));
}

void putRow(QByteArray &out, const TChainRow &r, qint32 head, const TTextDictionary &dictionary)
{
    putUnsigned(out, quint32(r.spid));
    putSigned(out, r.ecid);
    putSigned(out, r.blocked);
    putUnsigned(out, quint32(head));
    putSigned(out, r.waittime);
    putSigned(out, r.openTran);
    putSigned(out, r.dbid);
    for (const QString *t : {&r.lastwaittype, &r.loginame, &r.hostname, &r.programName, &r.dbName, &r.cmd, &r.status})
        putText(out, *t, dictionary);
    const QByteArray resource = r.waitresource.toUtf8();
    putUnsigned(out, quint64(resource.size()));
    out.append(resource);
    putTime(out, r.loginTime);
    putTime(out, r.lastBatch);
}

TCodedRow takeRow(TReader &in, const TTextDictionary &dictionary)
{
    TCodedRow c;
    TChainRow &r = c.row;
    r.spid = qint32(in.Unsigned());
    r.ecid = qint32(in.Signed());
    r.blocked = qint32(in.Signed());
    c.head = qint32(in.Unsigned());
    r.waittime = in.Signed();
    r.openTran = qint32(in.Signed());
    r.dbid = qint32(in.Signed());
    for (QString *t : {&r.lastwaittype, &r.loginame, &r.hostname, &r.programName, &r.dbName, &r.cmd, &r.status})
        *t = takeText(in, dictionary);
    r.waitresource = in.Utf8();
    r.loginTime = takeTime(in);
    r.lastBatch = takeTime(in);
    return c;
}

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

QByteArray EncodeChainRows(const std::vector<TChainRow> &rows, const std::vector<qint32> &heads,
                           const TTextDictionary &dictionary)
{
    QByteArray plain;
    plain.reserve(qsizetype(rows.size()) * 48 + 8);
    putUnsigned(plain, rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        putRow(plain, rows[i], i < heads.size() ? heads[i] : 0, dictionary);
    if (plain.size() < kCompressFrom)
        return kPlain + plain;
    return kCompressed + qCompress(plain, 6);
}

std::vector<TCodedRow> DecodeChainRows(const QByteArray &value, const TTextDictionary &dictionary)
{
    std::vector<TCodedRow> rows;
    if (value.isEmpty() || (value[0] != kPlain && value[0] != kCompressed))
        return rows;
    const QByteArray plain = value[0] == kPlain ? value.mid(1) : qUncompress(value.mid(1));
    TReader in(plain);
    const quint64 count = in.Unsigned();
    // Each row takes at least a few bytes: a count beyond that is damage, not rows.
    if (!in.ok() || count > quint64(plain.size()))
        return rows;
    rows.reserve(size_t(count));
    for (quint64 i = 0; i < count && in.ok(); ++i)
        rows.push_back(takeRow(in, dictionary));
    if (!in.ok())
        rows.clear();
    return rows;
}
