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
// last pin of the process goes.
class TProtocolPin
{
public:
    TProtocolPin();
    ~TProtocolPin();
    TProtocolPin(const TProtocolPin &) = delete;
    TProtocolPin &operator=(const TProtocolPin &) = delete;

};

} // namespace db
