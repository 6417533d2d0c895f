#!/usr/bin/env bash
# Refuses an #include, a system #include or a link that crosses a line between the layers. Arrows point
# down only:
#
#   app/program, app/verinfo   the programs: tie every layer of the program together
#   ui                         may use data, app's units (MessageUnit, DataUnit) and the platform
#   data                       may use app's units and the platform, but reaches widgets only through small
#                              interfaces: no platform/grid, platform/widgets or platform/login header (its
#                              login dialog comes through platform/db/LoginPrompt.h)
#   app (MessageUnit, DataUnit) used by ui and data; may use the platform only
#   platform/*                 knows nothing of the program, not even its name (no TARNWICK_ name, no
#                              "Tarnwick"); inside it, each folder uses only the folders
#                              before it in PLATFORM_ORDER below
#   platform/network           the network module: opened at run time, so nothing outside it includes
#                              its headers; the rest knows it through platform/db/NetworkServices.h
#   sim                        a server, the program a client: they share no code. Inside it each folder
#                              includes of the others only what SIM_USES below names: the network side
#                              (tds, auth, net) reaches the simulated database (sql, eval, model, engine)
#                              only through its boundary, sim/engine/Engine.h and EngineConfig.h, and the
#                              vocabulary both share (sim/values); no two folders include each other
#   tests, bench               may include anything; nothing includes them
#
# Every "..." and <...> include of the C and C++ sources under app/, data/, ui/, platform/ and sim/ is
# resolved as the compiler does (the including file's folder first, then the source root). One that names
# no file of the tree is a system include: its family (a Qt module, found by the header's name among Qt's
# own headers; OpenSSL, Kerberos, ODBC, ... by INCLUDE_FAMILIES below) must be one that SYSTEM_USES names
# for the folder; the standard library, POSIX and generated headers are no family and are left alone.
#
# With LAYER_LINKS set (the build's layers/links.txt, written by cmake/Layers.cmake: per target its
# folder and what it links), every target of those folders is checked too: a library of ours only as the
# arrows allow, anything else only from a family that SYSTEM_USES names for the folder (LINK_FAMILIES
# below says which link names make up a family; a name of none is refused until it is named there).
#
# A new folder or library: a platform folder gets its place in PLATFORM_ORDER; every folder of the
# program a line in SYSTEM_USES with the Qt modules and libraries it may use; a new system library its
# headers in INCLUDE_FAMILIES and its CMake link names in LINK_FAMILIES. The build gives every library
# its own include root (cmake/Layers.cmake: layer_include_root), so that a header of a library the
# target does not link is not found at all.
#
# Usage: [LAYER_LINKS=FILE] [LAYER_QT_HEADERS=DIR] check-layers.sh [ROOT]
#   ROOT: the source tree, by default the one this script belongs to; LAYER_QT_HEADERS: Qt's header
#   folder (by default what qtpaths6 or qmake6 says).
# Exit status 0 when everything keeps to the layers, 1 with one line per forbidden include or link.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

# Bottom first. A new platform folder gets its place here; until then the check names it.
PLATFORM_ORDER="win vcl db network secrets login widgets grid charts"

# The Qt modules and system libraries each folder of the program may include and link, by family (a Qt
# module by its folder's name, QtCore ...; the rest as INCLUDE_FAMILIES and LINK_FAMILIES name them).
# Widgets only in ui, platform/grid, platform/widgets and platform/login (and the program that ties
# them); the network only in platform/network; nothing of Qt in sim.
SYSTEM_USES="app: QtCore;\
app/program: QtCore QtGui QtWidgets QtDBus QtSvg;\
app/verinfo: QtCore;\
app/exporter: QtCore yaml httplib;\
data: QtCore QtSql;\
ui: QtCore QtGui QtWidgets QtSvg;\
platform/win: QtCore QtGui xcb windows;\
platform/vcl: QtCore;\
platform/db: QtCore odbc;\
platform/network: QtCore QtNetwork openssl kerberos;\
platform/secrets: QtCore qtkeychain;\
platform/login: QtCore QtGui QtWidgets;\
platform/widgets: QtCore QtGui QtWidgets QtSvg fontconfig;\
platform/grid: QtCore QtGui QtWidgets;\
platform/charts: QtCore QtGui QtWidgets QtCharts;\
sim: openssl kerberos asio json"

# System headers by family: a header name, or a folder's name with "/" after it.
INCLUDE_FAMILIES="openssl: openssl/;\
kerberos: krb5.h krb5/ gssapi.h gssapi/;\
odbc: sql.h sqlext.h sqltypes.h sqlucode.h odbcinst.h odbcinstext.h;\
xcb: xcb/ X11/;\
fontconfig: fontconfig/;\
asio: asio.hpp asio/;\
json: nlohmann/;\
qtkeychain: qt6keychain/ qtkeychain/ keychain.h;\
windows: windows.h winver.h;\
dbus: dbus/;\
sqlite: sqlite3.h;\
yaml: yaml-cpp/;\
httplib: httplib.h;\
tests: gtest/ gmock/ benchmark/"

# CMake link names by family (Qt6::X is the family QtX by itself); "system" may be linked anywhere.
LINK_FAMILIES="openssl: OpenSSL::SSL OpenSSL::Crypto;\
kerberos: PkgConfig::KRB5 PkgConfig::SIM_GSSAPI;\
odbc: PkgConfig::ODBC;\
xcb: PkgConfig::XCB;\
fontconfig: PkgConfig::FONTCONFIG;\
json: nlohmann_json::nlohmann_json;\
qtkeychain: Qt6Keychain::Qt6Keychain;\
windows: version user32;\
sqlite: SQLite::SQLite3;\
yaml: yaml-cpp yaml-cpp::yaml-cpp;\
httplib: PkgConfig::HTTPLIB;\
tests: GTest::gtest GTest::gtest_main GTest::gmock benchmark::benchmark;\
system: Threads::Threads pthread dl m rt"

# Qt's own headers by name, for the family of an include like <QTcpSocket>.
qt_headers=${LAYER_QT_HEADERS:-}
if [ -z "$qt_headers" ]; then
  qt_headers=$(qtpaths6 --query QT_INSTALL_HEADERS 2>/dev/null || qmake6 -query QT_INSTALL_HEADERS 2>/dev/null || true)
fi
if [ -z "$qt_headers" ] || [ ! -d "$qt_headers" ]; then
  echo "check-layers: Qt's headers not found (set LAYER_QT_HEADERS)" >&2
  exit 2
fi

# What each folder of the simulator may include of its other folders (a folder, or one header of one);
# a folder not named here (engine, and main.cpp beside them) may include any of them.
# Bottom up: text; values (the vocabulary: types, values, messages, dates); the language (sql); the
# process and lock model; the evaluation; the engine; the network side on the engine's boundary.
# Besides, no two folders may include each other, by any path (the check names such a cycle).
SIM_USES="text: ;\
values: sim/text;\
sql: sim/text sim/values;\
model: sim/text sim/values;\
eval: sim/text sim/values sim/sql sim/model;\
tds: sim/text sim/values sim/engine/Engine.h;\
auth: ;\
net: sim/text sim/values sim/tds sim/auth sim/engine/Engine.h sim/engine/EngineConfig.h"

dirs=()
for d in app data ui platform sim tests bench; do
  [ -d "$d" ] && dirs+=("$d")
done
[ ${#dirs[@]} -gt 0 ] || { echo "check-layers: no source folders under $root" >&2; exit 2; }

files=$(mktemp)
qt_map=$(mktemp)
trap 'rm -f "$files" "$qt_map"' EXIT
find "${dirs[@]}" -type f -print | LC_ALL=C sort >"$files"
# "QTcpSocket QtNetwork": every header of every Qt module, by its name.
(cd "$qt_headers" && find . -mindepth 2 -maxdepth 2 -type f -path './Qt*' -print) \
  | awk -F/ '{ print $3, $2 }' | LC_ALL=C sort -u -k1,1 >"$qt_map"

sources=()
while IFS= read -r f; do
  case "$f" in
    tests/* | bench/*) ;;
    *.cpp | *.cc | *.cxx | *.c | *.h | *.hh | *.hpp | *.hxx | *.inc | *.ipp) sources+=("$f") ;;
  esac
done <"$files"
[ ${#sources[@]} -gt 0 ] || exit 0

# The platform knows nothing of the program, not even by name, in any case: no TARNWICK_ name (the
# program's environment variables and build macros), not the name the program keeps its settings under,
# not a file or format named after it (those names come from the program, as values or from its build).
platform_sources=()
for f in "${sources[@]}"; do
  case "$f" in platform/*) platform_sources+=("$f") ;; esac
done
named=0
if [ ${#platform_sources[@]} -gt 0 ]; then
  while IFS= read -r hit; do
    printf '%s: the platform knows nothing of the program (its name, in any case)\n' \
      "$(cut -d: -f1,2 <<<"$hit")"
    named=$((named + 1))
  done < <(grep -nHi 'tarnwick' "${platform_sources[@]}" || true)
fi

status=0
rules_awk=$(cat <<'AWK'
function normalise(path,    n, parts, out, i, k) {
  n = split(path, parts, "/")
  k = 0
  for (i = 1; i <= n; i++) {
    if (parts[i] == "" || parts[i] == ".") continue
    if (parts[i] == "..") { if (k > 0) k--; else return ""; continue }
    out[++k] = parts[i]
  }
  path = ""
  for (i = 1; i <= k; i++) path = path (i > 1 ? "/" : "") out[i]
  return path
}
# The layer a path of the tree belongs to: app (its units), app/program, data, ui, platform/db, sim, tests, ...
function layer(path,    parts, n) {
  n = split(path, parts, "/")
  if (parts[1] == "platform") return n > 2 ? "platform/" parts[2] : "platform"
  if (parts[1] == "app") return n > 2 ? "app/" parts[2] : "app"
  return parts[1]
}
# Why the arrow from one layer to another is forbidden, or "" when it is allowed.
function forbidden(from, to,    fp, tp) {
  if (from == to) return ""
  if (to == "tests" || to == "bench") return "tests and benchmarks are included by nothing"
  if (from == "sim") {
    if (to ~ /^(app|data|ui|platform)/) return "the simulator shares no code with the program"
    return ""
  }
  if (to == "sim") return "the program shares no code with the simulator"
  if (to == "platform/network")
    return "the network module is loaded, never included: its interface is platform/db/NetworkServices.h"
  if (to ~ /^app\//) return "the programs under app/ are included by nothing"
  if (from ~ /^app\//) return ""
  if (from == "ui") return ""
  if (from == "data") {
    if (to == "ui") return "data does not know the user interface"
    if (to == "platform/grid" || to == "platform/widgets")
      return "data reaches widgets only through small interfaces"
    if (to == "platform/login")
      return "data reaches the login dialog through the platform's login prompt (platform/db/LoginPrompt.h)"
    return ""
  }
  if (from == "app") {
    if (to == "ui" || to == "data") return "app's units are used by ui and data, not the other way round"
    return ""
  }
  if (from ~ /^platform/) {
    if (to !~ /^platform/) return "the platform knows nothing of the program"
    fp = (from in rank) ? rank[from] : 0
    tp = (to in rank) ? rank[to] : 0
    if (tp > fp) return "platform folders use only those below them (" platform_order ")"
    return ""
  }
  return ""
}
# Why an include from one folder of the simulator into another is forbidden (SIM_USES), or "".
function sim_boundary(file, target,    fp, tp, n, names, i) {
  split(file, fp, "/")
  split(target, tp, "/")
  if (fp[2] == tp[2] || !(fp[2] in sim_allowed) || !(("sim/" tp[2]) in sim_folder)) return ""
  n = split(sim_allowed[fp[2]], names, " ")
  for (i = 1; i <= n; i++)
    if (names[i] == "sim/" tp[2] || names[i] == target) return ""
  return "sim/" fp[2] " includes of the simulator only " (n ? sim_allowed[fp[2]] : "its own folder") " (SIM_USES)"
}
# Loads PLATFORM_ORDER, SIM_USES, SYSTEM_USES and the families into the tables below.
function load_rules(    n, i, entries, pair, k, names, j) {
  n = split(platform_order, order, " ")
  for (i = 1; i <= n; i++) rank["platform/" order[i]] = i
  n = split(sim_uses, entries, ";")
  for (i = 1; i <= n; i++) {
    split(entries[i], pair, ":")
    gsub(/^[ \t]+|[ \t]+$/, "", pair[1])
    gsub(/^[ \t]+|[ \t]+$/, "", pair[2])
    sim_allowed[pair[1]] = pair[2]
  }
  n = split(system_uses, entries, ";")
  for (i = 1; i <= n; i++) {
    split(entries[i], pair, ":")
    gsub(/^[ \t]+|[ \t]+$/, "", pair[1])
    uses_known[pair[1]] = 1
    k = split(pair[2], names, " ")
    for (j = 1; j <= k; j++) uses[pair[1], names[j]] = 1
  }
  n = split(include_families, entries, ";")
  for (i = 1; i <= n; i++) {
    split(entries[i], pair, ":")
    gsub(/^[ \t]+|[ \t]+$/, "", pair[1])
    k = split(pair[2], names, " ")
    for (j = 1; j <= k; j++) {
      if (names[j] ~ /\/$/) include_folder[names[j]] = pair[1]
      else include_name[names[j]] = pair[1]
    }
  }
  n = split(link_families, entries, ";")
  for (i = 1; i <= n; i++) {
    # The family, then the names after its first colon (a name holds "::").
    k = index(entries[i], ":")
    pair[1] = substr(entries[i], 1, k - 1)
    pair[2] = substr(entries[i], k + 1)
    gsub(/^[ \t]+|[ \t]+$/, "", pair[1])
    k = split(pair[2], names, " ")
    for (j = 1; j <= k; j++) link_name[names[j]] = pair[1]
  }
  while ((getline line < qt_map) > 0) {
    split(line, pair, " ")
    qt_header[pair[1]] = pair[2]
  }
  close(qt_map)
}
# The row of SYSTEM_USES for a layer: every folder of the simulator shares the one of sim.
function uses_row(from) {
  return from ~ /^sim/ ? "sim" : from
}
# The family of a system include, or "" (the standard library, POSIX, a generated header).
function include_family(name,    first, slash) {
  if (name in include_name) return include_name[name]
  slash = index(name, "/")
  if (slash > 0) {
    first = substr(name, 1, slash)
    if (first in include_folder) return include_folder[first]
    if (first ~ /^Qt[A-Za-z]+\/$/) return substr(first, 1, length(first) - 1)
    return ""
  }
  if (name in qt_header) return qt_header[name]
  return ""
}
# The family of a link name that is no target of ours: "QtCore" for Qt6::Core, else LINK_FAMILIES' word.
function link_family(name) {
  if (name ~ /^Qt6?::/) { sub(/^Qt6?::/, "", name); return "Qt" name }
  if (name in link_name) return link_name[name]
  return "?"
}
# Why a family is not for a layer, or "".
function family_forbidden(from, family,    row) {
  row = uses_row(from)
  if (family == "system") return ""
  if (!(row in uses_known)) return ""
  if ((row SUBSEP family) in uses) return ""
  return row " uses only what SYSTEM_USES names for it"
}
AWK
)
LC_ALL=C awk -v platform_order="$PLATFORM_ORDER" -v sim_uses="$SIM_USES" -v system_uses="$SYSTEM_USES" \
  -v include_families="$INCLUDE_FAMILIES" -v link_families="$LINK_FAMILIES" -v qt_map="$qt_map" -v listing="$files" "$rules_awk"'
BEGIN {
  load_rules()
  while ((getline line < listing) > 0) {
    exists[line] = 1
    if (split(line, parts, "/") > 2 && parts[1] == "sim") sim_folder["sim/" parts[2]] = 1
  }
  close(listing)
  bad = 0
}
FNR == 1 {
  from = layer(FILENAME)
  dir = FILENAME; sub(/\/[^\/]*$/, "", dir)
  if (from ~ /^platform\// && !(from in rank) && !(from in named)) {
    printf "%s: %s has no place in the platform'"'"'s layer order (PLATFORM_ORDER in scripts/check-layers.sh)\n", FILENAME, from
    named[from] = 1
    bad++
  }
  if (!(uses_row(from) in uses_known) && !((uses_row(from)) in unlisted)) {
    printf "%s: %s has no line in SYSTEM_USES (scripts/check-layers.sh): which Qt modules and libraries may it use?\n", FILENAME, uses_row(from)
    unlisted[uses_row(from)] = 1
    bad++
  }
}
/^[ \t]*#[ \t]*include[ \t]*["<]/ {
  text = $0
  sub(/^[ \t]*#[ \t]*include[ \t]*/, "", text)
  quoted = substr(text, 1, 1) == "\""
  close_char = quoted ? "\"" : ">"
  text = substr(text, 2)
  end = index(text, close_char)
  if (end == 0) next
  name = substr(text, 1, end - 1)
  target = ""
  if (quoted) {
    candidate = normalise(dir "/" name)
    if (candidate != "" && (candidate in exists)) target = candidate
  }
  if (target == "") {
    candidate = normalise(name)
    if (candidate != "" && (candidate in exists)) target = candidate
  }
  if (target == "") {
    family = include_family(name)
    why = family == "" ? "" : family_forbidden(from, family)
    if (why != "") {
      printf "%s:%d: %s -> <%s> (%s): %s\n", FILENAME, FNR, from, name, family, why
      bad++
    }
    next
  }
  to = layer(target)
  why = forbidden(from, to)
  if (why != "") {
    printf "%s:%d: %s -> %s (%s): %s\n", FILENAME, FNR, from, to, target, why
    bad++
  }
  if (from == "sim" && to == "sim") {
    split(FILENAME, fp, "/"); split(target, tp, "/")
    if (FILENAME ~ /^sim\/[^\/]+\// && target ~ /^sim\/[^\/]+\// && fp[2] != tp[2] \
        && !((fp[2] SUBSEP tp[2]) in sim_edge))
      sim_edge[fp[2], tp[2]] = FILENAME ":" FNR
    why = sim_boundary(FILENAME, target)
    if (why != "") {
      split(FILENAME, fp, "/"); split(target, tp, "/")
      printf "%s:%d: sim/%s -> sim/%s (%s): %s\n", FILENAME, FNR, fp[2], tp[2], target, why
      bad++
    }
  }
}
# A cycle among the folders of the simulator through the edges from at, as "a b a", or "".
function sim_cycle_from(at, path, depth,    key, pair, hop, found) {
  if (depth > 32) return ""
  for (key in sim_edge) {
    split(key, pair, SUBSEP)
    if (pair[1] != at) continue
    hop = pair[2]
    if (index(" " path " ", " " hop " ") > 0) {
      if (hop == sim_cycle_start) return path " " hop
      continue
    }
    found = sim_cycle_from(hop, path " " hop, depth + 1)
    if (found != "") return found
  }
  return ""
}
END {
  # Folders that include each other (by any path) make one layer of two: name each such cycle once.
  for (key in sim_edge) {
    split(key, pair, SUBSEP)
    if (pair[1] in sim_cycle_seen) continue
    sim_cycle_start = pair[1]
    cycle = sim_cycle_from(pair[1], pair[1], 0)
    if (cycle == "") continue
    n = split(cycle, hops, " ")
    shown = "sim/" hops[1]
    for (i = 2; i <= n; i++) {
      shown = shown " -> sim/" hops[i]
      sim_cycle_seen[hops[i]] = 1
    }
    printf "%s: the simulator'"'"'s folders include each other: %s\n", sim_edge[hops[1], hops[2]], shown
    bad++
  }
  if (bad > 0) {
    printf "check-layers: %d include(s) cross a line between the layers\n", bad
    exit 1
  }
}
' "${sources[@]}" || status=$?

# The links: per target of the program's and the simulator's folders, each library of ours by the
# arrows, each other name by its family.
links_status=0
if [ -n "${LAYER_LINKS:-}" ]; then
  if [ ! -f "$LAYER_LINKS" ]; then
    echo "check-layers: no list of links at $LAYER_LINKS" >&2
    exit 2
  fi
  LC_ALL=C awk -v platform_order="$PLATFORM_ORDER" -v sim_uses="$SIM_USES" -v system_uses="$SYSTEM_USES" \
    -v include_families="$INCLUDE_FAMILIES" -v link_families="$LINK_FAMILIES" -v qt_map="$qt_map" \
    -v links="$LAYER_LINKS" "$rules_awk"'
BEGIN {
  load_rules()
  while ((getline line < links) > 0) {
    split(line, f, " ")
    folder_of[f[1]] = f[2]
  }
  close(links)
  bad = 0
}
$2 ~ /^(app|data|ui|platform|sim)(\/|$)/ {
  from = layer($2 "/-")
  for (i = 3; i <= NF; i++) {
    if ($i in folder_of) {
      to = layer(folder_of[$i] "/-")
      why = forbidden(from, to)
      if (why != "") {
        printf "%s (%s) links %s (%s): %s -> %s: %s\n", $1, $2, $i, folder_of[$i], from, to, why
        bad++
      }
      continue
    }
    family = link_family($i)
    if (family == "?") {
      printf "%s (%s) links %s, which no family of LINK_FAMILIES names (scripts/check-layers.sh)\n", $1, $2, $i
      bad++
      continue
    }
    why = family_forbidden(from, family)
    if (why != "") {
      printf "%s (%s) links %s (%s): %s\n", $1, $2, $i, family, why
      bad++
    }
  }
}
END {
  if (bad > 0) {
    printf "check-layers: %d link(s) cross a line between the layers\n", bad
    exit 1
  }
}
' "$LAYER_LINKS" || links_status=$?
fi
[ $links_status -eq 0 ] || [ $status -ne 0 ] || status=$links_status
if [ $named -gt 0 ]; then
  printf 'check-layers: %d line(s) of the platform name the program\n' "$named"
  [ $status -ne 0 ] || status=1
fi
exit $status
