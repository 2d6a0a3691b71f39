#!/usr/bin/env bash
# The README's install line, as it stands, run in a scratch root: it names
# exactly the amd64 packages scripts/package left in build/packages/ (and the
# README's list of cutfilter's dependencies is the package's), and apt-get
# installs them all there (the scratch root's package database is a copy of
# this machine's, so their dependencies are met; maintainer scripts run
# without chroot under DPKG_ROOT). Then, with the scratch root's /usr laid
# over the machine's in a private mount namespace (nothing of the machine
# changes) and no variable set: ImageMagick's convert and mogrify and
# GraphicsMagick's gm convert and gm mogrify write CUT files. GraphicsMagick's
# delegates.mgk is Debian's with the CUT entry, made anew when Debian's
# package brings a new one (a package of the same name and version with a
# changed file, installed in the scratch root), and back as Debian's, byte for byte, after apt-get purge,
# which leaves nothing of the packages behind.
#
# usage: readme_install_test.sh SOURCE_DIR   (after scripts/package; as root, else skipped)
set -u
source_dir=$(realpath -- "$1")
readme=$source_dir/README.md
packages=$source_dir/build/packages
[ "$(id -u)" = 0 ] || { echo "SKIP: needs root (apt-get, a mount namespace)"; exit 77; }
for tool in apt-get dpkg dpkg-deb unshare; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# --- the line, and the files it names -----------------------------------------
line=$(grep -E '^(sudo )?apt-get install \./build/packages/' "$readme")
[ "$(grep -cE '^(sudo )?apt-get install \./build/packages/' "$readme")" = 1 ] ||
  { echo "FAIL: the README has not exactly one install line: $line"; exit 1; }
named=$(tr ' ' '\n' <<<"$line" | sed -n 's|^\./build/packages/||p' | sort | xargs)
made=$(cd "$packages" 2>/dev/null && ls -1 -- *.deb | sort | xargs)
[ -n "$made" ] || { echo "FAIL: no packages in build/packages (run scripts/package)"; exit 1; }
[ "$named" = "$made" ] || fail "the README installs '$named'; scripts/package made '$made'"

# The README's list of cutfilter's dependencies is the package's.
listed=$(tr '\n' ' ' <"$readme" | sed -n 's/.*its `Depends` (\([^)]*\)).*/\1/p' | tr -d '`,' | xargs -n1 | sort | xargs)
deb=$(ls "$packages"/cutfilter_*_amd64.deb 2>/dev/null | head -1)
if [ -n "$deb" ]; then
  depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/(.*//; s/:.*//' | xargs -n1 | sort | xargs)
  [ "$listed" = "$depends" ] || fail "the README lists cutfilter's dependencies as '$listed'; the package has '$depends'"
fi

# --- a scratch root whose package database is this machine's ------------------
root=$work/root
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info" "$root/var/cache/apt/archives/partial" \
         "$root/var/lib/apt/lists/partial" "$root/var/log/apt" "$root/etc/apt/apt.conf.d"
cp /var/lib/dpkg/status "$root/var/lib/dpkg/status"
cp /var/lib/dpkg/arch "$root/var/lib/dpkg/arch" 2>/dev/null
: >"$root/etc/apt/sources.list"
# GraphicsMagick's delegates.mgk as Debian's package put it, in the root.
gm_file=$(ls /usr/lib/GraphicsMagick-*/config/delegates.mgk 2>/dev/null | head -1)
if [ -n "$gm_file" ]; then
  mkdir -p "$root${gm_file%/*}"
  cp "$gm_file" "$root$gm_file"
fi

# apt-get and dpkg as the line runs them, aimed at the scratch root.
apt_options=(-o Dir::Etc::sourcelist="$root/etc/apt/sources.list" -o Dir::Etc::sourceparts=-
             -o Dir::Etc::parts="$root/etc/apt/apt.conf.d" -o Dir::State="$root/var/lib/apt"
             -o Dir::State::status="$root/var/lib/dpkg/status" -o Dir::Cache="$root/var/cache/apt"
             -o Dir::Log="$root/var/log/apt" -o Debug::NoLocking=1 -o APT::Sandbox::User=root
             -o DPkg::Options::=--root="$root" -o DPkg::Options::=--force-script-chrootless
             -o DPkg::Options::=--log=/dev/null)
apt-get() { DEBIAN_FRONTEND=noninteractive command apt-get "${apt_options[@]}" -y -q "$@"; }
dpkg() { command dpkg --root="$root" --force-script-chrootless --log=/dev/null "$@"; }
sudo() { "$@"; }
export -f apt-get dpkg sudo 2>/dev/null
status_of() { dpkg-query --root="$root" -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null; }

(cd "$source_dir" && eval "$line") >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; echo "FAIL: the README's install line failed"; exit 1; }
for deb in "$packages"/*.deb; do
  name=$(dpkg-deb -f "$deb" Package)
  [[ $(status_of "$name") == ii* ]] || fail "$name is not installed: $(status_of "$name")"
done
[ -x "$root/usr/bin/cutconv" ] || fail "no /usr/bin/cutconv"
# What a double-click on a CUT file needs: the type and the applications for it.
for file in share/mime/packages/cutfilter.xml share/applications/cutfilter-gimp.desktop \
    share/applications/cutfilter-gwenview.desktop share/applications/cutfilter-kolourpaint.desktop; do
  [ -f "$root/usr/$file" ] || fail "no /usr/$file"
done

# --- the programs, with the root's /usr over the machine's ----------------------
# in_root COMMAND...: COMMAND in a mount namespace where /usr is the scratch
# root's over the machine's, in a work folder, with no variable of ours set.
in_root() {
  unshare -m bash -c 'mount -t overlay overlay -o lowerdir="$1/usr":/usr /usr || exit 99
    cd "$2" && shift 2 && env -u MAGICK_CONFIGURE_PATH -u MAGICK_CODER_MODULE_PATH -u CUTCONV "$@"' \
    _ "$root" "$work/pictures" "$@"
}
mkdir -p "$work/pictures"
/usr/bin/gm convert -size 20x10 xc:red -fill blue -draw 'rectangle 0,0 9,9' PNG24:"$work/pictures/in.png"
if in_root true; then
  check_written() {
    local what=$1 cut=$2
    in_root cutconv info -q -- "$cut" >/dev/null 2>&1 && [ -s "$work/pictures/${cut%.cut}.PAL" ] ||
      fail "$what: no CUT file with its PAL"
  }
  if [ -x /usr/bin/convert-im6.q16 ]; then
    in_root convert-im6.q16 in.png im.cut 2>"$work/err" || fail "convert: $(cat "$work/err")"
    check_written "ImageMagick convert" im.cut
    cp "$work/pictures/in.png" "$work/pictures/imm.png"
    in_root mogrify-im6.q16 -format cut imm.png 2>"$work/err" || fail "mogrify: $(cat "$work/err")"
    check_written "ImageMagick mogrify" imm.cut
  fi
  if [ -x /usr/bin/gm ]; then
    in_root gm convert in.png gm.cut 2>"$work/err" || fail "gm convert: $(cat "$work/err")"
    check_written "gm convert" gm.cut
    cp "$work/pictures/in.png" "$work/pictures/gmm.png"
    in_root gm mogrify -format cut gmm.png 2>"$work/err" || fail "gm mogrify: $(cat "$work/err")"
    check_written "gm mogrify" gmm.cut
  fi
else
  echo "note: no overlay mount here; the installed programs are not run"
fi

# --- GraphicsMagick's file: Debian's with the entry, kept so through updates -----
if [ -n "$gm_file" ]; then
  entry='encode="cut"'
  grep -qF "$entry" "$root$gm_file" || fail "the installed delegates.mgk has no CUT entry"
  diff <(grep -vF -e "$entry" -e 'cutfilter: write CUT' "$root$gm_file") "$gm_file" >/dev/null ||
    fail "the installed delegates.mgk is not Debian's with the entry added"
  # Debian's package brings a new delegates.mgk (installed again, as an
  # update does, with a changed file; the same version keeps the packages
  # that depend on it exactly met).
  gm_package=$(dpkg-query -S "$gm_file" | cut -d: -f1)
  gm_version=$(dpkg-query -W -f='${Version}' "$gm_package")
  fake=$work/fake
  mkdir -p "$fake/DEBIAN" "$fake${gm_file%/*}"
  sed 's|</delegatemap>|  <delegate decode="x-updated" command="true" />\n</delegatemap>|' "$gm_file" >"$fake$gm_file"
  printf 'Package: %s\nVersion: %s\nArchitecture: %s\nMaintainer: test <test@example.org>\nDescription: a newer delegates.mgk\n' \
    "$gm_package" "$gm_version" "$(dpkg-query -W -f='${Architecture}' "$gm_package")" >"$fake/DEBIAN/control"
  command dpkg-deb --root-owner-group -b "$fake" "$work/update.deb" >/dev/null
  dpkg --force-depends -i "$work/update.deb" >"$work/update.log" 2>&1 || { cat "$work/update.log"; fail "the update failed"; }
  grep -q 'x-updated' "$root$gm_file" && grep -qF "$entry" "$root$gm_file" ||
    fail "after GraphicsMagick's update, delegates.mgk is not the new one with the entry"
fi

# --- removal: nothing of ours left, Debian's file back ---------------------------
names=()
for deb in "$packages"/*.deb; do names+=("$(dpkg-deb -f "$deb" Package)"); done
apt-get purge "${names[@]}" >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "apt-get purge failed"; }
if [ -n "$gm_file" ]; then
  cmp -s "$root$gm_file" "$fake$gm_file" || fail "after purge, delegates.mgk is not Debian's"
  [ -z "$(command dpkg-divert --admindir="$root/var/lib/dpkg" --list '*cutfilter*')" ] ||
    fail "a diversion is left: $(command dpkg-divert --admindir="$root/var/lib/dpkg" --list '*cutfilter*')"
fi
left=$(cd "$root" && find . \( -path ./var -o -path ./etc/apt \) -prune -o ! -type d -print | grep -v "^\.${gm_file}\$")
[ -z "$left" ] || fail "purge left behind: $left"

[ "$failures" = 0 ] && echo "README install line: installs, works with no variable set, survives an update, purges clean"
[ "$failures" = 0 ]
