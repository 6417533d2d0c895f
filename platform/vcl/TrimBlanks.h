#pragma once

#include <QChar>
#include <QString>

namespace vcl {

// A blank in the sense of the platform's trimming: the space and every control character below it.
// Unlike QString::trimmed, a no-break space is kept and a NUL or an escape goes.
inline bool IsBlank(QChar c)
{
    return c.unicode() <= u' ';
}

// The text without its leading and trailing blanks.
QString TrimBlanks(const QString &text);

} // namespace vcl
