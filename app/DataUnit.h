#pragma once

#include <QString>
#include <QtGlobal>

// The text of the string value valueName in a version-information block that GetFileVersionInfoA filled,
// read from the block's first translation; the empty string when there is no such value (or no
// translation). blockSize is accepted and not used: the block carries its own length.
QString GetVersionInfoValue(const void *block, quint32 blockSize, const QString &valueName);

// The "FileVersion" text of the file's version resource: "ERROR" when the file has none (or cannot be
// read), the empty string when its resource has no such value. Never throws.
QString GetFileVersion(const QString &fileName);
