#!/usr/bin/env bash
# A fleet to try the Servers page on, once built: starts N simulators on free loopback ports, each with
# the demo login (demo / demo) and a scenario of its own (the demo's chains, one long chain, a blocker
# that survives its kills, an idle server, a few thousand generated processes), writes their names to a
# file, one a line, and keeps them running until Ctrl+C; they end with this script, by their PIDs.
#   scripts/demo-fleet.sh [N] [FILE]     N: 5 unless given; FILE: build/fleet-demo.txt unless given
# Then, in the program (./run or build/bin/tarnwick): the Servers page, "Add from file…", FILE, login demo,
# password demo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARNWICK_BUILD_DIR:-$root/build}
count=${1:-5}
list=${2:-$build/fleet-demo.txt}
case "$count" in '' | *[!0-9]*) echo "N must be a whole number" >&2; exit 2 ;; esac
[ "$count" -ge 1 ] && [ "$count" -le 100 ] || { echo "N must be from 1 to 100" >&2; exit 2; }

log=$(mktemp -d)
pids=()
sleeper=""
stop_all() {
  [ -n "$sleeper" ] && kill "$sleeper" 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$log"
}
trap stop_all EXIT
trap 'exit 0' INT TERM

scenarios=(demo.json chain.json survivor.json empty.json generate)
: >"$list"
for i in $(seq 1 "$count"); do
  scenario=${scenarios[$(( (i - 1) % ${#scenarios[@]} ))]}
  if [ "$scenario" = generate ]; then
    what=(--generate 3000)
  else
    what=(--scenario "$root/sim/scenarios/$scenario")
  fi
  "$build/bin/tarnwick-sim" --listen 127.0.0.1 --port 0 --login demo:demo "${what[@]}" >"$log/$i.out" 2>"$log/$i.err" &
  pids+=($!)
  port=""
  for _ in $(seq 1 100); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$log/$i.out" | head -n 1)
    [ -n "$port" ] && break
    kill -0 "${pids[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$port" ] || { cat "$log/$i.err" >&2; echo "simulator $i did not start" >&2; exit 1; }
  echo "127.0.0.1,$port" >>"$list"
  echo "server $i: 127.0.0.1,$port (${what[*]##*/})"
done
echo "the names are in $list: the Servers page, \"Add from file…\", login demo, password demo"
echo "Ctrl+C ends the simulators"
while :; do
  sleep 3600 &
  sleeper=$!
  wait "$sleeper" || true
done
