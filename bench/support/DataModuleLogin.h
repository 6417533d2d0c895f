#pragma once

// The data module logged in to a simulator as the program logs in, without the login dialog.

#include "data/DModule.h"
#include "platform/db/MSConnection.h"
#include "tests/support/SimServer.h"

namespace benchsupport {

inline void logIn(TDM &dm, const testsupport::SimServer &sim, const QString &user, const QString &password)
{
    db::TMSConnection *conn = dm.MainConnection;
    conn->SetServer(sim.serverName());
    conn->SetAuthentication(db::auServer);
    conn->SetUsername(user);
    conn->SetPassword(password);
    conn->SetLoginPrompt(false);
    conn->Open();
}

} // namespace benchsupport
