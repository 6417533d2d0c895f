#!/usr/bin/env bash
# Every test's name is its own and the same at every listing: no two tests of one name, no memory address
# or printed object in a name (a table of cases names each case: tests/support/CaseName.h), and two
# listings alike. So a failing case can be run again by its name (ctest -R, --gtest_filter) and CTest's
# record of each test's cost finds it the next time.
# Usage: check-test-names.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: check-test-names.sh BUILD_DIR}
cd "$build"
list() { ctest -N | sed -n 's/^ *Test *#[0-9]*: //p'; }
first=$(list)
second=$(list)
status=0
if [ -z "$first" ]; then
  echo "check-test-names: ctest lists no tests in $build" >&2
  exit 2
fi
if [ "$first" != "$second" ]; then
  echo "check-test-names: two listings differ:"
  diff <(echo "$first") <(echo "$second") || true
  status=1
fi
duplicates=$(LC_ALL=C sort <<<"$first" | uniq -d)
if [ -n "$duplicates" ]; then
  echo "check-test-names: names held by more than one test (give one build a TEST_PREFIX):"
  echo "$duplicates"
  status=1
fi
# gtest's print of a value it cannot show ("24-byte object <48-7A ...>"), an address, or what a
# listing's comment (" # GetParam() = ...") leaves in a name when no name generator gave one.
bad=$(grep -E 'byte object|0x[0-9A-Fa-f]{6,}|#|GetParam|TypeParam|[[:space:]]' <<<"$first" || true)
if [ -n "$bad" ]; then
  echo "check-test-names: names that hold a printed value or an address (give the table a name generator):"
  echo "$bad"
  status=1
fi
[ $status -ne 0 ] || echo "check-test-names: $(wc -l <<<"$first") names, each its own and stable"
exit $status
