// Connection part of the data module. (Placeholder until the connection layer lands.)
#include "DModule.h"

#include "platform/vcl/Exceptions.h"

void TDM::CreateConnectionComponents()
{
}

void TDM::CloseConnection()
{
}

void TDM::Connect()
{
    throw vcl::Exception(QStringLiteral("Connecting is not available in this build"));
}

void TDM::Disconnect()
{
}

void TDM::ExecScalar(const QString &, QVariant &)
{
    throw vcl::Exception(QStringLiteral("Connecting is not available in this build"));
}

void TDM::MainConnectionAfterConnect(QObject *)
{
}

void TDM::MainConnectionBeforeDisconnect(QObject *)
{
}

void TDM::MainConnectionError(QObject *, db::EMSError &, bool &)
{
}

void TDM::MainConnectionInfoMessage(QObject *, db::EMSError &)
{
}
