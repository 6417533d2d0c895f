#include "RecordingSettings.h"

#include <QDir>

namespace {

void takeNumber(const QProcessEnvironment &env, const char *name, qint64 low, qint64 high, const char *unit,
                qint64 &into, QStringList &problems)
{
    const QString variable = QString::fromLatin1(name);
    if (!env.contains(variable) || env.value(variable).trimmed().isEmpty())
        return;
    bool ok = false;
    const qint64 value = env.value(variable).trimmed().toLongLong(&ok, 10);
    if (ok && value >= low && value <= high) {
        into = value;
        return;
    }
    problems << QStringLiteral("%1: \"%2\" is not a number of %3 from %4 to %5; the default of %6 is kept.")
                    .arg(variable, env.value(variable).left(40), QLatin1String(unit))
                    .arg(low)
                    .arg(high)
                    .arg(into);
}

QString defaultPath(const QProcessEnvironment &env)
{
    // The XDG rule: a relative XDG_STATE_HOME is to be ignored.
    QString state = env.value(QStringLiteral("XDG_STATE_HOME"));
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(state + QStringLiteral("/tarnwick/recordings.sqlite"));
}

} // namespace

TRecordingSettings ReadRecordingSettings(const QProcessEnvironment &env)
{
    TRecordingSettings s;
    const QString given = env.value(QStringLiteral("TARNWICK_RECORDING")).trimmed();
    if (given.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0) {
        s.enabled = false;
    } else if (!given.isEmpty()) {
        // A relative path is taken from the folder the program started in, once; a name that the
        // database library would read as something else than a file (":memory:") is a file too.
        s.path = QDir::cleanPath(QDir::current().absoluteFilePath(given));
        s.ownFolder = false;
    } else {
        s.path = defaultPath(env);
    }
    qint64 days = s.retentionDays;
    takeNumber(env, "TARNWICK_RECORDING_DAYS", 1, 3650, "days", days, s.problems);
    s.retentionDays = int(days);
    takeNumber(env, "TARNWICK_RECORDING_MB", 1, 1 << 20, "megabytes", s.retentionMB, s.problems);
    return s;
}
