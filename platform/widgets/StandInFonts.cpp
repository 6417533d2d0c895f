#include "StandInFonts.h"

#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>

namespace widgets {

namespace {

// Where Debian's wine packages keep their metric-compatible faces.
const char *const kFontFolders[] = {"/usr/share/wine/fonts", "/usr/share/fonts/truetype/wine"};

struct StandIn
{
    const char *family;
    const char *files[2];
};

const StandIn kStandIns[] = {
    {"Tahoma", {"tahoma.ttf", "tahomabd.ttf"}},
};

void loadFamily(const TStandInFace &face)
{
    if (QFontDatabase::hasFamily(face.family))
        return;
    for (const QStringList &copy : face.copies) {
        bool loaded = false;
        for (const QString &file : copy)
            loaded = QFontDatabase::addApplicationFont(file) >= 0 || loaded;
        if (loaded)
            return;
    }
}

} // namespace

QList<TStandInFace> StandInFaces()
{
    QList<TStandInFace> faces;
    for (const StandIn &standIn : kStandIns) {
        TStandInFace face{QLatin1String(standIn.family), {}};
        for (const char *folder : kFontFolders) {
            QStringList copy;
            for (const char *file : standIn.files) {
                const QFileInfo info(QLatin1String(folder) + QLatin1Char('/') + QLatin1String(file));
                if (info.isFile())
                    copy.append(info.absoluteFilePath());
            }
            if (!copy.isEmpty())
                face.copies.append(copy);
        }
        faces.append(face);
    }
    return faces;
}

void LoadStandInFonts()
{
    static bool done = false;
    if (done || !QGuiApplication::instance())
        return;
    done = true;
    for (const TStandInFace &face : StandInFaces())
        loadFamily(face);
    // Without the face itself: the narrow faces nearest to its widths.
    const QStringList narrow{QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans Narrow"),
                             QStringLiteral("Liberation Sans"), QStringLiteral("Arial")};
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), narrow);
    // Windows draws its dialogs' "MS Sans Serif" with Tahoma where it can.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), QStringList{QStringLiteral("Tahoma")} + narrow);
}

} // namespace widgets
