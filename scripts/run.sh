#!/usr/bin/env bash
# Installs what is missing, builds and starts the desktop program (build/bin/merovix).
# On a machine without a display (neither DISPLAY nor WAYLAND_DISPLAY set) it says so in one
# line and runs the headless share server on the current folder (or the folder given as
# argument) instead, with the accounts of the data folder; add a user first:
#   echo PASSWORD | build/bin/merovix-share --add-user NAME
set -euo pipefail
folder=${1:-$PWD}
# Made absolute before changing folder; one that does not exist is left for the program to report.
if [ -d "$folder" ]; then folder=$(cd "$folder" && pwd); fi
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Only what runs is built: the tests, benchmarks and fuzz harnesses wait for the test command.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target merovix merovix-share
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): sharing $folder with the headless merovix-share instead."
  exec build/bin/merovix-share "$folder"
fi
exec build/bin/merovix
