#!/usr/bin/env bash
# Makes the Debian packages (scripts/package.sh) and checks them as a user's machine would see them:
# lintian without errors, the menu entry and the AppStream metadata valid, each package's file list,
# its dependencies, no path of the build machine in the programs, and the programs extracted from the
# packages running: tarnwick-verinfo reads the extracted program's version, the extracted program
# opens its window offscreen with its caption and icon, the extracted simulator finds its demo scenario
# under share/ and answers a tsql login on loopback, and the extracted program connects to it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARNWICK_BUILD_DIR:-$root/build}

"$root/scripts/package.sh" >/dev/null
version=$(sed -n 's/^project(Tarnwick VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
arch=$(dpkg --print-architecture)
program_deb="$build/packages/tarnwick_${version}_${arch}.deb"
sim_deb="$build/packages/tarnwick-sim_${version}_${arch}.deb"
exporter_deb="$build/packages/tarnwick-exporter_${version}_${arch}.deb"
probe="$build/plugins/generic/libtarnwickcaptionprobe.so"
for f in "$program_deb" "$sim_deb" "$exporter_deb" "$probe"; do
  [ -f "$f" ] || { echo "check-packages: $f is missing" >&2; exit 1; }
done

work=$(mktemp -d)
sim_pid=""
exporter_pid=""
cleanup() {
  for pid in "$exporter_pid" "$sim_pid"; do
    if [ -n "$pid" ]; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "check-packages: FAIL: $*" >&2
  failures=$((failures + 1))
}

# lintian: errors fail the check; warnings and notes are printed for the record.
lintian_args=(--tag-display-limit 0 --display-info --fail-on error)
[ "$(id -u)" -ne 0 ] || lintian_args+=(--allow-root)
if ! lintian "${lintian_args[@]}" "$program_deb" "$sim_deb" "$exporter_deb" >"$work/lintian.txt" 2>&1; then
  fail "lintian reports errors"
fi
sed 's/^/lintian: /' "$work/lintian.txt"

# The packages' files, exactly.
list_files() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' | sed 's#^\./#/#' | sort; }
expected_program=(/usr/bin/tarnwick /usr/bin/tarnwick-verinfo /usr/lib/tarnwick/modules/tarnwick-network.so
  /usr/lib/tarnwick/modules/tarnwick-recording.so /usr/lib/tarnwick/modules/tarnwick-timeline.so
  /usr/lib/tarnwick/modules/tarnwick-secrets.so
  /usr/share/applications/org.example.tarnwick.desktop /usr/share/metainfo/org.example.tarnwick.metainfo.xml
  /usr/share/icons/hicolor/scalable/apps/tarnwick.svg
  /usr/share/man/man1/tarnwick.1.gz /usr/share/man/man1/tarnwick-verinfo.1.gz
  /usr/share/doc/tarnwick/copyright /usr/share/doc/tarnwick/changelog.gz)
for size in 16 22 24 32 48 64 128 256; do
  expected_program+=("/usr/share/icons/hicolor/${size}x${size}/apps/tarnwick.png")
done
expected_sim=(/usr/bin/tarnwick-sim /usr/share/man/man1/tarnwick-sim.1.gz
  /usr/share/doc/tarnwick-sim/copyright /usr/share/doc/tarnwick-sim/changelog.gz
  /usr/share/tarnwick-sim/scenarios/README.md)
for scenario in "$root"/sim/scenarios/*.json; do
  expected_sim+=("/usr/share/tarnwick-sim/scenarios/$(basename "$scenario")")
done
check_files() {
  if ! diff <(printf '%s\n' "${@:2}" | sort) <(list_files "$1") >"$work/files.diff"; then
    fail "$(basename "$1") holds other files than expected (< missing, > unexpected):"
    cat "$work/files.diff" >&2
  fi
}
expected_exporter=(/usr/bin/tarnwick-exporter /usr/lib/tarnwick-exporter/modules/tarnwick-network.so
  /lib/systemd/system/tarnwick-exporter.service /usr/share/man/man1/tarnwick-exporter.1.gz
  /usr/share/doc/tarnwick-exporter/copyright /usr/share/doc/tarnwick-exporter/changelog.gz
  /usr/share/doc/tarnwick-exporter/tarnwick-exporter.example.yml /usr/share/doc/tarnwick-exporter/alerts.yml
  /usr/share/doc/tarnwick-exporter/prometheus.example.yml)
check_files "$program_deb" "${expected_program[@]}"
check_files "$sim_deb" "${expected_sim[@]}"
check_files "$exporter_deb" "${expected_exporter[@]}"

# Control fields: name, version, and the run-time dependencies that dpkg-shlibdeps cannot see.
field() { dpkg-deb -f "$1" "$2"; }
[ "$(field "$program_deb" Package)" = tarnwick ] || fail "the program's package is not named tarnwick"
[ "$(field "$sim_deb" Package)" = tarnwick-sim ] || fail "the simulator's package is not named tarnwick-sim"
for deb in "$program_deb" "$sim_deb"; do
  [ "$(field "$deb" Version)" = "$version" ] || fail "$(basename "$deb") has version $(field "$deb" Version)"
done
depends=$(field "$program_deb" Depends)
for dep in tdsodbc fonts-wine libqt6widgets6 libodbc2 libqt6sql6-sqlite libqt6keychain1; do
  grep -Eq "(^|, )$dep( |,|$)" <<<"$depends" || fail "tarnwick does not depend on $dep: $depends"
done
grep -q 'libc6' <<<"$(field "$sim_deb" Depends)" || fail "tarnwick-sim has no shared-library dependencies"
grep -Eq '(^|, )fonts-noto-cjk( |,|$)' <<<"$(field "$program_deb" Recommends)" \
  || fail "tarnwick does not recommend fonts-noto-cjk: $(field "$program_deb" Recommends)"
# The exporter is headless: Qt Core, the ODBC driver, yaml-cpp and cpp-httplib; nothing of a display.
[ "$(field "$exporter_deb" Package)" = tarnwick-exporter ] || fail "the exporter's package is not named tarnwick-exporter"
exporter_depends=$(field "$exporter_deb" Depends)
for dep in tdsodbc libqt6core6 libodbc2 libyaml-cpp0.7 libcpp-httplib0.11; do
  grep -Eq "(^|, )$dep( |,|$)" <<<"$exporter_depends" || fail "tarnwick-exporter does not depend on $dep: $exporter_depends"
done
for dep in libqt6gui6 libqt6widgets6 libqt6dbus6 libqt6keychain1 tarnwick; do
  ! grep -Eq "(^|, )$dep( |,|$)" <<<"$exporter_depends" || fail "tarnwick-exporter depends on $dep: $exporter_depends"
done

x="$work/root"
mkdir -p "$x"
dpkg-deb -x "$program_deb" "$x"
dpkg-deb -x "$sim_deb" "$x"
dpkg-deb -x "$exporter_deb" "$x"

desktop-file-validate "$x/usr/share/applications/org.example.tarnwick.desktop" || fail "desktop-file-validate"
# validate-tree also checks that the metainfo, the desktop entry and the icon belong together.
appstreamcli validate-tree --no-net --pedantic "$x" >"$work/appstream.txt" 2>&1 || {
  cat "$work/appstream.txt" >&2
  fail "appstreamcli validate-tree"
}
grep -q '<release version="'"$version"'"' "$x/usr/share/metainfo/org.example.tarnwick.metainfo.xml" \
  || fail "the AppStream metadata names another release"

# Nothing in the installed programs points back to the machine that built them (text in UTF-8 or,
# as Qt keeps its literals, UTF-16).
utf16_pattern() {
  local text=$1 out="" i
  for ((i = 0; i < ${#text}; i++)); do out+=$(printf '\\x%02x\\x00' "'${text:i:1}"); done
  printf '%s' "$out"
}
for dir in "$root" "$build"; do
  for program in bin/tarnwick bin/tarnwick-verinfo bin/tarnwick-sim bin/tarnwick-exporter \
    lib/tarnwick/modules/tarnwick-network.so lib/tarnwick/modules/tarnwick-recording.so \
    lib/tarnwick/modules/tarnwick-timeline.so lib/tarnwick/modules/tarnwick-secrets.so; do
    if grep -aqF "$dir" "$x/usr/$program" || grep -aqP "$(utf16_pattern "$dir")" "$x/usr/$program"; then
      fail "$(basename "$program") names $dir"
    fi
  done
done

# The driver the program loads by default is the file of Debian's tdsodbc, on which the package
# depends (where that file is missing at run time, the program asks for the name tdsodbc registers).
driver=$(dpkg -L tdsodbc 2>/dev/null | grep '/libtdsodbc\.so$' | head -n 1 || true)
if [ -z "$driver" ] || ! grep -aqP "$(utf16_pattern "$driver")" "$x/usr/bin/tarnwick"; then
  fail "tarnwick does not load tdsodbc's driver ${driver:-(tdsodbc is not installed)}"
fi

# The extracted programs run.
got=$("$x/usr/bin/tarnwick-verinfo" "$x/usr/bin/tarnwick")
[ "$got" = "$version" ] || fail "tarnwick-verinfo prints '$got' for the extracted tarnwick, not $version"

mkdir -p "$work/home/runtime" && chmod 700 "$work/home/runtime"
# The extracted program with the caption probe (tests/support/captionprobe) loaded into it; arguments
# are environment settings, then after "--" the program's own; its report goes to standard output.
# Each run gets a settings folder of its own, so nothing remembered from another run fills the login
# dialog.
run_program() {
  local probe=$1 config settings=() arguments=()
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do settings+=("$1"); shift; done
  [ $# -eq 0 ] || { shift; arguments=("$@"); }
  config=$(mktemp -d "$work/config.XXXXXX")
  (cd "$work/home" && env -u DISPLAY QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH="$build/plugins" \
    QT_QPA_GENERIC_PLUGINS="$probe" XDG_CONFIG_HOME="$config" XDG_RUNTIME_DIR="$work/home/runtime" \
    XDG_STATE_HOME="$work/state" \
    TARNWICK_BROWSE_ADDRESS=127.0.0.1 "${settings[@]}" timeout 30 "$x/usr/bin/tarnwick" "${arguments[@]}" \
    2>>"$work/tarnwick.err")
}
report=$(run_program tarnwickcaptionprobe) || fail "the extracted tarnwick ended with status $?"
grep -qx "caption: MS Tarnwick $version" <<<"$report" || {
  cat "$work/tarnwick.err" >&2
  fail "the extracted tarnwick shows '$report', not the caption MS Tarnwick $version"
}
grep -qx "icon: shown" <<<"$report" || fail "the extracted tarnwick's window has no icon"

# Qt Network, OpenSSL and Kerberos come with the network module, at the first login, not at the start;
# Qt SQL with the recording module, after the window is shown; QtKeychain with the secret store's
# module, at the Servers page's first request of the store.
started_with=$(ldd "$x/usr/bin/tarnwick" | awk '{ print $1 }')
for lib in libQt6Network libssl libcrypto libkrb5 libgssapi_krb5 libQt6Sql libQt6Charts libqt6keychain; do
  ! grep -q "^$lib\.so" <<<"$started_with" || fail "the extracted tarnwick loads $lib when it starts"
done
grep -q '^libssl\.so' <<<"$(ldd "$x/usr/lib/tarnwick/modules/tarnwick-network.so" | awk '{ print $1 }')" \
  || fail "the extracted network module does not load OpenSSL"
grep -q '^libQt6Sql\.so' <<<"$(ldd "$x/usr/lib/tarnwick/modules/tarnwick-recording.so" | awk '{ print $1 }')" \
  || fail "the extracted recording module does not load Qt SQL"
grep -q '^libQt6Charts\.so' <<<"$(ldd "$x/usr/lib/tarnwick/modules/tarnwick-timeline.so" | awk '{ print $1 }')" \
  || fail "the extracted chart module does not load Qt Charts"
grep -q '^libqt6keychain\.so' <<<"$(ldd "$x/usr/lib/tarnwick/modules/tarnwick-secrets.so" | awk '{ print $1 }')" \
  || fail "the extracted secret store module does not load QtKeychain"
# The exporter loads no widgets, no Qt Gui, no display, no secret store; the network module at its
# first login, from its own package.
exporter_loads=$(ldd "$x/usr/bin/tarnwick-exporter" | awk '{ print $1 }')
for lib in libQt6Gui libQt6Widgets libQt6DBus libQt6Network libxcb libX11 libqt6keychain libkrb5; do
  ! grep -q "^$lib\.so" <<<"$exporter_loads" || fail "the extracted tarnwick-exporter loads $lib"
done
got=$("$x/usr/bin/tarnwick-exporter" --version | head -n 1)
[ "$got" = "tarnwick-exporter, version $version" ] || fail "tarnwick-exporter --version prints '$got'"
# The unit as systemd itself reads it, where this machine has systemd-analyze: a copy that starts the
# extracted exporter (verify wants the executable it names to be there).
if command -v systemd-analyze >/dev/null; then
  unit="$x/lib/systemd/system/tarnwick-exporter.service"
  mkdir -p "$work/unit"
  sed "s#^ExecStart=/usr/bin/#ExecStart=$x/usr/bin/#" "$unit" >"$work/unit/tarnwick-exporter.service"
  if ! systemd-analyze verify --man=no "$work/unit/tarnwick-exporter.service" >"$work/unit.txt" 2>&1; then
    cat "$work/unit.txt" >&2
    fail "systemd-analyze verify finds faults in tarnwick-exporter.service"
  fi
  grep -qx 'DynamicUser=yes' "$unit" || fail "the exporter's unit does not run as a dynamic user"
  grep -qx 'ExecStart=/usr/bin/tarnwick-exporter --config.file=/etc/tarnwick-exporter.yml' "$unit" \
    || fail "the exporter's unit does not read /etc/tarnwick-exporter.yml"
fi

# A bare scenario name: found only under the extracted share/ folder (the demo scenario brings the
# login demo/demo).
(cd "$work/home" && exec "$x/usr/bin/tarnwick-sim" --listen 127.0.0.1 --port 0 --scenario demo \
  --statement-log "$work/statements.log") >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/sim.out")
  [ -n "$port" ] && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  cat "$work/sim.err" >&2
  fail "the extracted tarnwick-sim did not start"
else
  printf 'select @@version\ngo\nexit\n' \
    | (cd "$work/home" && TDSVER=7.1 timeout 20 tsql -H 127.0.0.1 -p "$port" -U demo -P demo) >"$work/tsql.out" 2>&1 || true
  grep -q 'Microsoft SQL Server' "$work/tsql.out" || {
    cat "$work/tsql.out" >&2
    fail "the extracted tarnwick-sim did not answer a tsql login"
  }

  # The extracted exporter reads it, through its own network module, and Prometheus's text comes back.
  printf 'demo\n' >"$work/demo.password" && chmod 600 "$work/demo.password"
  (cd "$work/home" && exec timeout 60 "$x/usr/bin/tarnwick-exporter" --server "127.0.0.1,$port" --user demo \
    --password-file "$work/demo.password" --web.listen-address 127.0.0.1:0) 2>"$work/exporter.err" &
  exporter_pid=$!
  exporter_port=""
  for _ in $(seq 1 100); do
    exporter_port=$(sed -n 's/.*listening on [^ ]* (port \([0-9]*\)).*/\1/p' "$work/exporter.err")
    [ -n "$exporter_port" ] && break
    kill -0 "$exporter_pid" 2>/dev/null || break
    sleep 0.1
  done
  metrics=$(curl -s --max-time 20 "http://127.0.0.1:${exporter_port:-1}/metrics" || true)
  grep -qx "mssql_up{server=\"127.0.0.1,$port\"} 1" <<<"$metrics" || {
    cat "$work/exporter.err" >&2
    fail "the extracted tarnwick-exporter did not read the extracted simulator: $(head -c 300 <<<"$metrics")"
  }
  kill "$exporter_pid" 2>/dev/null || true
  wait "$exporter_pid" 2>/dev/null || true
  exporter_pid=""

  # The extracted program connects to it through the FreeTDS driver: the one it finds by itself, then
  # the one registered by name. The login dialog gets the settings' login and only Enter.
  versions() { grep -c '^select @@version$' "$work/statements.log" || true; }
  for driver_setting in "" "TARNWICK_ODBC_DRIVER=FreeTDS"; do
    before=$(versions)
    report=$(run_program tarnwickcaptionprobe:connect TARNWICK_SERVER="127.0.0.1,$port" TARNWICK_USER=demo \
      TARNWICK_PASSWORD=demo ${driver_setting:+"$driver_setting"}) || true
    what="the extracted tarnwick${driver_setting:+ with $driver_setting}"
    if ! grep -qx "connect: returned" <<<"$report" || grep -q '^message: \|^login: asked again' <<<"$report" \
      || [ "$(versions)" -le "$before" ] || ! grep -q 'sysprocesses' "$work/statements.log"; then
      cat "$work/tarnwick.err" >&2
      fail "$what did not connect to the simulator: $report"
    fi
  done

  # Started as the menu entry starts it: in a folder of its own under $XDG_DATA_HOME, where its column
  # layout lands when the window closes, whatever folder it was started from.
  entry=$(sed -n 's/^Exec=//p' "$x/usr/share/applications/org.example.tarnwick.desktop")
  [ "$entry" = "tarnwick --in-data-folder" ] || fail "the menu entry starts '$entry'"
  rm -f "$work/home/ColReg.dat"
  run_program tarnwickcaptionprobe XDG_DATA_HOME="$work/data" -- --in-data-folder >/dev/null \
    || fail "the extracted tarnwick --in-data-folder ended with status $?"
  if [ ! -f "$work/data/tarnwick/ColReg.dat" ] || [ -e "$work/home/ColReg.dat" ] \
     || [ "$(stat -c %a "$work/data/tarnwick")" != 700 ]; then
    fail "the extracted tarnwick --in-data-folder kept no ColReg.dat in its own folder $work/data/tarnwick"
  fi

  # It recorded what it read, into its own folder and file, readable by the user alone.
  recording="$work/state/tarnwick/recordings.sqlite"
  if [ "$(stat -c %a "$recording" 2>/dev/null)" != 600 ] || [ "$(stat -c %a "$work/state/tarnwick")" != 700 ]; then
    fail "the extracted tarnwick made no recording readable by its user alone at $recording"
  fi

  # Without its network module, or with a broken one, the program starts, and Connect says so in one
  # message and asks for no login.
  module="$x/usr/lib/tarnwick/modules/tarnwick-network.so"
  mv "$module" "$module.kept"
  for broken in missing "not a library"; do
    [ "$broken" = missing ] || printf '%s\n' "$broken" >"$module"
    report=$(run_program tarnwickcaptionprobe:connect TARNWICK_SERVER="127.0.0.1,$port" TARNWICK_USER=demo \
      TARNWICK_PASSWORD=demo) || true
    if ! grep -qx "caption: MS Tarnwick $version" <<<"$report" || grep -q '^login: ' <<<"$report" \
      || ! grep -q "^message: No connection can be made: the network module that connections need, $module, " <<<"$report"; then
      cat "$work/tarnwick.err" >&2
      fail "the extracted tarnwick with its network module $broken: $report"
    fi
    rm -f "$module"
  done
  mv "$module.kept" "$module"
fi

if [ "$failures" -gt 0 ]; then
  echo "check-packages: $failures check(s) failed" >&2
  exit 1
fi
echo "check-packages: $(basename "$program_deb"), $(basename "$sim_deb") and $(basename "$exporter_deb") pass"
