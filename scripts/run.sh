#!/usr/bin/env bash
# Installs what is missing, builds and starts the desktop program (build/bin/merovix).
# On a machine without a display (neither DISPLAY nor WAYLAND_DISPLAY set) it says so in one
# line and runs the headless share server instead, on the folder given as argument or else on
# ~/Merovix Share (made when missing; never the repository itself), with the accounts of the
# data folder. With no account yet it says in one line how to add one:
#   echo PASSWORD | build/bin/merovix-share --add-user NAME
set -euo pipefail
folder=${1:-}
# Made absolute before changing folder; one that does not exist is left for the program to report.
if [ -d "$folder" ]; then folder=$(cd "$folder" && pwd); fi
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Only what runs is built: the tests, benchmarks and fuzz harnesses wait for the test command.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target merovix merovix-share
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  if [ -z "$folder" ]; then
    folder="$HOME/Merovix Share"
    mkdir -p "$folder"
  fi
  echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): sharing $folder with the headless merovix-share instead."
  if [ -z "$(build/bin/merovix-share --list-users 2>/dev/null || true)" ]; then
    echo "No account yet, so nobody can log in: add one with  echo PASSWORD | $PWD/build/bin/merovix-share --add-user NAME  (the share is $folder)."
  fi
  exec build/bin/merovix-share "$folder"
fi
exec build/bin/merovix
