#!/usr/bin/env bash
# The desktop opens a CUT file with GIMP: with the plug-in package's desktop
# entry and the integrations' MIME entry installed in a scratch data folder,
# the default application for image/x-cut, which a .cut file is, is that
# entry, which starts GIMP on the file. Exit 77 where xdg-mime or
# update-mime-database is absent.
# Usage: gimp_desktop_test.sh DESKTOP_FILE MIME_XML
set -u
desktop=$1 mime=$2
for tool in xdg-mime update-mime-database; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

share=$work/share
mkdir -p "$share/mime/packages" "$share/applications" "$work/home" "$work/config"
cp "$mime" "$share/mime/packages/"
XDG_DATA_DIRS="$share" update-mime-database "$share/mime" >/dev/null || fail "update-mime-database failed"
cp "$desktop" "$share/applications/"
name=${desktop##*/}
grep -qx 'Exec=gimp-2.10 %U' "$desktop" || fail "$name does not start GIMP on the files given"

# xdg-mime, as desktops without a session of their own ask (it reads the
# desktop entries of XDG_DATA_DIRS itself).
in_scratch() {
  env XDG_DATA_DIRS="$share:/usr/share" XDG_DATA_HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
    XDG_CONFIG_DIRS="$work/config" XDG_CURRENT_DESKTOP=X-Generic "$@"
}
printf '\001\000\001\000\000\000\002\000\201\000' >"$work/picture.cut"
out=$(in_scratch xdg-mime query filetype "$work/picture.cut" 2>&1)
[ "$out" = image/x-cut ] || fail "a .cut file is '$out', not image/x-cut"
out=$(in_scratch xdg-mime query default image/x-cut 2>&1)
[ "$out" = "$name" ] || fail "the default application for image/x-cut is '$out', not $name"
# Without the entry, nothing opens it (the check can fail).
rm "$share/applications/$name"
out=$(in_scratch xdg-mime query default image/x-cut 2>&1)
[ -z "$out" ] || fail "without $name, image/x-cut still opens with '$out'"

[ "$failures" = 0 ] && echo "desktop entry: GIMP opens image/x-cut"
[ "$failures" = 0 ]
