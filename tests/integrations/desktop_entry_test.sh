#!/usr/bin/env bash
# The desktop opens a CUT file with the application of a package's desktop
# entry: with the integrations' MIME entry and one desktop entry installed
# in a scratch data folder, a .cut file is image/x-cut and the default
# application for image/x-cut is that entry, which starts its program on
# the files given; its TryExec keeps it out of the way where that program
# is not installed, and NoDisplay out of the menus. Each entry is tried
# alone. Exit 77 where xdg-mime or
# update-mime-database is absent.
# Usage: desktop_entry_test.sh MIME_XML DESKTOP_FILE...
set -u
mime=$1
shift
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
printf '\001\000\001\000\000\000\002\000\201\000' >"$work/picture.cut"

# As desktops without a session of their own ask (xdg-mime reads the
# desktop entries of XDG_DATA_DIRS itself).
in_scratch() {
  env XDG_DATA_DIRS="$share:/usr/share" XDG_DATA_HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
    XDG_CONFIG_DIRS="$work/config" XDG_CURRENT_DESKTOP=X-Generic "$@"
}
out=$(in_scratch xdg-mime query filetype "$work/picture.cut" 2>&1)
[ "$out" = image/x-cut ] || fail "a .cut file is '$out', not image/x-cut"

for desktop in "$@"; do
  name=${desktop##*/}
  program=$(sed -n 's/^TryExec=//p' "$desktop")
  [ -n "$program" ] || fail "$name has no TryExec"
  grep -qx "Exec=$program %U" "$desktop" || fail "$name does not start $program on the files given"
  grep -qx 'MimeType=image/x-cut;' "$desktop" || fail "$name is not for image/x-cut"
  grep -qx 'NoDisplay=true' "$desktop" || fail "$name would add a second $program to the menus"

  cp "$desktop" "$share/applications/"
  out=$(in_scratch xdg-mime query default image/x-cut 2>&1)
  [ "$out" = "$name" ] || fail "the default application for image/x-cut is '$out', not $name"
  # Without the entry, nothing opens it (the check can fail).
  rm "$share/applications/$name"
  out=$(in_scratch xdg-mime query default image/x-cut 2>&1)
  [ -z "$out" ] || fail "without $name, image/x-cut still opens with '$out'"
  [ "$failures" = 0 ] && echo "desktop entry: $name opens image/x-cut with $program"
done
[ "$failures" = 0 ]
