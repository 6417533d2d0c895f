#pragma once

// The command line, in the manner of Prometheus's exporters: --config.file, --web.listen-address,
// --version, --help; and, for a first try with a single server and no file, --server with --user and
// --password-file, or --windows-auth.

#include "ExporterConfig.h"

#include <QString>
#include <QStringList>

struct TExporterOptions
{
    enum Action { Serve, ShowHelp, ShowVersion };
    Action What = Serve;
    QString HelpText;
    TExporterConfig Config; // what to serve, password files read
};

// Parses the arguments (argv without the program's name) and reads what they name. Throws
// EConfigError, or EUsageError for arguments that do not make sense.
TExporterOptions ParseExporterOptions(const QStringList &arguments);

class EUsageError : public EConfigError
{
public:
    using EConfigError::EConfigError;
};
