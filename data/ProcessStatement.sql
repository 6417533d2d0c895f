Select * from 
(Select sp.spid,sp.kpid,Count(sl.spid) as block_count,sp.blocked,sp.waittype,sp.waittime,sp.lastwaittype,
sp.waitresource,sp.dbid,sp.uid,sp.cpu,Coalesce (sp.physical_io,0) as physical_io,sp.[memusage],
sp.login_time,sp.last_batch,sp.ecid,sp.open_tran,sp.status,sp.sid,
sp.hostname,sp.program_name,sp.hostprocess,sp.cmd,sp.nt_domain,
sp.nt_username,sp.net_address,sp.net_library,sp.loginame, 0 as suid,
(Select DB_Name(sp.dbid)) as DBName

from
  sysprocesses sp left join syslocks sl on (sp.spid=sl.spid)
	
group by sp.spid,sp.kpid,sp.blocked,sp.waittype,sp.waittime,sp.lastwaittype,
sp.waitresource,sp.dbid,sp.uid,sp.cpu,sp.physical_io,sp.[memusage],sp.login_time,
sp.last_batch,sp.ecid,sp.open_tran,sp.status,sp.sid,sp.hostname,sp.program_name,
sp.hostprocess,sp.cmd,sp.nt_domain,sp.nt_username,sp.net_address,sp.net_library,
sp.loginame) a
