#pragma once

namespace widgets {

// Windows' own faces that the forms name (Tahoma, MS Sans Serif) are not on every desktop. Loads
// metric-compatible copies of them into the application's font database where the system has them
// (Debian's fonts-wine), and names narrow sans serif faces of about their widths as substitutes
// where it has none, so that captions laid out for them still fit. Runs once; needs the
// application object. Nothing is loaded but regular files.
void LoadStandInFonts();

} // namespace widgets
