#!/usr/bin/env bash
# Builds everything (as CPack's install step would) and makes the Debian packages with CPack, into
# build/packages (or $TARNWICK_BUILD_DIR/packages): tarnwick_VERSION_ARCH.deb and
# tarnwick-sim_VERSION_ARCH.deb and tarnwick-exporter_VERSION_ARCH.deb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARNWICK_BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
rm -rf "$build/packages"
(cd "$build" && cpack --config CPackConfig.cmake >"$build/cpack.log" 2>&1) || {
  cat "$build/cpack.log" >&2
  echo "cpack failed" >&2
  exit 1
}
ls "$build/packages"/*.deb
