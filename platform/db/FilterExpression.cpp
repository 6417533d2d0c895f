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

} // namespace

FilterExpression FilterExpression::parse(const QString &text)
{
    FilterExpression f;
    int i = 0;
    const int n = text.size();
    auto skipBlanks = [&] { while (i < n && text[i].isSpace()) ++i; };

    skipBlanks();
    if (i < n && text[i] == u'[') {
        const int close = text.indexOf(u']', i + 1);
        if (close < 0 || close == i + 1)
            refuse(text, QStringLiteral("unterminated field name"));
        f.m_field = text.mid(i + 1, close - i - 1);
        i = close + 1;
    } else {
        if (i >= n || !isIdentStart(text[i]))
            refuse(text, QStringLiteral("a field name is expected"));
        const int start = i;
        while (i < n && isIdentPart(text[i]))
            ++i;
        f.m_field = text.mid(start, i - start);
    }
    skipBlanks();
    const QStringView rest = QStringView(text).mid(i);
    struct { const char *token; Op op; } ops[] = {
        {"<>", NotEqual}, {"<=", LessEqual}, {">=", GreaterEqual}, {"=", Equal}, {"<", Less}, {">", Greater},
    };
    bool found = false;
    for (const auto &o : ops) {
        const QString token = QString::fromLatin1(o.token);
        if (rest.startsWith(token)) {
            f.m_op = o.op;
            i += token.size();
            found = true;
            break;
        }
    }
    if (!found)
        refuse(text, QStringLiteral("a comparison is expected"));
    skipBlanks();
    if (i >= n)
        refuse(text, QStringLiteral("a value is expected"));
    if (text[i] == u'\'') {
        QString value;
        ++i;
        bool closed = false;
        while (i < n) {
            if (text[i] == u'\'') {
                if (i + 1 < n && text[i + 1] == u'\'') {
                    value += u'\'';
                    i += 2;
                    continue;
                }
                ++i;
                closed = true;
                break;
            }
            value += text[i++];
        }
        if (!closed)
            refuse(text, QStringLiteral("unterminated text value"));
        f.m_literal = value;
    } else {
        const int start = i;
        if (i < n && (text[i] == u'-' || text[i] == u'+'))
            ++i;
        while (i < n && (text[i].isDigit() || text[i] == u'.'))
            ++i;
        const QString number = text.mid(start, i - start);
        bool ok = false;
        const qlonglong whole = number.toLongLong(&ok);
        if (ok) {
            f.m_literal = whole;
        } else {
            const double real = number.toDouble(&ok);
            if (!ok)
                refuse(text, QStringLiteral("a number or a quoted text is expected"));
            f.m_literal = real;
        }
    }
    skipBlanks();
    if (i != n)
        refuse(text, QStringLiteral("unexpected text after the value"));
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
