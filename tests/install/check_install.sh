#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a desktop and its
# users expect there: every file in its usual place, accepted by the
# desktop's own validators, and the documentation where the installed
# program looks for it.
#
#   check_install.sh BUILD_DIR DOC_DIR_FROM_BIN EXPECT_DESKTOP_PROGRAM EXPECT_HELP_FILE
set -uo pipefail
build=$1 doc_from_bin=$2 expect_program=$3 expect_help=$4
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1; then
  cat "$prefix.log"; rm -f "$prefix.log"
  echo "FAIL: cmake --install"; exit 1
fi
rm -f "$prefix.log"

id=org.merovix.Merovix
files=(
  bin/merovix-share
  share/applications/$id.desktop
  share/icons/hicolor/scalable/apps/$id.svg
  share/metainfo/$id.metainfo.xml
  share/man/man1/merovix.1.gz
  share/man/man1/merovix-share.1.gz
  share/doc/merovix/README.md
)
sizes=(16 24 32 48 64 128 256)
for size in "${sizes[@]}"; do files+=("share/icons/hicolor/${size}x${size}/apps/$id.png"); done
[ "$expect_program" = ON ] && files+=(bin/merovix)
[ "$expect_help" = ON ] && files+=(share/doc/merovix/MXHelp.html)
for f in "${files[@]}"; do
  [ -s "$prefix/$f" ] || fail "missing or empty: $f"
done
for program in merovix merovix-share; do
  [ -e "$prefix/bin/$program" ] && { [ -x "$prefix/bin/$program" ] || fail "not executable: bin/$program"; }
done

# Each PNG is of the size its folder says.
for size in "${sizes[@]}"; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
  [ -f "$png" ] || continue
  file -b "$png" | grep -q "^PNG image data, $size x $size," || fail "$png is not a $size x $size PNG: $(file -b "$png")"
done

# The desktop's validators, on the files where they are installed.
desktop=$prefix/share/applications/$id.desktop
if [ -f "$desktop" ]; then
  # Hints pass; errors and warnings do not.
  if ! out=$(desktop-file-validate "$desktop" 2>&1) || grep -Eq "error|warning" <<<"$out"; then
    fail "desktop-file-validate: $out"
  fi
  grep -qx "Exec=merovix %u" "$desktop" || fail "the desktop entry does not start merovix with the link"
  grep -q "^MimeType=.*x-scheme-handler/merovix;" "$desktop" || fail "the desktop entry does not handle merovix:// links"
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  [ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "the desktop entry's icon \"$icon\" is not installed"
fi
metainfo=$prefix/share/metainfo/$id.metainfo.xml
if [ -f "$metainfo" ]; then
  out=$(appstreamcli validate --no-net --no-color "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch the installed desktop entry"
  grep -q "<screenshot type=\"default\">" "$metainfo" || fail "the metainfo has no default screenshot"
fi
for page in merovix merovix-share; do
  gz=$prefix/share/man/man1/$page.1.gz
  [ -f "$gz" ] || continue
  # groff warns about every construct it does not understand.
  out=$(gzip -dc "$gz" | LC_ALL=C.UTF-8 groff -man -ww -z -t 2>&1) || fail "groff on $page.1: $out"
  # Read whole before matching: with pipefail, grep -q stopping early could
  # fail the pipeline while the writer is still writing.
  text=$(gzip -dc "$gz")
  [ -z "$out" ] && grep -q "^\.TH ${page^^} 1 " <<<"$text" || fail "$page.1: ${out:-no .TH line naming the page}"
done

# The installed programs find their documentation from their own folder.
[ -f "$prefix/bin/$doc_from_bin/README.md" ] || fail "bin/$doc_from_bin/README.md: not where the programs look"
if [ "$expect_help" = ON ]; then
  [ -f "$prefix/bin/$doc_from_bin/MXHelp.html" ] || fail "bin/$doc_from_bin/MXHelp.html: not where the program looks"
fi

# The installed share server runs from there.
if [ -x "$prefix/bin/merovix-share" ]; then
  usage=$("$prefix/bin/merovix-share" --help)
  grep -q "^Usage:" <<<"$usage" || fail "the installed merovix-share --help"
fi

if [ $failures -gt 0 ]; then
  echo "$failures problem(s) in the installed tree:"; (cd "$prefix" && find . -type f | sort)
  exit 1
fi
echo "installed tree complete: ${#files[@]} files checked"
