#pragma once

// Modules that a program opens while it runs, beside its executable, so that what only they need is
// not loaded when it starts.

#include <QString>
#include <QtGlobal>

namespace vcl {

// The folder of the running executable, by the kernel's word where there is one (not what argv[0]
// or the environment claim); it also holds before the application object exists.
QString ExecutableFolder();

// The module at path, relative to ExecutableFolder() unless absolute, with its folder's ".." taken.
QString ModulePath(const QString &relativeToExecutable);

// Opens the module at path and returns its entry point of that name. Only a regular file (or a link
// to one) is opened, and a module once opened stays for the rest of the run. Throws vcl::Exception
// saying, in a few words that follow the module's name, why not ("is missing", "is not a regular
// file", "cannot be loaded (...)", "has no entry point ...").
QFunctionPointer ModuleEntry(const QString &path, const char *entryName);

} // namespace vcl
