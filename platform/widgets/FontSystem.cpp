#include "FontSystem.h"

#if defined(PLATFORM_HAVE_FONTCONFIG)
#include <fontconfig/fontconfig.h>
#endif

namespace widgets {

void StartFontSystem()
{
#if defined(PLATFORM_HAVE_FONTCONFIG)
    // The configuration that this makes current is the one Qt's font database then uses.
    FcInit();
#endif
}

} // namespace widgets
