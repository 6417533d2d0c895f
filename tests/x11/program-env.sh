# Sourced by the x11 test scripts: a folder of the script's own as the program's home and working
# folder, fail() that shows the program's stderr, and a cleanup at exit that ends, by PID, only what
# the script started (the PIDs held in the variables that x11_started names) and removes the folder.
work=$(mktemp -d)
x11_started=""
cleanup() {
  local name
  for name in $x11_started; do
    [ -n "${!name}" ] && kill "${!name}" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -s "$work/stderr" ] && { echo "--- program stderr:"; cat "$work/stderr"; }; exit 1; }

mkdir -m 700 "$work/runtime"
cd "$work" || exit 1
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" HOME="$work"
unset QT_QPA_PLATFORM

# Waits at most 10 s for the program ($pid) to end; fails unless it ended with status 0 and wrote
# nothing to stderr.
wait_for_end() {
  status=124
  for _ in $(seq 1 100); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"; status=$?
      pid=""
      break
    fi
    sleep 0.1
  done
  [ "$status" -eq 0 ] || fail "the program ended with status $status"
  [ -s "$work/stderr" ] && fail "the program wrote to stderr"
  return 0
}
