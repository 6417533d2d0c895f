#pragma once

#include "SortMarkers.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace db {

// The sort order of a statement, as the grid's sort markers ask for it: the text of the order and the
// rewrite of the statement's closing ORDER BY clause. TMSQuery::SetOrderFields applies them.

// The sort order text that SetOrderFields takes: "name DESC;name ASC", nothing around the items.
// Only the names that are among columns (compared without regard to case) are written, each in the
// spelling of columns; any other name is left out, so that no outside text can reach a statement.
QString OrderFieldsText(const std::vector<TOrderItem> &items, const QStringList &columns);

// Where the ORDER BY clause that ends the statement begins, or -1. Only a clause outside every
// parenthesis, literal, quoted name and comment counts, and only one that no ";" follows.
int TrailingOrderBy(const QString &text);

// Every ";" of sortText becomes ","; the statement, trimmed of blanks and line breaks at both ends,
// loses an ORDER BY clause at its end (TrailingOrderBy); a non-empty text is appended after CR and
// " ORDER BY ".
QString RewriteOrderBy(const QString &statement, const QString &sortText);

} // namespace db
