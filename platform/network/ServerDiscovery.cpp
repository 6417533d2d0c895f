#include "ServerDiscovery.h"

#include "platform/db/ServerName.h"

#include <QDeadlineTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <algorithm>

namespace db {

namespace {
constexpr char kClntBcastEx = 0x02;
} // namespace

QString ListedServerName(const TBrowsedInstance &instance, const QHostAddress &from, quint16 browsePort)
{
    QString name;
    const bool defaultInstance = instance.InstanceName.isEmpty()
        || instance.InstanceName.compare(QLatin1String("MSSQLSERVER"), Qt::CaseInsensitive) == 0;
    if (browsePort == kBrowserPort) {
        if (!defaultInstance)
            name = instance.ServerName + QLatin1Char('\\') + instance.InstanceName;
        else if (instance.TcpPort > 0 && instance.TcpPort != 1433)
            name = instance.ServerName + QLatin1Char(',') + QString::number(instance.TcpPort);
        else
            name = instance.ServerName;
    } else {
        if (instance.TcpPort <= 0)
            return QString();
        QHostAddress address = from;
        bool isV4 = false;
        const quint32 v4 = address.toIPv4Address(&isV4);
        if (isV4)
            address = QHostAddress(v4); // drops the ::ffff: of a mapped address
        const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
            ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
            : address.toString();
        name = host + QLatin1Char(',') + QString::number(instance.TcpPort);
    }
    return ParseServerName(name) ? name : QString();
}

QStringList DiscoverServers(const QHostAddress &address, quint16 port, int timeoutMs, int maxAnswers)
{
    QStringList names;
    if (address.isNull() || port == 0)
        return names;
    QUdpSocket socket;
    if (!socket.bind(QHostAddress(address.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress::AnyIPv6
                                                                                       : QHostAddress::AnyIPv4),
                     0))
        return names;
    if (socket.writeDatagram(QByteArray(1, kClntBcastEx), address, port) != 1)
        return names;

    QDeadlineTimer deadline(timeoutMs);
    int answers = 0;
    while (!deadline.hasExpired() && answers < maxAnswers) {
        if (!socket.hasPendingDatagrams()
            && !socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) {
            // A refused port (ICMP) ends the wait at once and for good; a time-out ends it anyway.
            break;
        }
        while (socket.hasPendingDatagrams() && answers < maxAnswers) {
            const QNetworkDatagram datagram = socket.receiveDatagram(65536);
            ++answers;
            for (const TBrowsedInstance &instance : ParseBrowserResponse(datagram.data())) {
                const QString name = ListedServerName(instance, datagram.senderAddress(), port);
                if (!name.isEmpty() && !names.contains(name, Qt::CaseInsensitive))
                    names << name;
            }
        }
    }
    return names;
}

} // namespace db
