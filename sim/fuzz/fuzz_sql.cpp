// Statements of arbitrary text through the simulated database: the lexer, the parser, the
// expression compiler and the evaluator. Only the server's own errors may come out, and no
// statement, however deep, may take the stack: the nesting limit answers it with 191.

#include "sim/engine/Engine.h"
#include "sim/engine/EngineConfig.h"
#include "sim/text/Text.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

struct Server
{
    std::unique_ptr<sim::Engine> engine;
    int32_t spid = 0;
};

Server &server()
{
    static Server s = [] {
        sim::EngineConfig config;
        config.logins.emplace_back("sa", "pw");
        Server made;
        made.engine = sim::makeEngine(config);
        sim::LoginInfo login;
        login.userName = u"sa";
        login.password = u"pw";
        const sim::LoginResult r = made.engine->login(login);
        if (!r.ok)
            std::abort();
        made.spid = r.spid;
        return made;
    }();
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Server &s = server();
    const std::u16string sql = sim::toUtf16(std::string(reinterpret_cast<const char *>(data), size));
    bool answered = false;
    s.engine->executeBatch(s.spid, sql, [&answered](sim::BatchOutcome) { answered = true; });
    // A batch that waits (for a delay; a lone session never waits for a lock) ends on cancel.
    if (!answered)
        s.engine->cancel(s.spid);
    return 0;
}
