#!/usr/bin/env bash
# The demo, once built: starts tarnwick-sim with its demo scenario on 127.0.0.1 and opens the program
# on it; the simulator stops when the program ends. ./run installs and builds first, then runs this.
#   TARNWICK_DEMO_PORT          the simulator's TDS port (default 14330)
#   TARNWICK_DEMO_BROWSER_PORT  its SQL Server Browser port (UDP, default 14331)
# When either port is taken, the simulator takes free loopback ports instead and says which.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARNWICK_BUILD_DIR:-$root/build}

log=$(mktemp -d)
sim_pid=""
stop_sim() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  sim_pid=""
}
trap 'stop_sim; rm -rf "$log"' EXIT

port="" browse=""
# start_sim PORT BROWSER_PORT: true once the simulator has announced both ports (within 10 s).
start_sim() {
  : >"$log/sim.out"
  "$build/bin/tarnwick-sim" --listen 127.0.0.1 --port "$1" --browser-port "$2" \
    --scenario "$root/sim/scenarios/demo.json" >"$log/sim.out" 2>"$log/sim.err" &
  sim_pid=$!
  for _ in $(seq 1 100); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$log/sim.out" | head -n 1)
    browse=$(sed -n 's/^browser on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$log/sim.out" | head -n 1)
    [ -n "$port" ] && [ -n "$browse" ] && return 0
    if ! kill -0 "$sim_pid" 2>/dev/null; then
      wait "$sim_pid" 2>/dev/null || true
      sim_pid=""
      return 1
    fi
    sleep 0.1
  done
  stop_sim
  return 1
}

# Fixed ports by default, so that a DBA's other tools find the demo where they found it last time.
demo_port=${TARNWICK_DEMO_PORT:-14330}
browse_port=${TARNWICK_DEMO_BROWSER_PORT:-14331}
if ! start_sim "$demo_port" "$browse_port"; then
  reason=$(head -n 1 "$log/sim.err")
  echo "ports $demo_port and $browse_port are not both free (${reason:-no answer}); taking free loopback ports"
  if ! start_sim 0 0; then
    cat "$log/sim.err" >&2
    echo "tarnwick-sim did not start" >&2
    exit 1
  fi
fi

# The demo scenario's login, given to the program from outside: it wins over the last login that the
# dialog remembers.
export TARNWICK_SERVER="127.0.0.1,$port"
export TARNWICK_USER="demo"
export TARNWICK_PASSWORD="demo"
export TARNWICK_BROWSE_ADDRESS="127.0.0.1"
export TARNWICK_BROWSE_PORT="$browse"
echo "tarnwick-sim is serving the demo scenario on $TARNWICK_SERVER (browser on UDP port $browse; login: demo, password: demo)"
echo "Click Connect (the yellow lightning bolt) or press F5; the login dialog is filled in: press Enter."

status=0
"$build/bin/tarnwick" || status=$?
exit "$status"
