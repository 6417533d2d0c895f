#pragma once

#include <QString>
#include <QVariant>

namespace db {

// A dataset filter of the one form the program uses: a field name, a comparison and a literal,
// such as "blocked > 0" or "HistoryTableState = 0". Anything else is refused when it is parsed.
class FilterExpression
{
public:
    enum Op { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };

    // Throws EDatabaseError for a text that is not of that form.
    static FilterExpression parse(const QString &text);

    const QString &field() const { return m_field; }
    Op op() const { return m_op; }
    const QVariant &literal() const { return m_literal; }

    // A null value passes no comparison.
    bool matches(const QVariant &value) const;

    // What matches() gives for a whole number that is not null, without a QVariant: for datasets
    // that keep a column as plain numbers. Only where the literal is no text (textLiteral()), which
    // compares the number's digits instead.
    bool matchesWhole(qint64 value) const;
    bool textLiteral() const { return m_literal.typeId() == QMetaType::QString; }

private:
    QString m_field;
    Op m_op = Equal;
    QVariant m_literal; // qlonglong, double or QString
};

} // namespace db
