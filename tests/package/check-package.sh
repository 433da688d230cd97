#!/usr/bin/env bash
# Installs a build into a temporary prefix and makes its stick bundle, then
# checks what a user gets: the installed files, a valid desktop file, and a
# bundle with a stripped launcher that needs no libstdc++ of the system.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/pellisto-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/pellisto bin/pellisto-gif share/man/man1/pellisto.1 share/man/man1/pellisto-gif.1 \
         share/applications/pellisto-gif.desktop; do
  [ -e "$work/prefix/$f" ] || fail "missing $f after cmake --install"
done
[ -x "$work/prefix/bin/pellisto" ] || fail "bin/pellisto not executable"
# The stick's files stay out of a normal installation.
[ ! -e "$work/prefix/pellisto" ] || fail "the stick bundle leaked into the installation"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$work/prefix/share/applications/pellisto-gif.desktop" || fail "desktop file invalid"
fi
if command -v man >/dev/null; then
  for page in pellisto pellisto-gif; do
    MANWIDTH=80 man -l "$work/prefix/share/man/man1/$page.1" 2>&1 >/dev/null | grep -q . &&
      fail "man page $page.1 has warnings"
  done
fi

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null)
bundle=$(ls "$work"/package/pellisto-stick-*.tar.gz 2>/dev/null | head -1)
[ -n "$bundle" ] || fail "no pellisto-stick-*.tar.gz"
mkdir "$work/stick"
tar -xzf "$bundle" -C "$work/stick"
s=$work/stick/pellisto
for f in pellisto autorun.sh options.ini picture.gif README-STICK.txt; do
  [ -f "$s/$f" ] || fail "bundle lacks $f"
done
[ -d "$s/data" ] || fail "bundle lacks data/"
[ -z "$(ls -A "$s/data")" ] || fail "data/ is not empty"
[ -x "$s/autorun.sh" ] || fail "autorun.sh not executable"
[ -x "$s/pellisto" ] || fail "pellisto not executable"
readelf -S "$s/pellisto" | grep -q '\.symtab' && fail "pellisto is not stripped"
readelf -S "$s/pellisto" | grep -q '\.debug_' && fail "pellisto carries debug information"
deps=$(ldd "$s/pellisto")
echo "$deps" | grep -Eq 'libstdc\+\+|libgcc_s' && fail "pellisto needs the system's C++ run time: $deps"
# Beyond the C library only the display, font and PNG libraries.
extra=$(echo "$deps" | awk '{print $1}' | grep -Ev '^(linux-vdso|/lib64/ld-linux|libc\.|libm\.|libX11|libxcb|libXau|libXdmcp|libfreetype|libfontconfig|libpng|libz\.|libbz2|libbrotli|libexpat|libuuid|libmd\.|libbsd)' || true)
[ -z "$extra" ] || fail "unexpected libraries: $extra"
echo "install layout and stick bundle: ok ($(du -h "$s/pellisto" | cut -f1) launcher)"
