#pragma once

// Text that a server returned (a host or program name, a statement, a message), made fit to be shown
// where it must never pass for the program's own words: a line break or a bidi control inside a
// name would otherwise add a line of its own to a confirmation or turn the text around it.

#include <QString>
#include <QStringView>

// How much of one server text a confirmation line shows.
inline constexpr int kServerTextLineChars = 200;

// For one-line places (a confirmation's line, a tree cell, a status): line breaks, tabs and other
// control characters as visible marks in ASCII ("<CR>", "<LF>", "<TAB>", "<NUL>", "<U+0085>"),
// bidi controls and invisible format characters as "<U+202E>", a text with right-to-left letters
// isolated (FSI ... PDI) so that it cannot reorder what stands around it, and at most maxChars
// characters shown, then "…". Only the first maxChars or so characters are looked at, however long
// the text is.
QString ServerTextLine(QStringView text, int maxChars = kServerTextLineChars);

// The same, always isolated (FSI ... PDI), for a value inside a sentence of the program's own.
QString ServerTextIsolated(QStringView text, int maxChars = kServerTextLineChars);

// For panes that show a text whole: line breaks (CR LF, LF, CR) and tabs kept, every other control,
// bidi control and invisible format character marked as in ServerTextLine, nothing cut.
QString ServerTextLines(QStringView text);
