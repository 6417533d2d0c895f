#include "EncryptionSettings.h"

TEncryptionSettings ReadEncryptionSettings(const QProcessEnvironment &env)
{
    TEncryptionSettings settings;
    const QString level = env.value(QStringLiteral("TARNWICK_ENCRYPT")).trimmed().toLower();
    if (level == QLatin1String("off"))
        settings.Encryption = db::TEncryption::Off;
    else if (level == QLatin1String("request"))
        settings.Encryption = db::TEncryption::Request;
    else if (level == QLatin1String("require"))
        settings.Encryption = db::TEncryption::Require;
    else if (!level.isEmpty()) {
        // Whoever set it wanted something of encryption: the strict reading is the safe one.
        settings.Encryption = db::TEncryption::Require;
        settings.Problems << QStringLiteral("TARNWICK_ENCRYPT: \"%1\" is not off, request or require; require holds.")
                                 .arg(env.value(QStringLiteral("TARNWICK_ENCRYPT")));
    }
    // The path as given: the login refuses it, saying why, if it is not a file that can be passed on.
    settings.CaFile = env.value(QStringLiteral("TARNWICK_CA_FILE"));
    return settings;
}
