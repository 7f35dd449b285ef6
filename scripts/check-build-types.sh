#!/usr/bin/env bash
# Builds everything once per common build type, each with -Werror, in
# build/types/<name>: Release, Debug, RelWithDebInfo, and Debian's default
# hardening flags (dpkg-buildflags, CPPFLAGS passed with CXXFLAGS as
# debhelper does). Not part of the test command: it takes a while.
#
#   scripts/check-build-types.sh [NAME...]   # names: Release Debug RelWithDebInfo Debian
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh || exit 1
types=("$@")
[ ${#types[@]} -gt 0 ] || types=(Release Debug RelWithDebInfo Debian)
status=0
configure() {
  local type=$1 dir=$2
  if [ "$type" = Debian ]; then
    (eval "$(dpkg-buildflags --export=sh)"
     export CXXFLAGS="$CXXFLAGS $CPPFLAGS"
     cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=None)
  else
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$type"
  fi
}
for type in "${types[@]}"; do
  dir=build/types/$type
  echo "=== $type"
  if configure "$type" "$dir" >/dev/null && cmake --build "$dir" -j"$(nproc)" >"$dir.log" 2>&1; then
    echo "=== $type: clean"
  else
    echo "=== $type: FAILED (see $dir.log)"
    status=1
  fi
done
exit $status
