#include "FontSystem.h"

#if defined(PLATFORM_HAVE_FONTCONFIG)
#include "StandInFonts.h"

#include <QFile>

#include <fontconfig/fontconfig.h>
#endif

namespace widgets {

#if defined(PLATFORM_HAVE_FONTCONFIG)
namespace {

// Whether Qt's font database, once it lists fontconfig's fonts, will say it has family: Qt first takes
// the family that fontconfig's configuration puts first in its place (an alias), then looks for it
// among the fonts' families.
bool listedFamily(const QString &family)
{
    const QByteArray name = family.toUtf8();
    FcPattern *asked = FcPatternCreate();
    if (!asked)
        return true; // nothing is added where nothing can be asked
    FcPatternAddString(asked, FC_FAMILY, reinterpret_cast<const FcChar8 *>(name.constData()));
    FcConfigSubstitute(nullptr, asked, FcMatchPattern);
    FcDefaultSubstitute(asked);
    FcChar8 *resolved = nullptr;
    bool listed = true;
    if (FcPatternGetString(asked, FC_FAMILY, 0, &resolved) == FcResultMatch) {
        FcPattern *pattern = FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, resolved, nullptr);
        FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, nullptr);
        FcFontSet *fonts = pattern && objects ? FcFontList(nullptr, pattern, objects) : nullptr;
        listed = fonts && fonts->nfont > 0;
        if (fonts)
            FcFontSetDestroy(fonts);
        if (objects)
            FcObjectSetDestroy(objects);
        if (pattern)
            FcPatternDestroy(pattern);
    }
    FcPatternDestroy(asked);
    return listed;
}

} // namespace
#endif

void StartFontSystem()
{
#if defined(PLATFORM_HAVE_FONTCONFIG)
    // The configuration that this makes current is the one Qt's font database then uses.
    FcInit();
    // The copies of the forms' faces that the system lacks join fontconfig's application fonts here,
    // where Qt's own loading would also put them, so that Qt's font list names them with the system's
    // fonts instead of reading and measuring their files on the main thread.
    for (const TStandInFace &face : StandInFaces()) {
        if (listedFamily(face.family))
            continue;
        for (const QStringList &copy : face.copies) {
            bool added = false;
            for (const QString &file : copy)
                added = FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8 *>(QFile::encodeName(file).constData())) || added;
            if (added)
                break;
        }
    }
#endif
}

} // namespace widgets
