#include "TimeoutSettings.h"

namespace {

// sqlcmd's own upper bound for -l and -t.
constexpr int kMaxSeconds = 65534;

void take(const QProcessEnvironment &env, const char *name, int &into, QStringList &problems, int least = 0)
{
    const QString variable = QString::fromLatin1(name);
    if (!env.contains(variable))
        return;
    const QString text = env.value(variable).trimmed();
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (ok && value >= least && value <= kMaxSeconds) {
        into = value;
        return;
    }
    const QString range = least == 0 ? QStringLiteral("0 (no limit)") : QString::number(least);
    problems << QStringLiteral("%1: \"%2\" is not a number of seconds from %3 to %4; the default of %5 s is kept.")
                    .arg(variable, env.value(variable).left(40), range)
                    .arg(kMaxSeconds)
                    .arg(into);
}

} // namespace

TTimeoutSettings ReadTimeoutSettings(const QProcessEnvironment &env)
{
    TTimeoutSettings settings;
    take(env, "TARNWICK_LOGIN_TIMEOUT", settings.LoginTimeout, settings.Problems);
    take(env, "TARNWICK_QUERY_TIMEOUT", settings.QueryTimeout, settings.Problems);
    take(env, "TARNWICK_CANCEL_TIMEOUT", settings.CancelTimeout, settings.Problems, 1);
    return settings;
}
