#include "VisiblyBold.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QPainter>

namespace {

// How much more ink a bold must lay down than its regular to be seen as bold.
constexpr double kBoldInk = 1.2;

const char *const kStandIns[] = {"DejaVu Sans Condensed", "DejaVu Sans", "Liberation Sans Narrow", "Liberation Sans",
                                 "Noto Sans", "FreeSans"};

bool visiblyBolder(const QFont &bold, const QFont &regular)
{
    return double(InkOfDigits(bold)) >= kBoldInk * double(InkOfDigits(regular));
}

QFont measured(const QFont &base)
{
    QFont bold = base;
    bold.setBold(true);
    QFont regular = base;
    regular.setBold(false);
    if (visiblyBolder(bold, regular))
        return bold;
    for (const char *family : kStandIns) {
        QFont candidate = bold;
        candidate.setFamilies({QString::fromLatin1(family)});
        if (QFontInfo(candidate).family() != QLatin1String(family))
            continue; // not on this system
        QFont candidateRegular = candidate;
        candidateRegular.setBold(false);
        if (visiblyBolder(candidate, candidateRegular))
            return candidate;
    }
    return bold;
}

} // namespace

qint64 InkOfDigits(const QFont &font)
{
    const QString digits = QStringLiteral("0123456789");
    const QFontMetrics metrics(font);
    QImage image(metrics.horizontalAdvance(digits) + 4, metrics.height() + 4, QImage::Format_Grayscale8);
    image.fill(255);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(2, 2 + metrics.ascent(), digits);
    }
    qint64 ink = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar *line = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            ink += 255 - line[x];
    }
    return ink;
}

QFont VisiblyBold(const QFont &base)
{
    static QHash<QString, QFont> known;
    const QString key = base.key();
    const auto found = known.constFind(key);
    if (found != known.constEnd())
        return *found;
    const QFont font = measured(base);
    known.insert(key, font);
    return font;
}
