#!/usr/bin/env bash
# Runs a benchmark (or any program) with Qt's accessibility active, as with a
# screen reader on the desktop: a private session bus, the accessibility bus
# launcher on it, an X server (Xvfb) and QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1.
#   bash scripts/bench-accessible.sh build/bin/bench_ui_editor [benchmark options]
# Needs Debian's dbus, at-spi2-core and xvfb.
set -euo pipefail
if [ -z "${MEROVIX_IN_SESSION:-}" ]; then
  MEROVIX_IN_SESSION=1 exec dbus-run-session -- "$0" "$@"
fi
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
launcher=$!
trap 'kill $launcher 2>/dev/null || true' EXIT
sleep 1
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
xvfb-run -a -s "-screen 0 1024x768x24" "$@"
