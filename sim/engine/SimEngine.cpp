#include "sim/engine/SimEngine.h"

#include "sim/values/DateTime.h"
#include "sim/sql/Messages.h"
#include "sim/sql/SqlError.h"
#include "sim/sql/SqlParser.h"
#include "sim/text/Text.h"
#include "sim/model/Generator.h"
#include "sim/model/Scenario.h"
#include "sim/model/SystemProcesses.h"
#include "sim/model/VersionTexts.h"

#include <stdexcept>

namespace sim {

namespace {

// A login's sid: a stable 16 bytes made from its name, as a SQL Server login carries one.
std::vector<uint8_t> sidFor(const std::u16string &name)
{
    std::vector<uint8_t> sid(16);
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < sid.size(); ++i) {
        for (char16_t c : name) {
            h ^= foldCase(c) + i;
            h *= 1099511628211ull;
        }
        sid[i] = static_cast<uint8_t>(h >> 24);
    }
    return sid;
}

} // namespace

std::unique_ptr<Engine> makeEngine(const EngineConfig &config)
{
    return std::make_unique<SimEngine>(config);
}

SimEngine::SimEngine(const EngineConfig &config)
    : m_procedures(m_state), m_executor(m_state, *this, m_procedures, m_parsed), m_log(config.statementLog), m_config(config),
      m_logins(config.logins),
      m_alive(std::make_shared<bool>(true))
{
    if (config.generate < 0 || config.generate > ProcessTable::kMaxSpid)
        throw std::runtime_error("--generate takes 0 to 32767 processes");
    m_state.profile = profileByName(config.profile);
    m_parsed.setGeneration(m_state.profile.versionMajor);
    m_state.versionText = config.versionText.empty() ? m_state.profile.versionText : decodeVersionText(config.versionText);
    m_state.catalog = Catalog::standard();
    m_state.started = DateTimeValue::now();

    Scenario scenario;
    if (!config.scenarioFile.empty())
        scenario = loadScenario(config.scenarioFile, m_state.started);
    std::set<int> taken;
    for (const Process &p : scenario.processes)
        taken.insert(p.spid);
    const DateTimeValue boot = addMilliseconds(m_state.started, -26LL * 3600 * 1000);
    for (const Process &p : systemProcesses(m_state.profile, boot, taken)) {
        if (taken.count(p.spid))
            throw std::runtime_error("scenario " + config.scenarioFile + ": spid " + std::to_string(p.spid)
                                     + " belongs to a system process of the server");
        m_state.processes.add(p);
    }
    for (const Process &p : scenario.processes)
        m_state.processes.add(p);
    for (const HeldLock &h : scenario.locks)
        m_state.locks.addHeld(h);
    m_logins.insert(m_logins.end(), scenario.logins.begin(), scenario.logins.end());
    m_windowsLogins = config.windowsLogins;
    m_windowsLogins.insert(m_windowsLogins.end(), scenario.windowsLogins.begin(), scenario.windowsLogins.end());
    m_withoutViewServerState = scenario.withoutViewServerState;
    for (const Database &d : scenario.databases) {
        if (!m_state.catalog.addDatabase(d.dbid, d.name, d.offline))
            throw std::runtime_error("scenario " + config.scenarioFile + ": database " + std::to_string(d.dbid)
                                     + " or its name is taken already");
    }
    for (const NamedObject &o : scenario.objects)
        m_state.catalog.addObject(o);

    if (config.generate > 0) {
        std::set<int> used;
        for (const auto &[spid, rows] : m_state.processes.all())
            used.insert(spid);
        Scenario generated = generateProcesses(config.generate, used, m_state.started);
        for (const Process &p : generated.processes)
            m_state.processes.add(p);
        for (const HeldLock &h : generated.locks)
            m_state.locks.addHeld(h);
    }
}

SimEngine::~SimEngine()
{
    m_alive.reset();
}

bool SimEngine::knownLogin(const LoginInfo &info) const
{
    if (info.windowsLogin) {
        for (const std::string &name : m_windowsLogins) {
            if (equalsNoCase(toUtf16(name), info.userName))
                return true;
        }
        return false;
    }
    for (const auto &[name, password] : m_logins) {
        if (equalsNoCase(toUtf16(name), info.userName) && toUtf16(password) == info.password)
            return true;
    }
    return false;
}

LoginResult SimEngine::login(const LoginInfo &info)
{
    LoginResult result;
    if (m_config.refuseLogins || !knownLogin(info)) {
        result.error = msg::loginFailed(info.userName);
        return result;
    }
    int dbid = 1;
    if (!info.database.empty()) {
        const Database *d = m_state.catalog.database(std::u16string_view(info.database));
        if (!d) {
            result.error = msg::cannotOpenDatabase(info.database);
            return result;
        }
        dbid = d->dbid;
    }
    const int spid = m_state.processes.freeUserSpid(m_reservedSpids);
    if (spid == 0) {
        result.error = msg::error(17809, 20, 1,
                                  u"Could not connect because the maximum number of '32767' user connections has already been reached. "
                                  u"The system administrator can use sp_configure to increase the maximum value. The connection has been closed.");
        return result;
    }
    openSession(info, spid, dbid);

    const std::u16string dbName = m_state.catalog.database(dbid)->name;
    result.ok = true;
    result.spid = spid;
    result.envChanges.push_back(EnvChange{EnvChange::Database, dbName, u"master", {}, {}});
    result.envChanges.push_back(EnvChange{EnvChange::Language, u"us_english", u"", {}, {}});
    result.infos.push_back(msg::databaseChanged(dbName, 2));
    result.infos.push_back(msg::languageChanged());
    return result;
}

// The session of a login that was let in, and its row in the process table.
void SimEngine::openSession(const LoginInfo &info, int spid, int dbid)
{
    auto session = std::make_unique<Session>();
    session->spid = spid;
    session->login = info;
    session->dbid = dbid;
    for (const std::string &name : m_withoutViewServerState) {
        if (equalsNoCase(toUtf16(name), info.userName))
            session->viewServerState = false;
    }

    const DateTimeValue now = DateTimeValue::now();
    Process p;
    p.origin = Process::Origin::Connection;
    p.spid = spid;
    p.status = u"sleeping";
    p.cmd = u"AWAITING COMMAND";
    p.lastwaittype = u"MISCELLANEOUS";
    p.dbid = dbid;
    p.uid = 1;
    p.memusage = 2;
    p.loginTime = now;
    p.lastBatch = now;
    p.sid = sidFor(info.userName);
    p.hostname = info.hostName.substr(0, 128);
    p.programName = info.appName.substr(0, 128);
    p.hostprocess = numberText(info.clientPid).substr(0, static_cast<size_t>(m_state.profile.hostprocessLength));
    p.netAddress = toUtf16(info.netAddress).substr(0, 12);
    p.netLibrary = info.netLibrary.substr(0, 12);
    p.loginame = info.userName.substr(0, 128);
    if (info.windowsLogin) {
        p.ntDomain = info.ntDomain.substr(0, 128);
        p.ntUsername = info.ntUserName.substr(0, 128);
    }
    m_state.processes.add(p);
    m_state.sessions[spid] = std::move(session);
}

void SimEngine::logout(int32_t spid)
{
    m_reservedSpids.erase(spid);
    if (m_state.session(spid))
        endSession(spid);
    drainDeferred();
}

void SimEngine::endSession(int spid)
{
    Session *s = m_state.session(spid);
    if (!s)
        return;
    rollbackTransaction(m_state, *s);
    m_state.processes.remove(spid);
    m_state.processes.releaseWaitsOn(spid);
    m_state.sessions.erase(spid);
    locksReleased();
}

void SimEngine::cancel(int32_t spid)
{
    Session *s = m_state.session(spid);
    if (!s || !s->running || s->running->wait == RunningBatch::None)
        return;
    m_state.locks.dropRequest(spid);
    endWait(*s);
    s->running->outcome.cancelled = true;
    finishBatch(*s);
    drainDeferred();
}

void SimEngine::killConnection(int spid)
{
    Session *v = m_state.session(spid);
    if (!v || rollBackConnection(spid))
        return;
    rollbackTransaction(m_state, *v);
    // The killed connection's own batch gets no answer: the server closes the connection.
    v->running.reset();
    m_state.processes.remove(spid);
    m_state.processes.releaseWaitsOn(spid);
    m_state.sessions.erase(spid);
    m_reservedSpids.insert(spid);
    locksReleased();
    if (m_killHandler) {
        KillHandler handler = m_killHandler;
        post(std::chrono::milliseconds(0), [handler, spid]() { handler(spid); });
    }
}

void SimEngine::locksReleased()
{
    for (int granted : m_state.locks.grantWaiting()) {
        Session *s = m_state.session(granted);
        if (!s || !s->running)
            continue;
        const uint64_t id = s->running->id;
        post(std::chrono::milliseconds(0), [this, granted, id]() { continueBatch(granted, id); });
    }
}

void SimEngine::post(std::chrono::milliseconds delay, std::function<void()> work)
{
    std::weak_ptr<bool> alive = m_alive;
    auto guarded = [alive, work = std::move(work)]() {
        if (alive.lock())
            work();
    };
    if (m_post)
        m_post(delay, std::move(guarded));
    else
        m_deferred.push_back(std::move(guarded));
}

void SimEngine::drainDeferred()
{
    if (m_draining)
        return;
    m_draining = true;
    // Each piece of work ends a wait or a batch; a batch's statements are finite, so this ends.
    while (!m_deferred.empty()) {
        auto work = std::move(m_deferred.front());
        m_deferred.pop_front();
        work();
    }
    m_draining = false;
}

} // namespace sim
