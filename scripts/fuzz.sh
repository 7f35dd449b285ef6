#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in build/fuzz and runs each for a given time,
# one at a time (a single process each), on a scratch copy of its seed corpus.
#
#   scripts/fuzz.sh [SECONDS] [HARNESS...]
#
# SECONDS defaults to 600 per harness; a run also stops after 10 million
# inputs. HARNESS names are the files of fuzz/ without .cpp (default: all).
# Crash inputs land in build/fuzz/artifacts/<harness>/, logs in
# build/fuzz/logs/; the seed corpus in fuzz/corpus/ is never changed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
if ! command -v clang++ >/dev/null; then
  echo "clang++ not found: fuzzing needs Debian's clang package (apt-get install clang)" >&2
  exit 1
fi

dir=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMEROVIX_FUZZ=ON -DMEROVIX_TESTS=OFF -DMEROVIX_BENCH=OFF >/dev/null

if [ $# -gt 0 ]; then
  harnesses=("$@")
else
  harnesses=()
  for f in fuzz/*.cpp; do harnesses+=("$(basename "$f" .cpp)"); done
fi
cmake --build "$dir" -j"$(nproc)" --target "${harnesses[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
mkdir -p "$dir/logs"
status=0
for h in "${harnesses[@]}"; do
  work="$dir/corpus-work/$h"
  artifacts="$dir/artifacts/$h"
  rm -rf "$work"
  mkdir -p "$work" "$artifacts"
  [ -d "fuzz/corpus/$h" ] && cp -r "fuzz/corpus/$h/." "$work/"
  log="$dir/logs/$h.log"
  # Each server input reaches many thousands of coverage features; the entropic
  # schedule's per-feature bookkeeping would then cost more than the input itself.
  extra=()
  [ "$h" = server ] && extra=(-entropic=0)
  echo "=== $h: ${seconds}s"
  if "$dir/bin/fuzz_$h" "$work" -max_total_time="$seconds" -runs=10000000 -rss_limit_mb=2048 \
      -timeout=25 -print_final_stats=1 -artifact_prefix="$artifacts/" "${extra[@]}" >"$log" 2>&1; then
    result=ok
  else
    result=FINDING
    status=1
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  took=$(grep -o 'Done [0-9]* runs in [0-9]* second' "$log" | grep -o 'in [0-9]*' | grep -o '[0-9]*' | tail -1)
  echo "=== $h: $result, ${runs:-?} inputs, ${took:-?} s (log $log)"
done
exit $status
