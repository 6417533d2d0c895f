#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace widgets {

// A face that the forms name, and its metric-compatible copies on this system: each folder's files,
// in the order in which they are tried (the first copy of which any file loads is the one taken).
// Regular files only: a FIFO or a device in a font's place would hold the program in open().
struct TStandInFace
{
    QString family;
    QList<QStringList> copies;
};
// Needs no application object.
QList<TStandInFace> StandInFaces();

// Windows' own faces that the forms name (Tahoma, MS Sans Serif) are not on every desktop. Loads
// metric-compatible copies of them into the application's font database where the system has them
// (Debian's fonts-wine) and lacks the face itself, and names narrow sans serif faces of about their
// widths as substitutes where it has none, so that captions laid out for them still fit. Runs once;
// needs the application object. Where the font system has taken the copies among its own fonts
// already (StartFontSystem), the database finds the face there and loads nothing.
void LoadStandInFonts();

} // namespace widgets
