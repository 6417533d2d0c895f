#pragma once

#include "platform/win/VersionBlockWriter.h"

#include <stdexcept>
#include <string_view>

namespace win::version {

class VersionScriptError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Reads the VERSIONINFO statement of a resource script (UTF-8), the same text that a Windows resource
// compiler takes, into the block that it describes:
//
//   1 VERSIONINFO
//   FILEVERSION 3,0,0,5            PRODUCTVERSION, FILEFLAGSMASK, FILEFLAGS, FILEOS, FILETYPE, FILESUBTYPE
//   BEGIN                          (or {)
//     BLOCK "StringFileInfo"
//     BEGIN
//       BLOCK "040904E4"
//       BEGIN
//         VALUE "FileVersion", "3.0.0.5"
//       END
//     END
//     BLOCK "VarFileInfo"
//     BEGIN
//       VALUE "Translation", 0x409, 1252     (numbers are 16-bit words, 32-bit with the suffix L)
//     END
//   END
//
// Preprocessor lines (#pragma code_page, #include) and comments are skipped. Throws VersionScriptError,
// naming the line, for anything else.
VersionBlockNode ParseVersionScript(std::string_view script);

} // namespace win::version
