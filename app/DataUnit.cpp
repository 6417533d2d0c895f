#include "app/DataUnit.h"

#include "platform/win/VersionInfo.h"
#include "platform/win/Wsprintf.h"

#include <QByteArray>
#include <QFile>

#include <cstdarg>
#include <cstring>
#include <vector>

namespace {

// wvsprintfA takes its arguments as a list; this hands them over from a call.
int FormatBuffer(char *buffer, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int written = wvsprintfA(buffer, format, arguments);
    va_end(arguments);
    return written;
}

} // namespace

QString GetVersionInfoValue(const void *block, quint32 blockSize, const QString &valueName)
{
    Q_UNUSED(blockSize);
    void *value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block, "\\VarFileInfo\\Translation", &value, &length) || length < 2 * sizeof(quint16))
        return QString();
    quint16 translation[2];
    std::memcpy(translation, value, sizeof translation);

    char path[1025];
    const QByteArray name = valueName.toLocal8Bit();
    FormatBuffer(path, "\\StringFileInfo\\%.4x%.4x\\%s", unsigned(translation[0]), unsigned(translation[1]),
                 name.constData());
    if (!VerQueryValueA(block, path, &value, &length))
        return QString();
    return QString::fromLocal8Bit(static_cast<const char *>(value));
}

QString GetFileVersion(const QString &fileName)
{
    const QByteArray path = QFile::encodeName(fileName);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.constData(), &handle);
    if (size == 0)
        return QStringLiteral("ERROR");
    std::vector<unsigned char> block(size);
    // The file changed between the two calls: it has no version information that can be read.
    if (!GetFileVersionInfoA(path.constData(), 0, size, block.data()))
        return QStringLiteral("ERROR");
    return GetVersionInfoValue(block.data(), size, QStringLiteral("FileVersion"));
}
