#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build, the tests and the program still miss.
# Runs apt-get update only when something has to be installed.
set -euo pipefail
# qt6-qpa-plugins: the desktop program's X11 and Wayland platforms; adwaita-icon-theme: its file icons.
packages=(cmake g++ make pkg-config qt6-base-dev qt6-svg-dev libqscintilla2-qt6-dev libgl-dev
          qt6-qpa-plugins adwaita-icon-theme
          libssl-dev  # the sharer's own TLS certificate is made with libcrypto
          libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth
          # the icon's PNG sizes, the validators of the installed desktop files, the Debian package
          librsvg2-bin gzip desktop-file-utils appstream groff-base file dpkg-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
