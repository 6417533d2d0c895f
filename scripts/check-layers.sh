#!/usr/bin/env bash
# Refuses an #include that crosses a line between the layers. Arrows point down only:
#
#   app/program, app/verinfo   the programs: tie every layer of the program together
#   ui                         may use data, app's units (MessageUnit, DataUnit) and the platform
#   data                       may use app's units and the platform, but reaches widgets only through small
#                              interfaces: no platform/grid or platform/widgets header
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
# resolved as the compiler does (the including file's folder first, then the source root); one that names
# no file of the tree (Qt, the system, generated headers) is left alone.
#
# Usage: check-layers.sh [ROOT]   (ROOT: the source tree, by default the one this script belongs to)
# Exit status 0 when every include keeps to the layers, 1 with one line per forbidden include otherwise.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

# Bottom first. A new platform folder gets its place here; until then the check names it.
PLATFORM_ORDER="win vcl db network secrets login widgets grid"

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
trap 'rm -f "$files"' EXIT
find "${dirs[@]}" -type f -print | LC_ALL=C sort >"$files"

sources=()
while IFS= read -r f; do
  case "$f" in
    tests/* | bench/*) ;;
    *.cpp | *.cc | *.cxx | *.c | *.h | *.hh | *.hpp | *.hxx | *.inc | *.ipp) sources+=("$f") ;;
  esac
done <"$files"
[ ${#sources[@]} -gt 0 ] || exit 0

# The platform knows nothing of the program, not even by name: no TARNWICK_ name (the program's
# environment variables and build macros) and not the name the program keeps its settings under.
platform_sources=()
for f in "${sources[@]}"; do
  case "$f" in platform/*) platform_sources+=("$f") ;; esac
done
named=0
if [ ${#platform_sources[@]} -gt 0 ]; then
  while IFS= read -r hit; do
    printf '%s: the platform knows nothing of the program (a TARNWICK_ name or "Tarnwick")\n' \
      "$(cut -d: -f1,2 <<<"$hit")"
    named=$((named + 1))
  done < <(grep -nH -E 'TARNWICK_|"Tarnwick"' "${platform_sources[@]}" || true)
fi

status=0
LC_ALL=C awk -v platform_order="$PLATFORM_ORDER" -v sim_uses="$SIM_USES" -v listing="$files" '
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
    return ""
  }
  if (from == "app") {
    if (to == "ui" || to == "data") return "app'"'"'s units are used by ui and data, not the other way round"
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
BEGIN {
  n = split(platform_order, order, " ")
  for (i = 1; i <= n; i++) rank["platform/" order[i]] = i
  n = split(sim_uses, entries, ";")
  for (i = 1; i <= n; i++) {
    split(entries[i], pair, ":")
    gsub(/^[ \t]+|[ \t]+$/, "", pair[1])
    gsub(/^[ \t]+|[ \t]+$/, "", pair[2])
    sim_allowed[pair[1]] = pair[2]
  }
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
  if (target == "") next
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
if [ $named -gt 0 ]; then
  printf 'check-layers: %d line(s) of the platform name the program\n' "$named"
  [ $status -ne 0 ] || status=1
fi
exit $status
