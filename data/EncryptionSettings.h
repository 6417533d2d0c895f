#pragma once

#include "platform/db/Encryption.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// TLS for the connection, from outside the program: read once, when the data module is made.
struct TEncryptionSettings
{
    // TARNWICK_ENCRYPT: off, request or require; unset: the driver's default (FreeTDS: request).
    db::TEncryption Encryption = db::TEncryption::Default;
    // TARNWICK_CA_FILE: certificates to trust; the server's certificate must chain to one of them
    // and name the server. Checked when a login uses it.
    QString CaFile;
    // One line per variable whose value could not be taken, naming it and what holds instead.
    QStringList Problems;
};

TEncryptionSettings ReadEncryptionSettings(const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());
