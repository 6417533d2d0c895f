#pragma once

#include "platform/win/VersionInfo.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

// Failures show QStrings as text.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace fixtures {

inline QString path(const QString &name)
{
    return QStringLiteral(TARNWICK_VERSION_FIXTURES "/") + name;
}

inline std::vector<unsigned char> readAll(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

// Writes bytes to a file in dir and returns its path.
inline QString write(const QTemporaryDir &dir, const QString &name, const std::vector<unsigned char> &bytes)
{
    const QString fileName = dir.filePath(name);
    QFile file(fileName);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
    return fileName;
}

// What GetFileVersionInfoA fills for a file whose resource is block.
inline std::vector<unsigned char> filled(const std::vector<unsigned char> &block)
{
    std::vector<unsigned char> buffer(win::version::VersionInfoSize(block.data(), block.size()));
    if (buffer.empty() || !win::version::FillVersionInfo(block.data(), block.size(), buffer.data(), buffer.size()))
        return {};
    return buffer;
}

} // namespace fixtures

// The PE fixtures come from the mingw-w64 tools when the build found them.
#ifdef TARNWICK_HAVE_PE_X86_64
#define TARNWICK_PE_X86_64_PRESENT true
#else
#define TARNWICK_PE_X86_64_PRESENT false
#endif
#ifdef TARNWICK_HAVE_PE_I686
#define TARNWICK_PE_I686_PRESENT true
#else
#define TARNWICK_PE_I686_PRESENT false
#endif

inline bool peFixturesPresent(const std::string &arch)
{
    return arch == "x86_64" ? TARNWICK_PE_X86_64_PRESENT : TARNWICK_PE_I686_PRESENT;
}

#define SKIP_WITHOUT_PE_TOOLS(arch)                                                                        \
    do {                                                                                                   \
        if (!peFixturesPresent(arch))                                                                      \
            GTEST_SKIP() << (arch) << "-w64-mingw32-windres/-gcc were not found when the tests were built"; \
    } while (false)

#define SKIP_WITHOUT_ANY_PE_TOOLS()                                                                        \
    do {                                                                                                   \
        if (!peFixturesPresent("x86_64") && !peFixturesPresent("i686"))                                    \
            GTEST_SKIP() << "no *-w64-mingw32-windres/-gcc were found when the tests were built";           \
    } while (false)
