#!/usr/bin/env bash
# Prints what two simulator builds answer to the same statements through tsql, and fails when the
# answers differ: the program's process statement of both generations (with and without a sort
# order), and statements that take the engine's other paths (joins of every kind, groupings with
# and without plain keys, NULL keys, DISTINCT, TOP, HAVING, subqueries, empty results).
# Datetimes are masked (a scenario's login and batch times follow the clock), and so is the host
# process of tsql's own session (its process id).
#
# bench/sim/compare-answers.sh BASE_SIM NEW_SIM [SCENARIO]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
base=$1 new=$2 scenario=${3:-$root/sim/scenarios/demo.json}
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The program's process statement, from its one copy; tsql takes it line by line.
statement=$(cat "$root/data/ProcessStatement.sql")
modern=${statement//Count(sl.spid)/Count(sl.request_session_id)}
modern=${modern//syslocks sl on (sp.spid=sl.spid)/sys.dm_tran_locks sl on (sp.spid=sl.request_session_id)}

general() {
  cat <<'SQL'
select spid, count(*) as n from sysprocesses group by spid having count(*) > 1
go
select sp.spid, sl.id, sl.type from sysprocesses sp left join LOCKS sl on sp.spid = sl.spid order by 1, 2, 3
go
select sp.spid, sl.id from sysprocesses sp right join LOCKS sl on sp.spid = sl.spid order by 2, 1
go
select sp.spid, sl.id from sysprocesses sp full join LOCKS sl on sp.spid = sl.spid + 3 order by 1, 2
go
select count(*) from sysprocesses a cross join sysprocesses b where a.spid < b.spid
go
select a.spid, b.spid, b.hostname from sysprocesses a join sysprocesses b on a.blocked = b.spid
go
select distinct dbid from sysprocesses order by dbid
go
select top 5 hostname, (select db_name(dbid)) as db, spid from sysprocesses order by hostname desc, spid
go
select upper(hostname) as h, count(*) as n, sum(cpu) as c from sysprocesses group by upper(hostname) order by 1
go
select count(*) as n, max(hostname) as h from sysprocesses group by dbid % 2, cmd order by 1, 2
go
select sl.id, count(sl.spid) as n, count(*) as m from sysprocesses sp left join LOCKS sl on sp.spid = sl.spid group by sl.id order by 1
go
select * from (select * from (select spid, hostname, cpu from sysprocesses) a) b where spid > 60 order by cpu
go
select spid, hostname, hostname as again, spid + 1 as next from sysprocesses where spid < 60
go
select min(hostname), max(cpu), sum(cpu), avg(cpu), count(distinct dbid), min(login_time) from sysprocesses
go
select * from sysprocesses where 1 = 0
go
select count(*), max(spid) from sysprocesses where 1 = 0
go
select spid from sysprocesses group by spid order by max(cpu) desc, spid
go
select spid, ecid, kpid from sysprocesses group by spid, ecid, kpid, blocked having blocked = 0 order by spid desc, ecid
go
select hostname, count(*) from sysprocesses group by hostname order by hostname
go
select spid, (select count(*) from LOCKS l where l.spid = p.spid) as locks from sysprocesses p order by 2 desc, 1
go
SQL
}

run() { # sim profile locks-table -> the answers on stdout
  local sim=$1 profile=$2 locks=$3 out=$work/sim.$$.$RANDOM
  "$sim" --listen 127.0.0.1 --port 0 --login check:check --scenario "$scenario" --profile "$profile" >"$out" 2>&1 &
  local pid=$!
  pids+=("$pid")
  local port=
  for _ in $(seq 100); do
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$out" | head -1)
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { echo "simulator $sim did not start" >&2; exit 1; }
  local sort=cpu
  {
    if [ "$profile" = sql2000 ]; then printf '%s\ngo\n' "$statement" "$statement order by hostname, spid"; fi
    if [ "$profile" = sql2019 ]; then printf '%s\ngo\n' "$modern" "$modern order by block_count desc, spid"; fi
    general | sed "s/LOCKS/$locks/g"
    echo exit
  } | timeout 60 tsql -H 127.0.0.1 -p "$port" -U check -P check -o q 2>&1 \
    | sed -E -e 's/[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} +[0-9]{1,2}:[0-9]{2}(:[0-9]{2}:[0-9]{3})?[AP]M/<datetime>/g' \
    -e 's/(\tTSQL +\t)[0-9]+/\1<pid>/'
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

status=0
for profile in sql2000 sql2019; do
  locks=syslocks
  [ "$profile" = sql2019 ] && locks="(select request_session_id as spid, resource_associated_entity_id as id, request_lifetime as type from sys.dm_tran_locks)"
  run "$base" "$profile" "$locks" >"$work/base.$profile"
  run "$new" "$profile" "$locks" >"$work/new.$profile"
  echo "$profile: $(wc -l <"$work/base.$profile") lines of answers"
  [ -n "${KEEP:-}" ] && cp "$work/base.$profile" "$KEEP.$profile"
  if ! diff "$work/base.$profile" "$work/new.$profile"; then
    status=1
  fi
done
[ $status = 0 ] && echo "the answers are the same"
exit $status
