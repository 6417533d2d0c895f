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

void loadFamily(const StandIn &standIn)
{
    if (QFontDatabase::hasFamily(QLatin1String(standIn.family)))
        return;
    for (const char *folder : kFontFolders) {
        bool loaded = false;
        for (const char *file : standIn.files) {
            const QFileInfo info(QLatin1String(folder) + QLatin1Char('/') + QLatin1String(file));
            // A FIFO or a device in the font's place would hold the program in open().
            if (!info.isFile())
                continue;
            loaded = QFontDatabase::addApplicationFont(info.absoluteFilePath()) >= 0 || loaded;
        }
        if (loaded)
            return;
    }
}

} // namespace

void LoadStandInFonts()
{
    static bool done = false;
    if (done || !QGuiApplication::instance())
        return;
    done = true;
    for (const StandIn &standIn : kStandIns)
        loadFamily(standIn);
    // Without the face itself: the narrow faces nearest to its widths.
    const QStringList narrow{QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans Narrow"),
                             QStringLiteral("Liberation Sans"), QStringLiteral("Arial")};
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), narrow);
    // Windows draws its dialogs' "MS Sans Serif" with Tahoma where it can.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), QStringList{QStringLiteral("Tahoma")} + narrow);
}

} // namespace widgets
