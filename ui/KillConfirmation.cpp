#include "KillConfirmation.h"

#include "data/ServerText.h"

#include <QStringList>

namespace {

constexpr int kStatementChars = 180;
constexpr int kHeadsListed = 20;

QString number(qint64 n)
{
    return QString::number(n);
}

// The first line of a statement that holds text, without reading past it.
QString firstLine(const QString &statement)
{
    QStringView text = QStringView(statement).trimmed();
    qsizetype end = 0;
    while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
        ++end;
    return ServerTextLine(text.left(end), kStatementChars);
}

QString plural(qint64 n, const char *one, const char *many)
{
    return number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}

} // namespace

QString KillWhoText(const TChainRow &r, int valueChars)
{
    QStringList parts;
    const std::pair<const char *, const QString *> values[] = {
        {"login ", &r.loginame}, {"host ", &r.hostname}, {"program ", &r.programName}};
    for (const auto &[label, value] : values) {
        if (!value->trimmed().isEmpty())
            parts << QLatin1String(label) + ServerTextLine(*value, valueChars);
    }
    return parts.join(QStringLiteral(", "));
}

QString KillProcessQuestion(const TChainRow &row, const QString *lastStatement)
{
    return QStringLiteral("Kill process \u2116") + number(row.spid) + QStringLiteral("?\n") + KillWhoText(row)
        + QStringLiteral("\nlast statement: ") + (lastStatement ? firstLine(*lastStatement) : QStringLiteral("(not read)"));
}

QString KillHeadsQuestion(const std::vector<THeadChoice> &heads, int cycles)
{
    std::vector<const THeadChoice *> tried, skipped;
    for (const THeadChoice &h : heads)
        (h.skipReason.isEmpty() ? tried : skipped).push_back(&h);
    QString text = QStringLiteral("Kill ") + plural(qint64(tried.size()), "head blocker", "head blockers")
        + QStringLiteral("? The processes they block live on.\n");
    for (size_t i = 0; i < tried.size() && i < size_t(kHeadsListed); ++i)
        text += QStringLiteral("\n\u2116") + number(tried[i]->spid) + QStringLiteral(" (") + number(tried[i]->waiters)
            + QStringLiteral(" waiting): ") + (tried[i]->row ? KillWhoText(*tried[i]->row) : QString());
    if (tried.size() > size_t(kHeadsListed))
        text += QStringLiteral("\n\u2026 and ") + number(qint64(tried.size() - size_t(kHeadsListed))) + QStringLiteral(" more");
    if (!skipped.empty())
        text += QStringLiteral("\n\nNot killed (each gets a note in the history):");
    for (size_t i = 0; i < skipped.size() && i < size_t(kHeadsListed); ++i)
        text += QStringLiteral("\n\u2116") + number(skipped[i]->spid) + QStringLiteral(": ") + skipped[i]->skipReason;
    if (skipped.size() > size_t(kHeadsListed))
        text += QStringLiteral("\n\u2026 and ") + number(qint64(skipped.size() - size_t(kHeadsListed))) + QStringLiteral(" more");
    if (cycles > 0)
        text += QStringLiteral("\n\n") + plural(cycles, "cycle", "cycles")
            + QStringLiteral(" of processes that block each other ") + (cycles == 1 ? QStringLiteral("has") : QStringLiteral("have"))
            + QStringLiteral(" no head and ") + (cycles == 1 ? QStringLiteral("is") : QStringLiteral("are"))
            + QStringLiteral(" left to the server.");
    return text;
}
