// Prints the "FileVersion" of a file on one line, exactly as the program shows its own: "ERROR" for a file
// without a version resource, an empty line for a resource without that value.
#include "app/DataUnit.h"

#include <QFile>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fputs("usage: tarnwick-verinfo FILE\n", stderr);
        return 2;
    }
    const QByteArray line = GetFileVersion(QFile::decodeName(argv[1])).toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
