#!/usr/bin/env bash
# Builds everything with a sanitizer into a folder of its own and runs every test as ./test does.
#
#   scripts/sanitize.sh asan   AddressSanitizer + UndefinedBehaviorSanitizer, LeakSanitizer at exit  (build-asan/)
#   scripts/sanitize.sh tsan   ThreadSanitizer                                                       (build-tsan/)
#
# Before the suite, a planted fault (tests/sanitizer) must be caught: a run whose sanitizer sees nothing
# proves nothing. What is not ours is named, with the reason, in scripts/sanitizer/*.supp.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-}
case "$kind" in
  asan)
    # Undefined behaviour ends the test program at once, so that the test fails and names it. gcc's
    # uninitialised-use warning misfires on the sanitizers' own instrumentation (std::variant moves).
    flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -Wno-maybe-uninitialized"
    ;;
  tsan)
    flags="-fsanitize=thread -fno-omit-frame-pointer"
    ;;
  *)
    echo "usage: $0 asan|tsan" >&2
    exit 2
    ;;
esac
build=${TARNWICK_SANITIZE_BUILD_DIR:-$root/build-$kind}
if [ "$(cd "$(dirname "$build")" 2>/dev/null && pwd)/$(basename "$build")" = "$root/build" ]; then
  echo "$0: the sanitizer build needs a folder of its own, not build/" >&2
  exit 2
fi
jobs=${TARNWICK_JOBS:-$(nproc 2>/dev/null || echo 2)}
supp=$root/scripts/sanitizer
started=$(date +%s)

"$root/scripts/install-deps.sh"
"$root/scripts/npm-deps.sh"
# The sanitizers come with gcc (build-essential); the benchmarks are left out, they measure nothing here.
# -O1 and line tables only (-g1): a report still names every frame's file and line, and the tree builds
# in about 60 % of the time -O2 -g takes (two processors are what CI has for everything).
opt="-O1 -g1 -DNDEBUG"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$opt" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$opt" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" -DCMAKE_MODULE_LINKER_FLAGS="$flags" \
  -DTARNWICK_BUILD_BENCH=OFF -DTARNWICK_SANITIZER="$kind" >/dev/null
cmake --build "$build" -j "$jobs"

# Every instrumented process writes its reports into one folder, the simulators the tests start and
# the programs the scripts start included, whose exit codes no test looks at: the run fails on any
# report there, after the suite. A test program also fails its own test (ASan and UBSan at the first
# error, LSan and TSan through the exit code).
logs=$build/sanitizer-reports
rm -rf "$logs"
mkdir -p "$logs"
export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1:log_path=$logs/asan"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp:log_path=$logs/ubsan"
# Qt and the other libraries are not instrumented: ThreadSanitizer sees only their calls to malloc, free
# and memcpy, never their own locks, and reports those calls as races by the hundred. It is told to take
# only the synchronisation from such libraries; every access of our own code is still checked.
export TSAN_OPTIONS="ignore_noninstrumented_modules=1:suppressions=$supp/tsan.supp:print_suppressions=0:second_deadlock_stack=1:log_path=$logs/tsan"

# Instrumented code takes two to three times the stack of a plain build: the simulator's parser meets
# its nesting limit (error 191) only with more than the usual 8 MB for a main thread.
stack=$(ulimit -s)
if [ "$stack" != unlimited ] && [ "$stack" -lt 32768 ]; then
  ulimit -s 32768 2>/dev/null || echo "$0: cannot raise the stack limit to 32 MB; deep statements may overflow" >&2
fi

canary=$build/bin/tarnwick-sanitizer-canary
echo "== planted fault, must be caught by $kind:"
case "$kind" in
  asan) pattern='ERROR: LeakSanitizer: detected memory leaks' ;;
  tsan) pattern='WARNING: ThreadSanitizer: data race' ;;
esac
status=0
output=$(ASAN_OPTIONS="${ASAN_OPTIONS%:log_path=*}" TSAN_OPTIONS="${TSAN_OPTIONS%:log_path=*}" "$canary" "$kind" 2>&1) \
  || status=$?
if [ "$status" -eq 0 ] || ! grep -q "$pattern" <<<"$output"; then
  echo "$0: $kind did not catch the planted fault of $canary (status $status); the run would prove nothing:" >&2
  echo "$output" >&2
  exit 1
fi
grep -m 1 -A 6 "$pattern" <<<"$output"
echo "== caught (status $status); now the suite"

suite=0
if [ "$kind" = tsan ]; then
  # QProcess's children start through glibc's own clone, not the sanitizer's (tests/sanitizer/PlainClone.c).
  # Built here, without the sanitizer: it is preloaded into every process of the suite, the compilers and
  # the programs that are not instrumented included.
  mkdir -p "$build/lib"
  cc -shared -fPIC -O2 -Wall -o "$build/lib/libtarnwick-tsan-clone.so" "$root/tests/sanitizer/PlainClone.c" -ldl
  export LD_PRELOAD="$build/lib/libtarnwick-tsan-clone.so${LD_PRELOAD:+:$LD_PRELOAD}"
fi
TARNWICK_BUILD_DIR=$build "$root/test" || suite=$?

# The suite's leak suppressions name whole libraries, as its fast unwinder allows (lsan.supp says why):
# the programs of ours that call fontconfig, draw text or open the session bus run once more with the
# full unwinder and only the narrow, one-function suppressions, where a leak of ours through them shows.
if [ "$kind" = asan ]; then
  echo "== the programs that use fontconfig and the session bus, with the full unwinder"
  narrow=(env ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0"
    LSAN_OPTIONS="suppressions=$supp/lsan-narrow.supp:print_suppressions=0" QT_QPA_PLATFORM=offscreen)
  "${narrow[@]}" "$build/bin/fontsystem_probe" >/dev/null || suite=1
  "${narrow[@]}" "$build/bin/fontsystem_probe" --qt-only >/dev/null || suite=1
  "${narrow[@]}" "$build/bin/foundation_tests" --gtest_filter='ErrorBox*:ErrorDisplay*' >/dev/null || suite=1
  "${narrow[@]}" env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$build/bin/x11_receiver_lifetime_tests" >/dev/null || suite=1
fi
reports=$(find "$logs" -type f | sort)
if [ -n "$reports" ]; then
  for r in $reports; do
    echo "== report of $(basename "$r"):"
    head -n 60 "$r"
  done
  echo "$0: $kind: $(wc -l <<<"$reports") process(es) reported, in $logs" >&2
  exit 1
fi
if [ "$suite" -ne 0 ]; then
  echo "$0: $kind: the suite failed (status $suite)" >&2
  exit "$suite"
fi
echo "== $kind: every test green and no report, in $(( $(date +%s) - started )) s"
