#pragma once

// What may stand where a loadable module should be, each with the words of its refusal that name the
// reason: for the tests of every loader of a module.

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <vector>

namespace testsupport {

struct TBrokenModule
{
    const char *name;
    QString path;
    const char *why;
};

// Made in dir: a file that is missing, a folder, a text that is no library, and noEntryModule (a
// library that loads and is no module of this program). Empty when dir cannot hold them.
inline std::vector<TBrokenModule> BrokenModulesIn(const QTemporaryDir &dir, const QString &noEntryModule)
{
    const QString text = dir.filePath(QStringLiteral("text.so"));
    QFile f(text);
    if (!dir.isValid() || !f.open(QIODevice::WriteOnly) || f.write("not a library\n") < 0)
        return {};
    f.close();
    const QString folder = dir.filePath(QStringLiteral("folder.so"));
    if (!QDir().mkdir(folder))
        return {};
    return {
        {"missing", dir.filePath(QStringLiteral("missing.so")), "is missing"},
        {"a folder", folder, "is not a regular file"},
        {"not a library", text, "cannot be loaded ("},
        {"another library", noEntryModule, "belongs to another version of the program"},
    };
}

} // namespace testsupport
