#pragma once

#include <QByteArray>

namespace db {

// The protocol that every login asks for. FreeTDS left to itself ("tds version = auto" in Debian's
// freetds.conf, or whatever TDSVER and a server section say) falls back to TDS 5.0 when the 7.x
// pre-login gets no answer: that login carries the password in clear, and the driver then loops in
// its disconnect, past every timeout. 7.4 still reaches the oldest servers of the 7.x line, which
// answer with their own version (7.1) in the login acknowledgement.
inline constexpr char kPinnedTdsVersion[] = "7.4";

// FreeTDS's environment variable for the version, set to the pinned one while a login runs: it is
// what a configured data source that names no version of its own gets, whichever route the login
// takes (it wins over the connection string's TDS_Version). The previous value comes back when the
// last pin of the process goes; a process that had no such variable keeps the pinned one from its
// first pin on. Putting the variable in at every login and taking it out after would move the
// environment's array under other threads' getenv (the C library's, Kerberos', the translations'),
// which nothing guards: with the Servers page's watches logging in beside the window's thread that
// is a read of freed memory. Changing the value of a variable that is there only replaces its entry's
// pointer, and the C library keeps every text it was given, so a reader holding the old one reads on.
class TProtocolPin
{
public:
    TProtocolPin();
    ~TProtocolPin();
    TProtocolPin(const TProtocolPin &) = delete;
    TProtocolPin &operator=(const TProtocolPin &) = delete;

};

// Puts the variable in the environment, at the pinned version, unless it is there already: called
// first in a main routine, before any thread starts, so that no pin ever adds it while another thread
// reads the environment.
void PlaceProtocolVersion();

} // namespace db
