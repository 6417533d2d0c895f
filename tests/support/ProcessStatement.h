#pragma once

// The program's process statement for tests and tools that have no Qt: the text that the build compiles
// into the program from data/ProcessStatement.sql (target process_statement_text), never a copy of
// its own. Tests with Qt may call the program's ProcessStatementText() (data/ProcessStatement.h) itself.
#include "ProcessStatementText.h"

#include <string>

namespace testsupport {

// Its lines joined by separator: CR LF, as the program sends it, or what a client such as tsql wants.
inline std::string ProcessStatement(const std::string &separator = "\r\n")
{
    std::string text;
    for (const char *c = kProcessStatementSource; *c; ++c) {
        if (*c == '\n')
            text += separator;
        else
            text += *c;
    }
    return text;
}

// The same in UTF-16 (the statement is ASCII), for the simulated engine's own calls.
inline std::u16string ProcessStatementU16(const std::string &separator = "\r\n")
{
    const std::string text = ProcessStatement(separator);
    return std::u16string(text.begin(), text.end());
}

} // namespace testsupport
