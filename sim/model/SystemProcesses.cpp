#include "sim/model/SystemProcesses.h"

#include "sim/values/DateTime.h"

namespace sim {

namespace {

struct Background
{
    const char16_t *cmd;
    const char16_t *status;
    const char16_t *lastwaittype;
    int dbid;
};

Process background(int spid, const Background &b, DateTimeValue started)
{
    Process p;
    p.origin = Process::Origin::System;
    p.spid = spid;
    p.status = b.status;
    p.cmd = b.cmd;
    p.lastwaittype = b.lastwaittype;
    p.dbid = b.dbid;
    p.uid = 0;
    p.loginame = u"sa";
    p.sid = {0x01};
    p.loginTime = started;
    p.lastBatch = started;
    p.memusage = spid == 1 ? 0 : 2;
    p.cpu = spid * 7 % 40;
    p.kpid = static_cast<int>(1000 + spid * 36);
    return p;
}

} // namespace

std::vector<Process> systemProcesses(const Profile &profile, DateTimeValue started, const std::set<int> &taken)
{
    std::vector<Process> out;
    if (!profile.systemSessionsAbove50) {
        static const Background sql2000[] = {
            {u"LAZY WRITER", u"background", u"LAZYWRITER_SLEEP", 0},
            {u"LOG WRITER", u"background", u"LOGMGR_QUEUE", 0},
            {u"LOCK MONITOR", u"background", u"REQUEST_FOR_DEADLOCK_SEARCH", 0},
            {u"SIGNAL HANDLER", u"background", u"MISCELLANEOUS", 1},
            {u"TASK MANAGER", u"sleeping", u"MISCELLANEOUS", 1},
            {u"TASK MANAGER", u"sleeping", u"MISCELLANEOUS", 1},
            {u"CHECKPOINT SLEEP", u"background", u"CHECKPOINT_QUEUE", 1},
            {u"TASK MANAGER", u"sleeping", u"MISCELLANEOUS", 1},
            {u"TASK MANAGER", u"sleeping", u"MISCELLANEOUS", 1},
            {u"TASK MANAGER", u"sleeping", u"MISCELLANEOUS", 1},
            {u"TASK MANAGER", u"sleeping", u"MISCELLANEOUS", 1},
            {u"TASK MANAGER", u"sleeping", u"MISCELLANEOUS", 1},
        };
        int spid = 1;
        for (const Background &b : sql2000)
            out.push_back(background(spid++, b, started));
        return out;
    }
    static const Background sql2019[] = {
        {u"XTP_CKPT_AGENT", u"background", u"XTP_HOST_WAIT", 1},
        {u"LOG WRITER", u"background", u"LOGMGR_QUEUE", 0},
        {u"RECOVERY WRITER", u"background", u"DIRTY_PAGE_POLL", 0},
        {u"LAZY WRITER", u"background", u"LAZYWRITER_SLEEP", 0},
        {u"SIGNAL HANDLER", u"background", u"KSOURCE_WAKEUP", 0},
        {u"LOCK MONITOR", u"background", u"REQUEST_FOR_DEADLOCK_SEARCH", 0},
        {u"XE TIMER", u"background", u"XE_TIMER_EVENT", 0},
        {u"XE DISPATCHER", u"background", u"XE_DISPATCHER_WAIT", 0},
        {u"TASK MANAGER", u"background", u"ONDEMAND_TASK_QUEUE", 0},
        {u"CHECKPOINT", u"background", u"CHECKPOINT_QUEUE", 1},
        {u"RESOURCE MONITOR", u"background", u"SOS_WORK_DISPATCHER", 0},
        {u"BRKR TASK", u"background", u"BROKER_TRANSMITTER", 1},
        {u"GHOST CLEANUP", u"background", u"SLEEP_TASK", 1},
        {u"SYSTEM_HEALTH_MONITOR", u"background", u"SP_SERVER_DIAGNOSTICS_SLEEP", 1},
        {u"UNKNOWN TOKEN", u"background", u"HADR_FILESTREAM_IOMGR_IOCOMPLETION", 1},
        {u"TASK MANAGER", u"sleeping", u"MISCELLANEOUS", 1},
        {u"TASK MANAGER", u"sleeping", u"MISCELLANEOUS", 1},
        {u"TASK MANAGER", u"sleeping", u"MISCELLANEOUS", 1},
    };
    int spid = 1;
    for (const Background &b : sql2019)
        out.push_back(background(spid++, b, started));
    // Later servers start more background tasks than fit below 51.
    static const Background above50[] = {
        {u"BRKR EVENT HNDLR", u"background", u"BROKER_EVENTHANDLER", 1},
        {u"PARALLEL REDO TASK", u"background", u"PARALLEL_REDO_WORKER_WAIT_WORK", 1},
    };
    int candidate = 51;
    for (const Background &b : above50) {
        while (taken.count(candidate))
            ++candidate;
        out.push_back(background(candidate++, b, started));
    }
    return out;
}

} // namespace sim
