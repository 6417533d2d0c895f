#pragma once

#include <QObject>

namespace db {

class TMSConnection;

// What a connection asks of whoever prompts for its login: the widgets that do it live above the
// data access, so the connection knows only this.
class TLoginPrompt : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // One showing: true when the connection opened from it. A cancel, or the last failed attempt,
    // sets the connection's user name, password and server back and gives false.
    virtual bool Execute(TMSConnection *connection) = 0;
};

} // namespace db
