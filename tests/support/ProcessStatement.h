#pragma once

// The program's process statement, typed here from the list of its lines, character for character,
// so that tests and benchmarks compare what reaches the server with the text and not with the
// program's own copy of it.

namespace testsupport {

inline constexpr char kProcessStatementText[] =
    "Select * from \r\n"
    "(Select sp.spid,sp.kpid,Count(sl.spid) as block_count,sp.blocked,sp.waittype,sp.waittime,sp.lastwaittype,\r\n"
    "sp.waitresource,sp.dbid,sp.uid,sp.cpu,Coalesce (sp.physical_io,0) as physical_io,sp.[memusage],\r\n"
    "sp.login_time,sp.last_batch,sp.ecid,sp.open_tran,sp.status,sp.sid,\r\n"
    "sp.hostname,sp.program_name,sp.hostprocess,sp.cmd,sp.nt_domain,\r\n"
    "sp.nt_username,sp.net_address,sp.net_library,sp.loginame, 0 as suid,\r\n"
    "(Select DB_Name(sp.dbid)) as DBName\r\n"
    "\r\n"
    "from\r\n"
    "  sysprocesses sp left join syslocks sl on (sp.spid=sl.spid)\r\n"
    "\t\r\n"
    "group by sp.spid,sp.kpid,sp.blocked,sp.waittype,sp.waittime,sp.lastwaittype,\r\n"
    "sp.waitresource,sp.dbid,sp.uid,sp.cpu,sp.physical_io,sp.[memusage],sp.login_time,\r\n"
    "sp.last_batch,sp.ecid,sp.open_tran,sp.status,sp.sid,sp.hostname,sp.program_name,\r\n"
    "sp.hostprocess,sp.cmd,sp.nt_domain,sp.nt_username,sp.net_address,sp.net_library,\r\n"
    "sp.loginame) a";

} // namespace testsupport
