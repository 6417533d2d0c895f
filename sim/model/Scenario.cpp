#include "sim/model/Scenario.h"

#include "sim/values/DateTime.h"
#include "sim/text/Text.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

namespace sim {

namespace {

using nlohmann::json;

// A batch a client sent may be long; the server keeps what it needs of it.
constexpr size_t kMaxInputBuffer = 65536;

class ScenarioReader
{
public:
    ScenarioReader(std::string source, DateTimeValue started) : m_source(std::move(source)), m_started(started) {}

    Scenario read(const json &root)
    {
        if (!root.is_object())
            fail("", "the top level must be an object");
        for (const auto &[key, value] : root.items()) {
            if (key == "logins")
                readLogins(value);
            else if (key == "windowsLogins")
                readWindowsLogins(value);
            else if (key == "processes")
                readProcesses(value);
            else if (key == "objects")
                readObjects(value);
            else if (key == "databases")
                readDatabases(value);
            else if (key != "description" && key != "comment")
                fail(key, "unknown key");
        }
        return std::move(m_scenario);
    }

private:
    std::string m_source;
    DateTimeValue m_started;
    Scenario m_scenario;
    std::set<std::pair<int, int>> m_seen;

    [[noreturn]] void fail(const std::string &where, const std::string &what) const
    {
        throw std::runtime_error("scenario " + m_source + ": " + (where.empty() ? "" : where + ": ") + what);
    }

    void readLogins(const json &logins)
    {
        if (!logins.is_array())
            fail("logins", "must be an array of {\"name\", \"password\"}");
        for (size_t i = 0; i < logins.size(); ++i) {
            const std::string where = "logins[" + std::to_string(i) + "]";
            const json &l = logins[i];
            if (!l.is_object() || !l.contains("name") || !l.contains("password") || !l["name"].is_string()
                || !l["password"].is_string())
                fail(where, "must be {\"name\": text, \"password\": text}");
            bool viewServerState = true;
            for (const auto &[key, value] : l.items()) {
                if (key == "viewServerState") {
                    if (!value.is_boolean())
                        fail(where + "." + key, "must be true or false");
                    viewServerState = value.get<bool>();
                } else if (key != "name" && key != "password") {
                    fail(where + "." + key, "unknown key");
                }
            }
            if (l["name"].get<std::string>().empty())
                fail(where + ".name", "must not be empty");
            m_scenario.logins.emplace_back(l["name"].get<std::string>(), l["password"].get<std::string>());
            if (!viewServerState)
                m_scenario.withoutViewServerState.push_back(l["name"].get<std::string>());
        }
    }

    void readObjects(const json &objects)
    {
        if (!objects.is_array())
            fail("objects", "must be an array of {\"dbid\", \"id\", \"name\"}");
        for (size_t i = 0; i < objects.size(); ++i) {
            const std::string where = "objects[" + std::to_string(i) + "]";
            const json &o = objects[i];
            if (!o.is_object() || !o.contains("dbid") || !o.contains("id") || !o.contains("name"))
                fail(where, "must be {\"dbid\": number, \"id\": number, \"name\": text}");
            NamedObject n;
            for (const auto &[key, value] : o.items()) {
                const std::string kw = where + "." + key;
                if (key == "dbid")
                    n.dbid = static_cast<int>(integer(value, kw, 1, 32767));
                else if (key == "id")
                    n.id = static_cast<int32_t>(integer(value, kw, INT32_MIN, INT32_MAX));
                else if (key == "name")
                    n.name = text(value, kw, 128);
                else if (key == "owner")
                    n.owner = text(value, kw, 128);
                else if (key == "indexes")
                    n.indexes = readIndexes(value, kw);
                else
                    fail(kw, "unknown key");
            }
            if (n.name.empty() || n.owner.empty())
                fail(where, "needs a name and an owner that are not empty");
            m_scenario.objects.push_back(n);
        }
    }

    std::vector<IndexEntry> readIndexes(const json &indexes, const std::string &where) const
    {
        if (!indexes.is_array())
            fail(where, "must be an array of {\"id\", \"name\", \"pages\", \"hobt\"}");
        std::vector<IndexEntry> out;
        for (size_t i = 0; i < indexes.size(); ++i) {
            const std::string at = where + "[" + std::to_string(i) + "]";
            if (!indexes[i].is_object() || !indexes[i].contains("id"))
                fail(at, "must be {\"id\": number, ...}");
            IndexEntry e;
            for (const auto &[key, value] : indexes[i].items()) {
                const std::string kw = at + "." + key;
                if (key == "id")
                    e.indexId = static_cast<int>(integer(value, kw, 0, 1000));
                else if (key == "name")
                    e.name = text(value, kw, 128);
                else if (key == "hobt")
                    e.hobtId = integer(value, kw, 1, INT64_MAX);
                else if (key == "pages" && value.is_array() && value.size() <= 10000) {
                    for (size_t p = 0; p < value.size(); ++p)
                        e.pages.push_back(static_cast<int32_t>(integer(value[p], kw + "[" + std::to_string(p) + "]", 0, INT32_MAX)));
                } else
                    fail(kw, key == "pages" ? "must be an array of at most 10000 page numbers" : "unknown key");
            }
            out.push_back(std::move(e));
        }
        return out;
    }

    // Databases beside master, tempdb, model, msdb and pubs: {"dbid": 7, "name": "Sales"}, and
    // "state": "offline" for one that is listed but cannot be read.
    void readDatabases(const json &databases)
    {
        if (!databases.is_array())
            fail("databases", "must be an array of {\"dbid\", \"name\"}");
        for (size_t i = 0; i < databases.size(); ++i) {
            const std::string where = "databases[" + std::to_string(i) + "]";
            const json &d = databases[i];
            if (!d.is_object() || !d.contains("dbid") || !d.contains("name"))
                fail(where, "must be {\"dbid\": number, \"name\": text}");
            Database db;
            for (const auto &[key, value] : d.items()) {
                const std::string kw = where + "." + key;
                if (key == "dbid")
                    db.dbid = static_cast<int>(integer(value, kw, 6, 32767));
                else if (key == "name")
                    db.name = text(value, kw, 128);
                else if (key == "state" && value.is_string() && (value == "online" || value == "offline"))
                    db.offline = value == "offline";
                else
                    fail(kw, key == "state" ? "must be \"online\" or \"offline\"" : "unknown key");
            }
            if (db.name.empty())
                fail(where + ".name", "must not be empty");
            m_scenario.databases.push_back(std::move(db));
        }
    }

    InputBuffer inputBuffer(const json &v, const std::string &where) const
    {
        InputBuffer b;
        if (v.is_string()) {
            b.eventType = u"Language Event";
            b.eventInfo = text(v, where, kMaxInputBuffer);
            return b;
        }
        if (!v.is_object())
            fail(where, "must be a text or {\"eventType\", \"parameters\", \"eventInfo\"}");
        for (const auto &[key, value] : v.items()) {
            const std::string kw = where + "." + key;
            if (key == "eventType") {
                b.eventType = text(value, kw, 30);
                if (b.eventType != u"Language Event" && b.eventType != u"RPC Event" && b.eventType != u"No Event")
                    fail(kw, "must be \"Language Event\", \"RPC Event\" or \"No Event\"");
            } else if (key == "parameters") {
                b.parameters = static_cast<int>(integer(value, kw, 0, 2100));
            } else if (key == "eventInfo") {
                b.eventInfo = text(value, kw, kMaxInputBuffer);
            } else {
                fail(kw, "unknown key");
            }
        }
        return b;
    }

    void readWindowsLogins(const json &logins)
    {
        if (!logins.is_array())
            fail("windowsLogins", "must be an array of \"DOMAIN\\\\user\" texts");
        for (size_t i = 0; i < logins.size(); ++i) {
            const std::string where = "windowsLogins[" + std::to_string(i) + "]";
            if (!logins[i].is_string())
                fail(where, "must be a text \"DOMAIN\\\\user\"");
            const std::string login = logins[i].get<std::string>();
            const auto slash = login.find('\\');
            if (slash == std::string::npos || slash == 0 || slash + 1 == login.size()
                || login.find('\\', slash + 1) != std::string::npos)
                fail(where, "must be DOMAIN\\user, got '" + login + "'");
            m_scenario.windowsLogins.push_back(login);
        }
    }

    void readProcesses(const json &processes)
    {
        if (!processes.is_array())
            fail("processes", "must be an array");
        for (size_t i = 0; i < processes.size(); ++i) {
            const std::string where = "processes[" + std::to_string(i) + "]";
            const json &entry = processes[i];
            if (!entry.is_object())
                fail(where, "must be an object");
            Process p = defaults();
            apply(p, entry, where, true);
            if (!entry.contains("spid"))
                fail(where, "needs a spid");
            add(p, where);
            if (entry.contains("contexts")) {
                const json &contexts = entry["contexts"];
                if (!contexts.is_array())
                    fail(where + ".contexts", "must be an array");
                for (size_t k = 0; k < contexts.size(); ++k) {
                    const std::string cw = where + ".contexts[" + std::to_string(k) + "]";
                    if (!contexts[k].is_object())
                        fail(cw, "must be an object");
                    Process c = p;
                    apply(c, contexts[k], cw, false);
                    if (!contexts[k].contains("ecid"))
                        fail(cw, "needs an ecid");
                    add(c, cw);
                }
            }
            if (entry.contains("locks"))
                readLocks(p.spid, entry["locks"], where + ".locks");
        }
    }

    void add(const Process &p, const std::string &where)
    {
        if (!m_seen.insert({p.spid, p.ecid}).second)
            fail(where, "spid " + std::to_string(p.spid) + " ecid " + std::to_string(p.ecid) + " is listed twice");
        m_scenario.processes.push_back(p);
    }

    void readLocks(int spid, const json &locks, const std::string &where)
    {
        if (!locks.is_array())
            fail(where, "must be an array");
        for (size_t i = 0; i < locks.size(); ++i) {
            const std::string lw = where + "[" + std::to_string(i) + "]";
            const json &l = locks[i];
            if (!l.is_object())
                fail(lw, "must be an object");
            HeldLock h;
            h.spid = spid;
            h.dbid = 1;
            for (const auto &[key, value] : l.items()) {
                const std::string kw = lw + "." + key;
                if (key == "dbid")
                    h.dbid = static_cast<int>(integer(value, kw, 0, 32767));
                else if (key == "id")
                    h.objectId = static_cast<int32_t>(integer(value, kw, INT32_MIN, INT32_MAX));
                else if (key == "page")
                    h.page = static_cast<int32_t>(integer(value, kw, INT32_MIN, INT32_MAX));
                else if (key == "type") {
                    int type = static_cast<int>(integer(value, kw, 1, 256 + 12));
                    if (type > 256) {
                        type -= 256;
                        h.markedBlocking = true;
                    }
                    if (type > 12 || type == 10)
                        fail(kw, "must be a syslocks type (1-9, 11, 12; +256 for a blocking lock)");
                    h.type = type;
                } else if (key == "blocking") {
                    if (!value.is_boolean())
                        fail(kw, "must be true or false");
                    h.markedBlocking = value.get<bool>();
                } else {
                    fail(kw, "unknown key");
                }
            }
            if (!l.contains("type"))
                fail(lw, "needs a type");
            m_scenario.locks.push_back(h);
        }
    }

    Process defaults() const
    {
        Process p;
        p.origin = Process::Origin::Synthetic;
        p.status = u"sleeping";
        p.cmd = u"AWAITING COMMAND";
        p.lastwaittype = u"MISCELLANEOUS";
        p.dbid = 1;
        p.uid = 1;
        p.memusage = 2;
        p.loginame = u"sa";
        p.sid = {0x01};
        p.netLibrary = u"TCP/IP";
        p.loginTime = addMilliseconds(m_started, -3600 * 1000);
        p.lastBatch = addMilliseconds(m_started, -60 * 1000);
        return p;
    }

    int64_t integer(const json &v, const std::string &where, int64_t min, int64_t max) const
    {
        if (!v.is_number_integer())
            fail(where, "must be a whole number");
        const int64_t n = v.get<int64_t>();
        if (n < min || n > max)
            fail(where, "must be between " + std::to_string(min) + " and " + std::to_string(max));
        return n;
    }

    std::u16string text(const json &v, const std::string &where, size_t width) const
    {
        if (!v.is_string())
            fail(where, "must be a text");
        std::u16string s = toUtf16(v.get<std::string>());
        if (s.size() > width)
            fail(where, "is longer than " + std::to_string(width) + " characters");
        return s;
    }

    std::vector<uint8_t> bytes(const json &v, const std::string &where, size_t width) const
    {
        if (v.is_number_integer()) {
            const int64_t n = integer(v, where, 0, 0xFFFF);
            return {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n & 0xFF)};
        }
        if (!v.is_string())
            fail(where, "must be a hex text such as \"0x0005\"");
        std::string s = v.get<std::string>();
        if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
            s = s.substr(2);
        if (s.size() % 2 != 0 || s.size() / 2 > width)
            fail(where, "must be an even number of hex digits, at most " + std::to_string(width) + " bytes");
        std::vector<uint8_t> out;
        for (size_t i = 0; i < s.size(); i += 2) {
            const std::string pair = s.substr(i, 2);
            if (pair.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                fail(where, "must be hex digits");
            out.push_back(static_cast<uint8_t>(std::stoi(pair, nullptr, 16)));
        }
        return out;
    }

    DateTimeValue time(const json &v, const std::string &where) const
    {
        if (v.is_number_integer())
            return addMilliseconds(m_started, v.get<int64_t>() * 1000);
        if (v.is_string()) {
            if (auto t = parseDateTime(toUtf16(v.get<std::string>())))
                return *t;
        }
        fail(where, "must be \"YYYY-MM-DD hh:mm:ss[.mmm]\" or seconds relative to the start (negative: earlier)");
    }

    // The keys that say how the process behaves rather than what a column shows; false for any other.
    bool applyBehaviour(Process &p, const std::string &key, const json &value, const std::string &kw, bool topLevel) const
    {
        static const std::set<std::string> processOnly = {"survivesKill", "inputBuffer", "rollbackSeconds",
                                                          "ignoresKill", "contexts", "locks"};
        if (!processOnly.count(key) && key != "extendedProcedure")
            return false;
        if (!topLevel && key != "extendedProcedure")
            fail(kw, "belongs to the process, not to a context");
        if (key == "survivesKill") {
            if (value.is_boolean())
                p.killsToSurvive = value.get<bool>() ? -1 : 0;
            else
                p.killsToSurvive = static_cast<int>(integer(value, kw, 0, 1000000));
        } else if (key == "inputBuffer") {
            p.inputBuffer = inputBuffer(value, kw);
        } else if (key == "extendedProcedure" || key == "ignoresKill") {
            if (!value.is_boolean())
                fail(kw, "must be true or false");
            (key == "ignoresKill" ? p.ignoresKill : p.inExtendedProcedure) = value.get<bool>();
        } else if (key == "rollbackSeconds") {
            if (!value.is_number() || !(value.get<double>() >= 0) || value.get<double>() > 86400)
                fail(kw, "must be a number of seconds from 0 to 86400");
            p.rollbackMs = static_cast<int64_t>(value.get<double>() * 1000 + 0.5);
        }
        return true;
    }

    void apply(Process &p, const json &entry, const std::string &where, bool topLevel) const
    {
        bool waitGiven = false;
        for (const auto &[key, value] : entry.items()) {
            const std::string kw = where + "." + key;
            if (applyBehaviour(p, key, value, kw, topLevel))
                continue;
            if (key == "spid") {
                if (!topLevel)
                    fail(kw, "belongs to the process, not to a context");
                p.spid = static_cast<int>(integer(value, kw, 1, 32767));
            } else if (key == "ecid") {
                p.ecid = static_cast<int>(integer(value, kw, 0, 32767));
                if (!topLevel && p.ecid == 0)
                    fail(kw, "of a further context must be above 0");
            } else if (key == "kpid") {
                p.kpid = static_cast<int>(integer(value, kw, -32768, 32767));
            } else if (key == "blocked") {
                p.blocked = static_cast<int>(integer(value, kw, -32768, 32767));
            } else if (key == "waittype") {
                p.waittype = bytes(value, kw, 2);
                if (p.waittype.size() != 2)
                    fail(kw, "must be two bytes such as \"0x0005\"");
                waitGiven = true;
            } else if (key == "waittime") {
                p.waittime = integer(value, kw, 0, INT32_MAX);
            } else if (key == "lastwaittype") {
                p.lastwaittype = text(value, kw, 32);
                waitGiven = true;
            } else if (key == "waitresource") {
                p.waitresource = text(value, kw, 256);
            } else if (key == "dbid") {
                p.dbid = static_cast<int>(integer(value, kw, 0, 32767));
            } else if (key == "uid") {
                p.uid = static_cast<int>(integer(value, kw, -32768, 32767));
            } else if (key == "cpu") {
                p.cpu = integer(value, kw, 0, INT32_MAX);
            } else if (key == "physical_io") {
                p.physicalIo = integer(value, kw, 0, INT64_MAX);
            } else if (key == "memusage") {
                p.memusage = integer(value, kw, INT32_MIN, INT32_MAX);
            } else if (key == "login_time") {
                p.loginTime = time(value, kw);
            } else if (key == "last_batch") {
                p.lastBatch = time(value, kw);
            } else if (key == "open_tran") {
                p.openTran = static_cast<int>(integer(value, kw, 0, 32767));
            } else if (key == "status") {
                p.status = text(value, kw, 30);
            } else if (key == "sid") {
                p.sid = bytes(value, kw, 86);
            } else if (key == "hostname") {
                p.hostname = text(value, kw, 128);
            } else if (key == "program_name") {
                p.programName = text(value, kw, 128);
            } else if (key == "hostprocess") {
                p.hostprocess = text(value, kw, 10);
            } else if (key == "cmd") {
                p.cmd = text(value, kw, 16);
            } else if (key == "nt_domain") {
                p.ntDomain = text(value, kw, 128);
            } else if (key == "nt_username") {
                p.ntUsername = text(value, kw, 128);
            } else if (key == "net_address") {
                p.netAddress = text(value, kw, 12);
            } else if (key == "net_library") {
                p.netLibrary = text(value, kw, 12);
            } else if (key == "loginame") {
                p.loginame = text(value, kw, 128);
            } else {
                fail(kw, "unknown key");
            }
        }
        // A blocked process waits for a lock unless the scenario says what it waits for.
        if (topLevel && p.blocked > 0 && !waitGiven) {
            p.waittype = {0x00, 0x05};
            p.lastwaittype = u"LCK_M_X";
        }
    }
};

} // namespace

Scenario parseScenario(const std::string &text, const std::string &source, DateTimeValue started)
{
    json root;
    try {
        root = json::parse(text);
    } catch (const json::parse_error &e) {
        std::string what = e.what();
        const auto at = what.find("parse error");
        throw std::runtime_error("scenario " + source + ": not valid JSON: " + (at == std::string::npos ? what : what.substr(at)));
    }
    return ScenarioReader(source, started).read(root);
}

Scenario loadScenario(const std::string &path, DateTimeValue started)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("scenario " + path + ": cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    return parseScenario(text.str(), path, started);
}

} // namespace sim
