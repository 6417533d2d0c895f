#pragma once

#include <QFile>
#include <QFileInfo>
#include <QString>

namespace vcl {

// Opens path for reading only when it is a regular file or a link to one. A FIFO would hold the
// caller in open() until some writer came, a device could be read without end; neither is opened. On
// Unix the file is opened without waiting and its type is checked on what was opened, so that nothing
// can be put in its place between the check and the open. False, with why in words for the user
// ("it is a folder, not a regular file", the system's reason), when it is not opened.
bool OpenRegularFile(QFile &file, const QString &path, QString *why);

// Why a path that exists is not a regular file, in words for the user.
QString NotARegularFile(const QFileInfo &info);

} // namespace vcl
