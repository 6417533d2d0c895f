#include "FleetImport.h"

#include "platform/vcl/Exceptions.h"
#include "platform/vcl/RegularFile.h"

#include <QFile>

TServerListImport ParseServerList(const QByteArray &text, const TFleetServer &model, const QSet<QString> &known)
{
    TServerListImport result;
    QSet<QString> seen = known;
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines.at(i)).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        TFleetServer server = model;
        server.Name = line;
        const QString problem = FleetServerProblem(server);
        if (!problem.isEmpty()) {
            result.Problems << QStringLiteral("Line %1: %2").arg(i + 1).arg(problem);
            continue;
        }
        const QString key = FleetServerKey(server.Name);
        if (seen.contains(key)) {
            result.Problems << QStringLiteral("Line %1: %2 is watched already.").arg(i + 1).arg(server.Name);
            continue;
        }
        seen.insert(key);
        result.Servers.push_back(server);
    }
    return result;
}

QByteArray ReadServerListFile(const QString &path)
{
    QFile file;
    QString why;
    if (!vcl::OpenRegularFile(file, path, &why))
        throw vcl::Exception(QStringLiteral("The list of servers cannot be read from %1: %2").arg(path, why));
    if (file.size() > kMaxServerListBytes)
        throw vcl::Exception(QStringLiteral("The file %1 is larger than %2 MB: it is no list of servers.")
                                 .arg(path).arg(kMaxServerListBytes / (1024 * 1024)));
    // A file that grew since it was opened is cut at the bound, not read to its end.
    return file.read(kMaxServerListBytes);
}
