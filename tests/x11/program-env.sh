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
