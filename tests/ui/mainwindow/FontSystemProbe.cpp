// The forms' face as the program's start gets it, in a process of its own (fontconfig and Qt's font
// database are loaded once per process): the font system started beside the application object, then
// the stand-in faces. Prints
//   family=F file=PATH applicationFonts=N
// the face that the forms' font resolves to, the file fontconfig gives for it, and how many fonts Qt
// itself loaded as application fonts. With --qt-only the font system is not started first.
#include "platform/vcl/BesideThread.h"
#include "platform/widgets/FontSystem.h"
#include "ui/FormFont.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The file of the application font set that fontconfig took for family, if any.
QByteArray applicationFile(const QString &family)
{
    FcFontSet *set = FcConfigGetFonts(nullptr, FcSetApplication);
    for (int i = 0; set && i < set->nfont; ++i) {
        FcChar8 *name = nullptr;
        FcChar8 *file = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch &&
            FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch &&
            QString::fromUtf8(reinterpret_cast<const char *>(name)) == family)
            return QByteArray(reinterpret_cast<const char *>(file));
    }
    return "(none)";
}

} // namespace

int main(int argc, char *argv[])
{
    const bool qtOnly = argc > 1 && std::strcmp(argv[1], "--qt-only") == 0;
    std::unique_ptr<vcl::TBesideThread> fontSystem;
    if (!qtOnly)
        fontSystem = std::make_unique<vcl::TBesideThread>(&widgets::StartFontSystem);
    QGuiApplication app(argc, argv);
    if (fontSystem)
        fontSystem->Join();
    const QFont font = FormFont();
    int applicationFonts = 0;
    while (!QFontDatabase::applicationFontFamilies(applicationFonts).isEmpty())
        ++applicationFonts;
    const QString family = QFontInfo(font).family();
    std::printf("family=%s file=%s applicationFonts=%d\n", qPrintable(family), applicationFile(family).constData(),
                applicationFonts);
    return 0;
}
