#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: a plain build in build/
# and an AddressSanitizer + UndefinedBehaviorSanitizer build in build/sanitize.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh || exit 1
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
status=0
run_suite() {
  local dir=$1; shift
  echo "=== $dir: build"
  if ! scripts/build.sh "$dir" "$@"; then
    echo "=== $dir: BUILD FAILED"
    status=1
    return
  fi
  echo "=== $dir: tests"
  ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" --timeout 300 || status=1
}
run_suite build
run_suite build/sanitize -DMEROVIX_SANITIZE=ON -DMEROVIX_BENCH=OFF
if [ $status -eq 0 ]; then echo "=== all tests passed in both builds"; else echo "=== FAILURES"; fi
exit $status
