#include "ServerBrowser.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <algorithm>

namespace db {

namespace {
constexpr char kClntUcastInst = 0x04;
constexpr unsigned char kSvrResp = 0x05;
} // namespace

std::vector<TBrowsedInstance> ParseBrowserResponse(const QByteArray &datagram)
{
    std::vector<TBrowsedInstance> instances;
    if (datagram.size() < 3 || static_cast<unsigned char>(datagram[0]) != kSvrResp)
        return instances;
    const int size = static_cast<unsigned char>(datagram[1]) | (static_cast<unsigned char>(datagram[2]) << 8);
    if (size > datagram.size() - 3)
        return instances;
    const QString text = QString::fromUtf8(datagram.constData() + 3, size);

    for (const QString &record : text.split(QStringLiteral(";;"), Qt::SkipEmptyParts)) {
        const QStringList items = record.split(QLatin1Char(';'));
        if (items.size() % 2 != 0)
            continue; // not key;value pairs: nothing of it can be trusted
        TBrowsedInstance instance;
        for (int i = 0; i + 1 < items.size(); i += 2) {
            const QString &key = items[i];
            const QString &value = items[i + 1];
            if (key.compare(QLatin1String("ServerName"), Qt::CaseInsensitive) == 0)
                instance.ServerName = value;
            else if (key.compare(QLatin1String("InstanceName"), Qt::CaseInsensitive) == 0)
                instance.InstanceName = value;
            else if (key.compare(QLatin1String("Version"), Qt::CaseInsensitive) == 0)
                instance.Version = value;
            else if (key.compare(QLatin1String("tcp"), Qt::CaseInsensitive) == 0) {
                bool ok = false;
                const int port = value.toInt(&ok);
                instance.TcpPort = ok && port > 0 && port <= 65535 ? port : 0;
            }
        }
        if (!instance.ServerName.isEmpty())
            instances.push_back(instance);
    }
    return instances;
}

int BrowseInstancePort(const QHostAddress &address, quint16 port, const QString &instance, int timeoutMs)
{
    if (address.isNull() || port == 0 || instance.isEmpty() || instance.size() > 32)
        return 0;
    QUdpSocket socket;
    if (!socket.bind(QHostAddress(address.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress::AnyIPv6
                                                                                       : QHostAddress::AnyIPv4),
                     0))
        return 0;
    // The instance name, ended by a NUL ([MC-SQLR] 2.2.4).
    const QByteArray request = kClntUcastInst + instance.toLatin1() + '\0';
    if (socket.writeDatagram(request, address, port) != request.size())
        return 0;

    QDeadlineTimer deadline(timeoutMs);
    for (int answers = 0; !deadline.hasExpired() && answers < 16;) {
        if (!socket.hasPendingDatagrams()
            && !socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            break; // no browser there (ICMP), or none answered in time
        while (socket.hasPendingDatagrams() && answers < 16) {
            const QNetworkDatagram datagram = socket.receiveDatagram(65536);
            ++answers;
            for (const TBrowsedInstance &i : ParseBrowserResponse(datagram.data())) {
                if (i.InstanceName.compare(instance, Qt::CaseInsensitive) == 0 && i.TcpPort > 0)
                    return i.TcpPort;
            }
        }
    }
    return 0;
}

int NamedInstancePort(const QString &host, quint16 port, const QString &instance, int timeoutMs)
{
    QHostAddress ip(host);
    if (ip.isNull()) {
        const QHostInfo info = QHostInfo::fromName(host);
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
            return -1;
        ip = info.addresses().constFirst();
    }
    return BrowseInstancePort(ip, port, instance, timeoutMs);
}

} // namespace db
