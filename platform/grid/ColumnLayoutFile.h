#pragma once

#include "Columns.h"

#include <QByteArray>
#include <QString>

namespace grid {

// The column layout as a versioned JSON document:
//   {"format": FORMAT, "version": 1, "columns": [
//      {"field": "spid", "width": 35, "visible": true,
//       "title": {"caption": "", "titleButton": true, "sortMarker": "none", "sortIndex": 0}}, ...]}
// width -1 stands for the grid's default width; sortMarker is "none", "down" or "up". FORMAT is the
// program's name for the document, given by the build (PLATFORM_GRID_LAYOUT_FORMAT).
QByteArray ColumnLayoutToJson(const TColumnsEh &columns);

// Reads a whole layout or raises vcl::Exception with the reason; nothing is built from a document
// that fails any check.
TColumnsEh::Storage ColumnLayoutFromJson(const QByteArray &document);

// The file is written beside its final place and renamed over it, so a failed write leaves an
// existing file whole. Both raise vcl::Exception naming the file and the reason.
void WriteColumnLayoutFile(const QString &path, const TColumnsEh &columns);
TColumnsEh::Storage ReadColumnLayoutFile(const QString &path);

} // namespace grid
