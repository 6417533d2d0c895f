#pragma once

#include "platform/widgets/StandInFonts.h"

#include <QFont>

// Tahoma, as the forms name it: the metric-compatible copy where the system has one, otherwise narrow
// sans serif faces of about its width, so that captions laid out for it still fit.
inline QFont TahomaFont(bool bold = false)
{
    widgets::LoadStandInFonts();
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                      QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arial")});
    font.setStyleHint(QFont::SansSerif);
    font.setBold(bold);
    return font;
}

// The forms' font: Tahoma, 8 points.
inline QFont FormFont(bool bold = false)
{
    QFont font = TahomaFont(bold);
    font.setPointSize(8);
    return font;
}
