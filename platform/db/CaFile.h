#pragma once

#include <QString>

namespace db {

// The largest file of trusted certificates taken.
constexpr qint64 kMaxCaFileBytes = 10 << 20;

// Checks a file of trusted certificates before its path goes into a driver's configuration: a
// regular file (or a link to one) that can be read, named by a path that no configuration line
// could read differently (no line breaks, control characters, comment or brace characters, no
// blanks at either end), and no larger than kMaxCaFileBytes. Throws ELoginSettingError (fdOther)
// saying what is wrong.
void CheckCaFile(const QString &path);

} // namespace db
