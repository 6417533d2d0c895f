#pragma once

#include <QFont>

// The forms' font: Tahoma, 8 points. Where Tahoma is missing, narrow sans serif faces of about its
// width stand in, so that captions laid out for it still fit.
inline QFont FormFont(bool bold = false)
{
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                      QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arial")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    font.setBold(bold);
    return font;
}
