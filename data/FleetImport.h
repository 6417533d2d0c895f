#pragma once

// Servers added from a file of names, one a line, as a DBA keeps a list of an estate.

#include "FleetServer.h"

#include <QByteArray>
#include <QSet>
#include <QStringList>

#include <vector>

// The largest file of names that is read: far more than a thousand names.
constexpr qint64 kMaxServerListBytes = 4 * 1024 * 1024;

struct TServerListImport
{
    std::vector<TFleetServer> Servers; // in the file's order
    // One line for each line of the file that was skipped, by its number: no server name, or a server
    // watched already (or named before in the file).
    QStringList Problems;
};

// Each line names one server; blanks around it are dropped, empty lines and lines that begin with
// "#" are skipped without a word. Every server gets the authentication, login and group of model.
// known: the keys (FleetServerKey) of the servers watched already.
TServerListImport ParseServerList(const QByteArray &text, const TFleetServer &model, const QSet<QString> &known);

// Reads a file of names: only a regular file (not a FIFO or a device, which could keep the reading
// waiting), of at most kMaxServerListBytes. Throws vcl::Exception saying why it cannot be read.
QByteArray ReadServerListFile(const QString &path);
