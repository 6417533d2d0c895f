#include "sim/net/Options.h"

#include "sim/auth/WindowsAccount.h"

#include <asio/ip/address.hpp>

#include <climits>
#include <cstdlib>
#include <functional>

namespace sim::net {

namespace {

long number(const std::string &option, const std::string &text, long min, long max)
{
    if (text.empty() || text.size() > 12)
        throw UsageError(option + ": expected a number, got '" + text + "'");
    char *end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || v < min || v > max)
        throw UsageError(option + ": expected a number from " + std::to_string(min) + " to "
                         + std::to_string(max) + ", got '" + text + "'");
    return v;
}

double decimal(const std::string &option, const std::string &text, double min, double max)
{
    char *end = nullptr;
    const double v = text.empty() || text.size() > 12 ? -1 : std::strtod(text.c_str(), &end);
    if (text.empty() || text.size() > 12 || *end != '\0' || !(v >= min && v <= max))
        throw UsageError(option + ": expected a number from " + std::to_string(int(min)) + " to "
                         + std::to_string(int(max)) + ", got '" + text + "'");
    return v;
}

void parseFault(const std::string &fault, Options &o)
{
    const auto eq = fault.find('=');
    const std::string kind = fault.substr(0, eq);
    const bool hasValue = eq != std::string::npos;
    const std::string value = hasValue ? fault.substr(eq + 1) : std::string();
    if (kind == "close-after-rows" && hasValue) {
        o.faults.closeAfterRows = uint64_t(number("--fault close-after-rows", value, 1, 1L << 30));
    } else if (kind == "delay-ms" && hasValue) {
        o.faults.delayMs = int(number("--fault delay-ms", value, 0, 600000));
    } else if (kind == "refuse-login" && !hasValue) {
        o.engine.refuseLogins = true;
    } else if (kind == "error-on" && hasValue && !value.empty()) {
        o.engine.errorStatementPrefix = value;
    } else if (kind == "messages" && hasValue) {
        const auto colon = value.find(':');
        o.engine.messagesPerBatch = int(number("--fault messages", value.substr(0, colon), 1, 100000));
        o.engine.messagesPrefix = colon == std::string::npos ? std::string() : value.substr(colon + 1);
    } else {
        throw UsageError("--fault: unknown fault '" + fault
                         + "' (close-after-rows=N, delay-ms=N, refuse-login, error-on=TEXT, messages=N[:TEXT])");
    }
}

// Without a certificate the server answers as one without TLS, as it always did; with one it
// behaves as SQL Server does by default (the login encrypted, the session when the client asks).
void applyEncryption(const std::string &encryption, Options &o)
{
    if (o.tlsCertificate.empty() != o.tlsKey.empty())
        throw UsageError("--tls-cert and --tls-key go together");
    const bool haveTls = !o.tlsCertificate.empty();
    if (!haveTls) {
        if (!encryption.empty())
            throw UsageError("--encryption " + encryption + " needs --tls-cert and --tls-key");
        o.encryption = tds::EncryptionSetting::NotSupported;
        return;
    }
    if (encryption.empty() || encryption == "off")
        o.encryption = tds::EncryptionSetting::Off;
    else if (encryption == "on")
        o.encryption = tds::EncryptionSetting::On;
    else
        o.encryption = tds::EncryptionSetting::Required;
}

using Take = std::function<std::string()>;

// The options that make the simulated database; false for any other.
bool engineOption(const std::string &arg, const Take &take, EngineConfig &e)
{
    if (arg == "--login") {
        const std::string login = take();
        const auto colon = login.find(':');
        if (colon == std::string::npos || colon == 0)
            throw UsageError("--login: expected NAME:PASSWORD");
        e.logins.emplace_back(login.substr(0, colon), login.substr(colon + 1));
    } else if (arg == "--scenario") {
        e.scenarioFile = take();
    } else if (arg == "--generate") {
        e.generate = int(number(arg, take(), 0, 1000000));
    } else if (arg == "--profile") {
        e.profile = take();
        if (e.profile != "sql2000" && e.profile != "sql2019")
            throw UsageError("--profile: expected sql2000 or sql2019, got '" + e.profile + "'");
    } else if (arg == "--statement-log") {
        e.statementLog = take();
    } else if (arg == "--version-text") {
        e.versionText = take();
    } else if (arg == "--rollback-ms-per-row") {
        e.rollbackMsPerRow = decimal(arg, take(), 0, 60000);
    } else {
        return false;
    }
    return true;
}

// The options of integrated logins; false for any other.
bool kerberosOption(const std::string &arg, const Take &take, Options &o)
{
    if (arg == "--keytab") {
        o.kerberos.keytab = take();
        if (o.kerberos.keytab.empty())
            throw UsageError("--keytab: expected a file");
    } else if (arg == "--kerberos-service") {
        o.kerberos.service = take();
        if (o.kerberos.service.empty() || o.kerberos.service.size() > 256)
            throw UsageError("--kerberos-service: expected a principal name of 1 to 256 characters");
    } else if (arg == "--kerberos-domain") {
        const std::string domain = take();
        if (!auth::windowsAccountFor("user@" + domain, domain))
            throw UsageError("--kerberos-domain: '" + domain + "' cannot be a Windows domain name");
        o.kerberos.domain = domain;
    } else if (arg == "--windows-login") {
        const std::string login = take();
        if (!auth::parseWindowsLogin(login))
            throw UsageError("--windows-login: expected DOMAIN\\user, got '" + login + "'");
        o.engine.windowsLogins.push_back(login);
    } else {
        return false;
    }
    return true;
}

} // namespace

bool isLoopbackAddress(const std::string &address)
{
    asio::error_code ec;
    const asio::ip::address a = asio::ip::make_address(address, ec);
    return !ec && a.is_loopback();
}

std::string usage()
{
    return "usage: tarnwick-sim [--listen ADDR] [--port N] [--login NAME:PASSWORD]... [--scenario FILE|NAME]\n"
           "                    [--generate N] [--profile sql2000|sql2019] [--statement-log FILE]\n"
           "                    [--version-text TEXT] [--browser-port N] [--instance NAME]\n"
           "                    [--login-timeout S] [--max-connections N] [--max-handshakes N]\n"
           "                    [--session-memory MB] [--total-memory MB] [--fault KIND[=VALUE]]...\n"
           "                    [--tls-cert FILE --tls-key FILE [--encryption off|on|required]]\n"
           "                    [--keytab FILE] [--kerberos-service NAME] [--kerberos-domain NAME]\n"
           "                    [--windows-login DOMAIN\\user]... [--rollback-ms-per-row MS]\n"
           "faults: close-after-rows=N, delay-ms=N, refuse-login, error-on=TEXT, messages=N[:TEXT]\n"
           "a scenario NAME without a folder is also looked for, as NAME or NAME.json, in\n"
           "../share/tarnwick-sim/scenarios beside the program's own folder\n";
}

Options parseOptions(const std::vector<std::string> &args)
{
    Options o;
    std::string encryption;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string value;
        bool inlineValue = false;
        if (arg.rfind("--", 0) == 0) {
            const auto eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                inlineValue = true;
            }
        }
        if (arg == "--help" || arg == "-h") {
            o.help = true;
            continue;
        }
        const Take take = [&]() -> std::string {
            if (inlineValue)
                return value;
            if (i + 1 >= args.size())
                throw UsageError(arg + ": missing value");
            return args[++i];
        };
        if (engineOption(arg, take, o.engine) || kerberosOption(arg, take, o))
            continue;
        if (arg == "--listen") {
            o.listen = take();
            if (!isLoopbackAddress(o.listen))
                throw UsageError("--listen: '" + o.listen
                                 + "' is not a loopback address; the simulator listens on 127.0.0.0/8 or ::1 only");
        } else if (arg == "--port") {
            o.port = uint16_t(number(arg, take(), 0, 65535));
        } else if (arg == "--browser-port") {
            o.browserPort = uint16_t(number(arg, take(), 0, 65535));
        } else if (arg == "--instance") {
            o.instance = take();
            if (o.instance.empty() || o.instance.size() > 32)
                throw UsageError("--instance: expected a name of 1 to 32 characters");
        } else if (arg == "--login-timeout") {
            o.limits.loginTimeout = std::chrono::seconds(number(arg, take(), 1, 86400));
        } else if (arg == "--max-connections") {
            o.limits.maxConnections = size_t(number(arg, take(), 1, 32767));
        } else if (arg == "--max-handshakes") {
            o.limits.maxHandshakes = size_t(number(arg, take(), 1, 1 << 20));
        } else if (arg == "--session-memory") {
            o.limits.sessionBytes = size_t(number(arg, take(), 1, 1 << 20)) << 20;
        } else if (arg == "--total-memory") {
            o.limits.totalBytes = size_t(number(arg, take(), 1, 1 << 20)) << 20;
        } else if (arg == "--fault") {
            parseFault(take(), o);
        } else if (arg == "--tls-cert") {
            o.tlsCertificate = take();
        } else if (arg == "--tls-key") {
            o.tlsKey = take();
        } else if (arg == "--encryption") {
            encryption = take();
            if (encryption != "off" && encryption != "on" && encryption != "required")
                throw UsageError("--encryption: expected off, on or required, got '" + encryption + "'");
        } else {
            throw UsageError("unknown argument '" + args[i] + "'");
        }
    }
    applyEncryption(encryption, o);
    return o;
}

} // namespace sim::net
