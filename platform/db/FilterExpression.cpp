#include "FilterExpression.h"
#include "DatabaseError.h"

namespace db {

namespace {

[[noreturn]] void refuse(const QString &text, const QString &why)
{
    throw EDatabaseError(QStringLiteral("Invalid filter expression \"%1\": %2").arg(text, why));
}

bool isIdentStart(QChar c) { return c.isLetter() || c == u'_'; }
bool isIdentPart(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

template<typename T>
bool compare(FilterExpression::Op op, const T &a, const T &b)
{
    switch (op) {
    case FilterExpression::Equal: return a == b;
    case FilterExpression::NotEqual: return a != b;
    case FilterExpression::Less: return a < b;
    case FilterExpression::LessEqual: return a <= b;
    case FilterExpression::Greater: return a > b;
    case FilterExpression::GreaterEqual: return a >= b;
    }
    return false;
}

// Reads "field op value" from left to right; each step skips the blanks before what it reads and
// refuses the whole text, saying what it expected, when that is not there.
class TFilterReader
{
public:
    explicit TFilterReader(const QString &text) : m_text(text), m_n(int(text.size())) {}

    // A name, or a [bracketed name].
    QString Field()
    {
        skipBlanks();
        if (m_i < m_n && m_text[m_i] == u'[') {
            const int close = int(m_text.indexOf(u']', m_i + 1));
            if (close < 0 || close == m_i + 1)
                refuse(m_text, QStringLiteral("unterminated field name"));
            const QString name = m_text.mid(m_i + 1, close - m_i - 1);
            m_i = close + 1;
            return name;
        }
        if (m_i >= m_n || !isIdentStart(m_text[m_i]))
            refuse(m_text, QStringLiteral("a field name is expected"));
        const int start = m_i;
        while (m_i < m_n && isIdentPart(m_text[m_i]))
            ++m_i;
        return m_text.mid(start, m_i - start);
    }

    FilterExpression::Op Comparison()
    {
        skipBlanks();
        const QStringView rest = QStringView(m_text).mid(m_i);
        static const struct
        {
            const char *token;
            FilterExpression::Op op;
        } ops[] = {
            {"<>", FilterExpression::NotEqual}, {"<=", FilterExpression::LessEqual},
            {">=", FilterExpression::GreaterEqual}, {"=", FilterExpression::Equal},
            {"<", FilterExpression::Less}, {">", FilterExpression::Greater},
        };
        for (const auto &o : ops) {
            const QString token = QString::fromLatin1(o.token);
            if (rest.startsWith(token)) {
                m_i += int(token.size());
                return o.op;
            }
        }
        refuse(m_text, QStringLiteral("a comparison is expected"));
    }

    // A 'quoted text' (a doubled quote stands for itself) or a number, whole or real.
    QVariant Value()
    {
        skipBlanks();
        if (m_i >= m_n)
            refuse(m_text, QStringLiteral("a value is expected"));
        return m_text[m_i] == u'\'' ? quoted() : number();
    }

    void End()
    {
        skipBlanks();
        if (m_i != m_n)
            refuse(m_text, QStringLiteral("unexpected text after the value"));
    }

private:
    void skipBlanks()
    {
        while (m_i < m_n && m_text[m_i].isSpace())
            ++m_i;
    }

    QVariant quoted()
    {
        QString value;
        ++m_i;
        while (m_i < m_n) {
            if (m_text[m_i] == u'\'') {
                if (m_i + 1 < m_n && m_text[m_i + 1] == u'\'') {
                    value += u'\'';
                    m_i += 2;
                    continue;
                }
                ++m_i;
                return value;
            }
            value += m_text[m_i++];
        }
        refuse(m_text, QStringLiteral("unterminated text value"));
    }

    QVariant number()
    {
        const int start = m_i;
        if (m_i < m_n && (m_text[m_i] == u'-' || m_text[m_i] == u'+'))
            ++m_i;
        while (m_i < m_n && (m_text[m_i].isDigit() || m_text[m_i] == u'.'))
            ++m_i;
        const QString number = m_text.mid(start, m_i - start);
        bool ok = false;
        const qlonglong whole = number.toLongLong(&ok);
        if (ok)
            return whole;
        const double real = number.toDouble(&ok);
        if (!ok)
            refuse(m_text, QStringLiteral("a number or a quoted text is expected"));
        return real;
    }

    const QString &m_text;
    const int m_n;
    int m_i = 0;
};

} // namespace

FilterExpression FilterExpression::parse(const QString &text)
{
    TFilterReader reader(text);
    FilterExpression f;
    f.m_field = reader.Field();
    f.m_op = reader.Comparison();
    f.m_literal = reader.Value();
    reader.End();
    return f;
}

bool FilterExpression::matches(const QVariant &value) const
{
    if (!value.isValid() || value.isNull())
        return false;
    if (m_literal.typeId() == QMetaType::QString)
        return compare(m_op, value.toString(), m_literal.toString());
    bool ok = false;
    // A real value is compared as a real: Qt would round 0.4 to 0, and 0.4 > 0 must pass.
    const bool real = value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
    if (m_literal.typeId() == QMetaType::LongLong && !real) {
        const qlonglong v = value.toLongLong(&ok);
        if (ok)
            return compare(m_op, v, m_literal.toLongLong());
    }
    const double d = value.toDouble(&ok);
    return ok && compare(m_op, d, m_literal.toDouble());
}

bool FilterExpression::matchesWhole(qint64 value) const
{
    if (m_literal.typeId() == QMetaType::LongLong)
        return compare(m_op, value, m_literal.toLongLong());
    return compare(m_op, double(value), m_literal.toDouble());
}

} // namespace db
