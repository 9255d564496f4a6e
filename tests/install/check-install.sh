#!/bin/sh
# Installs the build tree into a scratch DESTDIR and checks that the program, its desktop entry
# and its icon land where freedesktop.org's rules look for them, and that they name each other.
# Usage: check-install.sh BUILD_DIR DESKTOP_ID
set -eu
build="$1"
id="$2"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" >/dev/null
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
root="$stage$prefix"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
entry="$root/share/applications/$id.desktop"
icon="$root/share/icons/hicolor/scalable/apps/$id.svg"
[ -f "$entry" ] || fail "no desktop entry at $entry"
[ -f "$icon" ] || fail "no icon at $icon"
grep -q '<svg' "$icon" || fail "the icon is no SVG image"

value() {
    sed -n "s/^$1=//p" "$entry"
}
expect() {
    [ "$(value "$1")" = "$2" ] || fail "$1 is '$(value "$1")', expected '$2'"
}
expect Type Application
expect Name "Yoxa Vodadereda"
expect Icon "$id"
expect Terminal false
# Qt names the class of its X11 windows after the application name that main() sets.
expect StartupWMClass Vodadereda
[ -n "$(value Categories)" ] || fail "no Categories"
program=$(value Exec | cut -d' ' -f1)
[ -x "$root/bin/$program" ] || fail "Exec runs '$program', which is not installed in bin"

if command -v desktop-file-validate >/dev/null 2>&1; then
    # It reports warnings and hints on its output but fails only on errors; all of them count.
    report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
    [ -z "$report" ] || fail "desktop-file-validate: $report"
else
    echo "desktop-file-validate is not installed; the entry's syntax was not checked"
fi
echo "installed: bin/$program, share/applications/$id.desktop, share/icons/hicolor/scalable/apps/$id.svg"
