#!/usr/bin/env bash
# ImageMagick 6 and GraphicsMagick write CUT files through the delegate
# wrapper: `convert in.png out.cut` gives out.cut and out.PAL whose pixels
# are the picture's (its png8 reduction when it has more than 256 colours),
# for awkward names too, with the mode of a new file under the umask; a
# file that cannot be written is named on standard error; mogrify works.
# Each program runs with the delegate file of the build tree, found through
# MAGICK_CONFIGURE_PATH. A program that is not installed is skipped; with
# neither, the test is skipped (77).
#
# usage: magick_test.sh CUTCONV IMAGEMAGICK_CONFIG_DIR GRAPHICSMAGICK_CONFIG_DIR
set -u
export CUTCONV=$(realpath -- "$1")
im_config=$(realpath -- "$2")
gm_config=$(realpath -- "$3")
IM_CONVERT=/usr/bin/convert-im6.q16
IM_MOGRIFY=/usr/bin/mogrify-im6.q16
GM=/usr/bin/gm

tools=()
if [ -x "$IM_CONVERT" ] && [ -x "$IM_MOGRIFY" ]; then tools+=(im); else echo "skipping ImageMagick 6: not installed"; fi
if [ -x "$GM" ]; then tools+=(gm); else echo "skipping GraphicsMagick: not installed"; fi
if [ ${#tools[@]} -eq 0 ]; then
  echo "skipped: neither ImageMagick 6 nor GraphicsMagick is installed (Debian: imagemagick graphicsmagick)"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The programs' temporary files (and anything left there) in the scratch folder.
mkdir "$work/tmp"
export TMPDIR=$work/tmp MAGICK_TEMPORARY_PATH=$work/tmp MAGICK_TMPDIR=$work/tmp
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A user's umask, so that the expected mode differs from both 0600 and 0644.
umask 002
new_file_mode=664

# convert TOOL ARGS... / mogrify TOOL ARGS...: the tool's program with the
# build tree's delegate file.
convert() {
  local tool=$1
  shift
  case $tool in
    im) MAGICK_CONFIGURE_PATH=$im_config "$IM_CONVERT" "$@" ;;
    gm) MAGICK_CONFIGURE_PATH=$gm_config "$GM" convert "$@" ;;
  esac
}
mogrify() {
  local tool=$1
  shift
  case $tool in
    im) MAGICK_CONFIGURE_PATH=$im_config "$IM_MOGRIFY" "$@" ;;
    gm) MAGICK_CONFIGURE_PATH=$gm_config "$GM" mogrify "$@" ;;
  esac
}

# pixels TOOL IMAGE: the image's size and 8-bit RGB samples, as a PPM.
pixels() { convert "$1" "$2" -depth 8 ppm:-; }

# same_pixels TOOL CUT EXPECTED.png WHAT: CUT, decoded by cutconv with the
# PAL beside it, has the pixels of EXPECTED.png.
same_pixels() {
  local tool=$1 cut=$2 expected=$3 what=$4
  local decoded=$work/decoded.png
  rm -f "$decoded"
  [ -s "$cut" ] || { fail "$what: no ${cut##*/}"; return; }
  [ -s "${cut%.*}.PAL" ] || { fail "$what: no PAL beside ${cut##*/}"; return; }
  "$CUTCONV" decode -q -f -o "$decoded" -- "$cut" || { fail "$what: cutconv cannot decode ${cut##*/}"; return; }
  cmp -s <(pixels "$tool" "$decoded") <(pixels "$tool" "$expected") ||
    fail "$what: ${cut##*/} does not have the picture's pixels"
}

# has_mode FILE MODE WHAT: FILE gets MODE within a few seconds (ImageMagick
# renames its own copy over the file once the wrapper has returned, and the
# wrapper's watcher then mends the mode).
has_mode() {
  local file=$1 mode=$2 what=$3 tries=0
  while [ "$(stat -c %a -- "$file" 2>/dev/null)" != "$mode" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 200 ]; then
      fail "$what: ${file##*/} has mode $(stat -c %a -- "$file" 2>/dev/null), not $mode"
      return
    fi
    sleep 0.05
  done
}

for tool in "${tools[@]}"; do
  dir=$work/$tool
  mkdir -p "$dir/sub dir"
  cd "$dir" || exit 1
  # Few colours, as truecolour: the reduction to png8 must keep them exactly.
  # 130 pixels wide: lines longer than one packet.
  convert "$tool" -size 130x5 xc:white +antialias -fill red -draw 'rectangle 0,0 60,2' \
    -fill '#0000c0' -draw 'point 129,4' -fill '#123456' -draw 'rectangle 100,1 128,3' PNG24:few.png ||
    { fail "$tool cannot make a picture"; continue; }
  # More than 256 colours: reduced first, as the png8 writer reduces it.
  convert "$tool" rose: PNG24:many.png && convert "$tool" many.png png8:many-reduced.png ||
    { fail "$tool cannot make the many-colour picture"; continue; }

  # A new file, then the same name again with another picture.
  convert "$tool" many.png out.cut 2>"$work/err" || fail "$tool: convert many.png out.cut failed: $(cat "$work/err")"
  same_pixels "$tool" out.cut many-reduced.png "$tool many colours"
  convert "$tool" few.png out.cut 2>"$work/err" || fail "$tool: convert few.png out.cut failed: $(cat "$work/err")"
  [ -s "$work/err" ] && fail "$tool: a conversion that worked said: $(cat "$work/err")"
  same_pixels "$tool" out.cut few.png "$tool few colours, replacing"
  has_mode out.cut $new_file_mode "$tool"
  has_mode out.PAL $new_file_mode "$tool"

  # Names with spaces, quotes, shell characters, a leading dash (given
  # through the format prefix, as a user would), in a folder with a space.
  for name in "sub dir/with space" "sub dir/quo\"te's" "sub dir/semi;colon \$HOME \`x\`" "-dash" \
    "magick-abcdefghijklmnopqrstuvwxyz012345"; do
    case $name in
      -*) convert "$tool" few.png "cut:$name.cut" 2>"$work/err" ;;
      *) convert "$tool" few.png "$name.cut" 2>"$work/err" ;;
    esac || fail "$tool: convert to '$name.cut' failed: $(cat "$work/err")"
    same_pixels "$tool" "./$name.cut" few.png "$tool '$name'"
  done

  # A PAL that cannot be written (a folder has its name): the failure is
  # said with the file's name (ImageMagick exits 0 all the same).
  mkdir blocked.PAL
  convert "$tool" few.png blocked.cut 2>"$work/err"
  status=$?
  grep -q 'blocked\.cut' "$work/err" || fail "$tool: the failure does not name blocked.cut: $(cat "$work/err")"
  [ "$tool" = gm ] && [ $status -eq 0 ] && fail "gm: exit status 0 for a failed write"
  [ -s blocked.cut ] && "$CUTCONV" info -q -- blocked.cut >/dev/null 2>&1 && fail "$tool: a failed write left a CUT file"

  # Standard output has no place for the PAL: refused, with a message,
  # and no PAL left among the temporary files.
  convert "$tool" few.png cut:- >"$work/stdout" 2>"$work/err"
  status=$?
  grep -q 'standard output' "$work/err" || fail "$tool: writing to standard output was not refused: $(cat "$work/err")"
  [ "$tool" = gm ] && [ $status -eq 0 ] && fail "gm: exit status 0 for standard output"
  compgen -G "$work/tmp/*.PAL" >/dev/null && fail "$tool: a PAL was left among the temporary files"

  # A picture of two frames: the first is written.
  convert "$tool" few.png many.png two.cut 2>"$work/err" || fail "$tool: two frames failed: $(cat "$work/err")"
  same_pixels "$tool" two.cut few.png "$tool two frames"

  # mogrify -format cut *.png: each PNG gets its CUT and PAL beside it.
  mkdir batch
  cp few.png batch/one.png
  cp few.png "batch/two words.png"
  (cd batch && mogrify "$tool" -format cut *.png) 2>"$work/err" ||
    fail "$tool: mogrify failed: $(cat "$work/err")"
  for name in one "two words"; do
    same_pixels "$tool" "batch/$name.cut" few.png "$tool mogrify '$name'"
    has_mode "batch/$name.cut" $new_file_mode "$tool mogrify"
  done
done

if [ $failures -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "ImageMagick/GraphicsMagick CUT writer: all passed (${tools[*]})"
