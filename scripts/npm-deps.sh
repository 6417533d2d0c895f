#!/usr/bin/env bash
# Installs the npm packages that the protocol tests use (tedious), from the lock file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/tests/integration/sim/node"
[ -f "$dir/package.json" ] || exit 0
if [ ! -d "$dir/node_modules/tedious" ]; then
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
fi
