#pragma once

#include "sim/auth/SecurityContext.h"
#include "sim/engine/EngineConfig.h"
#include "sim/tds/PreloginEncryption.h"
#include "sim/net/Governor.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim::net {

// Faults a test can switch on; each is off by default.
struct Faults
{
    uint64_t closeAfterRows = 0; // close the connection after this many rows of a result
    int delayMs = 0;             // wait this long before each response
};

struct Options
{
    std::string listen = "127.0.0.1";
    uint16_t port = 1433;
    std::optional<uint16_t> browserPort;
    std::string instance = "MSSQLSERVER";
    Faults faults;
    // TLS: both files or neither; without them the server cannot encrypt.
    std::string tlsCertificate;
    std::string tlsKey;
    tds::EncryptionSetting encryption = tds::EncryptionSetting::NotSupported;
    Limits limits;
    EngineConfig engine;
    auth::KerberosSettings kerberos; // integrated logins
    bool help = false;
};

class UsageError : public std::runtime_error
{
public:
    explicit UsageError(const std::string &what) : std::runtime_error(what) {}
};

// Throws UsageError with a one-line reason.
Options parseOptions(const std::vector<std::string> &args);
std::string usage();

// 127.0.0.0/8 or ::1.
bool isLoopbackAddress(const std::string &address);

} // namespace sim::net
