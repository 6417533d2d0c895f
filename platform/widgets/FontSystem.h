#pragma once

namespace widgets {

// Has the desktop's font system read its configuration and font caches: with fontconfig (X11 and
// other Unix desktops), about 9 ms of work for the first window that draws text, which Qt would do
// at the first font it looks up. Needs no application object and may run on any thread, once, before
// the first font is looked up; where there is no fontconfig it does nothing. It also takes the forms'
// stand-in faces that the system lacks (StandInFonts.h) among fontconfig's fonts, so that Qt lists them
// with the rest and LoadStandInFonts has nothing left to load.
void StartFontSystem();

} // namespace widgets
