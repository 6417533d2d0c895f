#pragma once

// The server's side of an integrated login: the SSPI tokens of LOGIN7 and of the SSPI messages that
// follow it, carried through GSS-API (Kerberos) with the service's key from a keytab.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim::auth {

struct KerberosSettings
{
    std::string keytab;  // --keytab FILE: the service's keys; integrated logins are refused without it
    std::string service; // --kerberos-service NAME; empty: MSSQLSvc/HOST:PORT of the listener
    std::string domain;  // --kerberos-domain NAME; empty: from the client's realm
};

// Longest SSPI token taken, in bytes: Windows' default MaxTokenSize, which holds a ticket with a
// large group membership. A longer one is refused before it reaches GSS-API.
constexpr size_t MaxSspiTokenBytes = 48000;

class SecurityContext
{
public:
    // What a context in hand holds, as the server's memory caps count it: GSS-API's acceptor state
    // and the credential from the keytab (2,000 contexts waiting for their client's next token took
    // 32 MB of the server's resident memory with their connections: about 12.5 KB each).
    static constexpr size_t HeldBytes = 16 * 1024;

    struct Step
    {
        enum State { Continue, Complete, Failed } state = Failed;
        std::vector<uint8_t> reply; // the SSPI token to send back (may be empty once complete)
        std::string principal;      // Complete: the client, "user@REALM"
        std::string reason;         // Failed: what GSS-API said, for the server's log only
    };

    // service: the principal whose key accepts the tokens ("MSSQLSvc/127.0.0.1:1433", realm from
    // the configuration's default when it names none).
    SecurityContext(std::string keytab, std::string service);
    ~SecurityContext();
    SecurityContext(const SecurityContext &) = delete;
    SecurityContext &operator=(const SecurityContext &) = delete;

    // One token of the client. After Complete or Failed the context takes no more tokens.
    Step accept(const uint8_t *token, size_t size);

private:
    struct State;
    std::unique_ptr<State> m_state;
    std::string m_keytab;
    std::string m_service;
    bool m_done = false;
};

} // namespace sim::auth
