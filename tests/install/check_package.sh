#!/usr/bin/env bash
# Builds the Debian package as the README says (cpack -G DEB) into a scratch
# folder and checks it: its name and fields, dependencies computed from the
# programs' libraries, the files it installs under /usr, and that apt would
# install it here.
#
#   check_package.sh BUILD_DIR EXPECT_DESKTOP_PROGRAM
set -uo pipefail
build=$1 expect_program=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log"; echo "FAIL: cpack -G DEB"; exit 1
fi
debs=("$out"/merovix_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { ls "$out"; echo "FAIL: no single merovix_*.deb"; exit 1; }
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = merovix ] || fail "Package: $(field Package)"
[ "$(field Section)" = devel ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
# Read whole first: with pipefail, a reader that stops early (head, grep -q)
# would fail the pipeline whenever dpkg-deb is still writing.
description=$(field Description)
[[ ${description%%$'\n'*} == *"edit the same source files"* ]] || fail "Description: $description"
# Computed by dpkg-shlibdeps: the C library and Qt, with versions.
depends=$(field Depends)
for lib in "libc6 (>=" "libqt6core6" "libqt6network6" "libqt6svg6" "hicolor-icon-theme"; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
if [ "$expect_program" = ON ]; then
  [[ $depends == *libqt6widgets6* ]] || fail "Depends lacks libqt6widgets6: $depends"
fi

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
wanted=(./usr/bin/merovix-share ./usr/share/applications/org.merovix.Merovix.desktop
        ./usr/share/icons/hicolor/scalable/apps/org.merovix.Merovix.svg
        ./usr/share/icons/hicolor/48x48/apps/org.merovix.Merovix.png
        ./usr/share/metainfo/org.merovix.Merovix.metainfo.xml ./usr/share/man/man1/merovix.1.gz
        ./usr/share/doc/merovix/README.md)
[ "$expect_program" = ON ] && wanted+=(./usr/bin/merovix)
for f in "${wanted[@]}"; do
  grep -qx -- "$f" <<<"$contents" || fail "the package lacks $f"
done
outside=$(grep -v '^\./usr' <<<"$contents")
[ -n "$outside" ] && fail "the package installs outside /usr: $outside"

# apt resolves its dependencies (simulated: nothing is installed).
if ! sim=$(apt-get install --simulate --no-install-recommends "$deb" 2>&1); then
  fail "apt-get install --simulate: $sim"
fi

[ $failures -eq 0 ] || exit 1
echo "package $(basename "$deb") checked"
