#include "ProcessMemory.h"

#include <QFile>
#include <QRandomGenerator>

#include <csignal>
#include <fstream>
#include <sstream>

#include <signal.h>

namespace testsupport {

namespace {

QByteArray utf16(const QString &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

std::string around(const QByteArray &memory, qsizetype at)
{
    if (at < 0)
        return std::string();
    QByteArray text = memory.mid(std::max<qsizetype>(0, at - 300), 600);
    for (char &ch : text) {
        if (ch < 32 || ch > 126)
            ch = '.';
    }
    return text.toStdString();
}

} // namespace

QByteArray WritableMemoryOf(int pid)
{
    ::kill(pid, SIGSTOP);
    QByteArray memory;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    QFile mem(QStringLiteral("/proc/%1/mem").arg(pid));
    if (mem.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        std::string line;
        while (std::getline(maps, line)) {
            std::istringstream fields(line);
            std::string range, perms;
            fields >> range >> perms;
            if (perms.size() < 2 || perms[1] != 'w')
                continue;
            const size_t dash = range.find('-');
            const quint64 begin = std::stoull(range.substr(0, dash), nullptr, 16);
            const quint64 end = std::stoull(range.substr(dash + 1), nullptr, 16);
            if (end <= begin || end - begin > (quint64(1) << 32) || !mem.seek(qint64(begin)))
                continue;
            memory += mem.read(qint64(end - begin));
        }
    }
    ::kill(pid, SIGCONT);
    return memory;
}

TSecretCopies SecretCopiesIn(const QByteArray &memory, const QString &secret)
{
    TSecretCopies copies;
    copies.utf16 = memory.count(utf16(secret));
    copies.utf8 = memory.count(secret.toUtf8());
    copies.connectionStrings = memory.count(utf16(QStringLiteral("PWD={"))) + memory.count(QByteArrayLiteral("PWD={"));
    qsizetype at = memory.indexOf(utf16(secret));
    if (at < 0)
        at = memory.indexOf(secret.toUtf8());
    copies.around = around(memory, at);
    return copies;
}

std::string TSecretCopies::Found() const
{
    if (utf16 == 0 && utf8 == 0 && connectionStrings == 0)
        return std::string();
    return std::to_string(utf16) + " in UTF-16, " + std::to_string(utf8) + " in UTF-8, " + std::to_string(connectionStrings)
        + " of \"PWD={\"; around the first: " + around;
}

QString NewTestPassword()
{
    return QStringLiteral("Pw-%1-x").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

} // namespace testsupport
