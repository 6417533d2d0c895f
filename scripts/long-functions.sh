#!/usr/bin/env bash
# Lists every function of app/, data/, ui/, platform/ and sim/ longer than the threshold (80 lines by
# default), longest first, and the longest of each folder: clang-tidy's readability-function-size over
# the build's compile_commands.json (a build must have been configured). A report: the exit status is 0
# unless --fail is given, then 1 when any function is over the threshold.
# Usage: long-functions.sh [--fail] [BUILD_DIR] [THRESHOLD]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
fail=0
if [ "${1:-}" = "--fail" ]; then
  fail=1
  shift
fi
build=${1:-${TARNWICK_BUILD_DIR:-$root/build}}
threshold=${2:-80}
jobs=${TARNWICK_JOBS:-$(nproc 2>/dev/null || echo 2)}
[ -f "$build/compile_commands.json" ] || { echo "long-functions: no $build/compile_commands.json (build first)" >&2; exit 2; }
command -v clang-tidy >/dev/null || { echo "long-functions: clang-tidy is missing (scripts/packages.txt)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The translation units of those folders, once each (the fuzz trees compile some twice).
python3 - "$build/compile_commands.json" "$root" >"$work/files" <<'PY'
import json, os, sys
root = os.path.realpath(sys.argv[2])
seen = set()
for entry in json.load(open(sys.argv[1])):
    path = os.path.realpath(os.path.join(entry.get("directory", ""), entry["file"]))
    rel = os.path.relpath(path, root)
    if rel.split(os.sep)[0] in ("app", "data", "ui", "platform", "sim") and rel not in seen:
        seen.add(rel)
        print(path)
PY
config="{CheckOptions: [{key: readability-function-size.LineThreshold, value: $threshold}]}"
# Headers of those folders too (inline functions); each finding is kept once below.
filter="^$root/(app|data|ui|platform|sim)/"
xargs -P "$jobs" -n 4 clang-tidy -p "$build" --quiet --checks='-*,readability-function-size' \
  --config="$config" --header-filter="$filter" --extra-arg=-Wno-unknown-warning-option \
  <"$work/files" >"$work/out" 2>/dev/null || true

# "LINES<TAB>path:line<TAB>function" from each warning and the note after it.
awk -v root="$root/" '
/warning: function .* exceeds recommended size/ {
  where = $1; sub(/:[0-9]+:$/, "", where); sub(/:$/, "", where)
  name = $0; sub(/^.*warning: function \047/, "", name); sub(/\047 exceeds.*$/, "", name)
  next
}
/note: [0-9]+ lines including whitespace and comments/ && where != "" {
  lines = $0; sub(/^.*note: /, "", lines); sub(/ lines.*$/, "", lines)
  sub("^" root, "", where)
  print lines "\t" where "\t" name
  where = ""
}
' "$work/out" | sort -t "$(printf '\t')" -k2,2 -u | sort -t "$(printf '\t')" -k1,1nr >"$work/long"

count=$(wc -l <"$work/long")
echo "Functions over $threshold lines: $count"
awk -F '\t' '{ printf "%6d  %-60s %s\n", $1, $2, $3 }' "$work/long"
echo
echo "Longest of each folder:"
for folder in app data ui platform sim; do
  line=$(awk -F '\t' -v f="$folder/" 'index($2, f) == 1 { print; exit }' "$work/long")
  if [ -n "$line" ]; then
    awk -F '\t' -v f="$folder" '{ printf "  %-9s %5d  %s  %s\n", f "/", $1, $2, $3 }' <<<"$line"
  else
    printf '  %-9s none over %d lines\n' "$folder/" "$threshold"
  fi
done
[ "$fail" -eq 1 ] && [ "$count" -gt 0 ] && exit 1
exit 0
