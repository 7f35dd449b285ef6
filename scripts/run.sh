#!/usr/bin/env bash
# Installs what is missing, builds, and runs the codec benchmark (the first program there is).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
exec build/bin/bench_codec "$@"
