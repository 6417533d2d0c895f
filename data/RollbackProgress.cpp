#include "RollbackProgress.h"

#include "BlockingChains.h"
#include "ServerText.h"

#include <QRegularExpression>

TRollbackProgress ParseRollbackProgress(const QString &serverText)
{
    TRollbackProgress p;
    p.serverText = serverText;
    // Only the start of a text that could be anything: a report is one short sentence.
    const QString head = serverText.left(400);
    static const QRegularExpression percent(QStringLiteral("completion:\\s*(\\d{1,3})\\s*%"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression seconds(QStringLiteral("(\\d{1,9})\\s*seconds?"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch pm = percent.match(head);
    if (pm.hasMatch())
        p.percent = qMin(100, pm.captured(1).toInt());
    const QRegularExpressionMatch sm = seconds.match(head, pm.hasMatch() ? pm.capturedEnd() : 0);
    if (sm.hasMatch())
        p.secondsLeft = sm.captured(1).toLongLong();
    return p;
}

QString RollbackProgressShort(const TRollbackProgress &progress)
{
    QString text = QStringLiteral("rolling back");
    if (progress.percent < 0 && progress.secondsLeft < 0) {
        if (!progress.serverText.isEmpty())
            text += QStringLiteral(" (the server says: ") + ServerTextLine(progress.serverText, 120) + QLatin1Char(')');
        return text;
    }
    text += QStringLiteral(":");
    if (progress.percent >= 0)
        text += QLatin1Char(' ') + QString::number(progress.percent) + QLatin1Char('%');
    if (progress.secondsLeft >= 0)
        text += (progress.percent >= 0 ? QStringLiteral(",") : QString()) + QStringLiteral(" about ")
            + HumanWaitTime(progress.secondsLeft * 1000) + QStringLiteral(" left");
    return text;
}

QString RollbackProgressLine(qint32 spid, const TRollbackProgress &progress)
{
    return QStringLiteral("Process \u2116") + QString::number(spid) + QLatin1Char(' ') + RollbackProgressShort(progress);
}
