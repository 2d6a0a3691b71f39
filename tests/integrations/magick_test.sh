#!/usr/bin/env bash
# ImageMagick 6 (through cutfilter's coder module) and GraphicsMagick
# (through the delegate wrapper) write CUT files: `convert in.png out.cut`
# gives out.cut and out.PAL whose pixels are the picture's (its png8
# reduction when it has more than 256 colours), for awkward names too, with
# the mode of a new file under the umask as soon as the command returns;
# a file that cannot be written fails the command with cutconv's reason;
# a link is never emptied nor replaced by a copy; a temporary folder on
# another file system and a folder of a long path change nothing; mogrify
# works; nothing is left in the temporary folder and no process behind.
# The program runs with the build tree's configuration, found through
# MAGICK_CONFIGURE_PATH (and, for ImageMagick, the coder module through
# MAGICK_CODER_MODULE_PATH). A program that is not installed is skipped (77).
#
# usage: magick_test.sh CUTCONV im CONFIG_DIR CODER_MODULE_PATH
#        magick_test.sh CUTCONV gm CONFIG_DIR
set -u
export CUTCONV=$(realpath -- "$1")
tool=$2
config=$(realpath -- "$3")
coders=${4:-}
IM_CONVERT=/usr/bin/convert-im6.q16
IM_MOGRIFY=/usr/bin/mogrify-im6.q16
GM=/usr/bin/gm

case $tool in
  im) [ -x "$IM_CONVERT" ] && [ -x "$IM_MOGRIFY" ] ||
        { echo "skipped: ImageMagick 6 is not installed (Debian: imagemagick)"; exit 77; } ;;
  gm) [ -x "$GM" ] || { echo "skipped: GraphicsMagick is not installed (Debian: graphicsmagick)"; exit 77; } ;;
  *) echo "usage: magick_test.sh CUTCONV im|gm CONFIG_DIR [CODER_MODULE_PATH]"; exit 2 ;;
esac
tools=("$tool")
[ "$tool" = im ] && export MAGICK_CODER_MODULE_PATH=$coders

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
    im) MAGICK_CONFIGURE_PATH=$config "$IM_CONVERT" "$@" ;;
    gm) MAGICK_CONFIGURE_PATH=$config "$GM" convert "$@" ;;
  esac
}
mogrify() {
  local tool=$1
  shift
  case $tool in
    im) MAGICK_CONFIGURE_PATH=$config "$IM_MOGRIFY" "$@" ;;
    gm) MAGICK_CONFIGURE_PATH=$config "$GM" mogrify "$@" ;;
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
  # Decoded in its folder, by its own name there (the folder's path may be long).
  (cd "$(dirname -- "$cut")" && "$CUTCONV" decode -q -f -o "$decoded" -- "./$(basename -- "$cut")") ||
    { fail "$what: cutconv cannot decode ${cut##*/}"; return; }
  cmp -s <(pixels "$tool" "$decoded") <(pixels "$tool" "$expected") ||
    fail "$what: ${cut##*/} does not have the picture's pixels"
}

# has_mode FILE MODE WHAT: FILE has MODE now, the command having returned.
has_mode() {
  local file=$1 mode=$2 what=$3
  [ "$(stat -c %a -- "$file" 2>/dev/null)" = "$mode" ] ||
    fail "$what: ${file##*/} has mode $(stat -c %a -- "$file" 2>/dev/null), not $mode"
}

# fails_saying WHAT WORDS: the last command failed (non-zero) and its
# standard error ($work/err) holds WORDS.
fails_saying() {
  local status=$? what=$1 words=$2
  [ $status -ne 0 ] || fail "$what: exit status 0 for a failed write"
  grep -qF -- "$words" "$work/err" || fail "$what: the error does not say '$words': $(cat "$work/err")"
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

  # A PAL that cannot be written (a folder has its name): the command
  # fails with cutconv's reason, naming the file.
  mkdir blocked.PAL
  convert "$tool" few.png blocked.cut 2>"$work/err"
  fails_saying "$tool blocked PAL" 'blocked.PAL is a directory'
  grep -q 'blocked\.cut' "$work/err" || fail "$tool: the failure does not name blocked.cut: $(cat "$work/err")"
  [ -s blocked.cut ] && "$CUTCONV" info -q -- blocked.cut >/dev/null 2>&1 && fail "$tool: a failed write left a CUT file"

  # Standard output has no place for the PAL: refused, with a message,
  # and no PAL left among the temporary files.
  convert "$tool" few.png cut:- >"$work/stdout" 2>"$work/err"
  fails_saying "$tool standard output" 'standard output'
  compgen -G "$work/tmp/*.PAL" >/dev/null && fail "$tool: a PAL was left among the temporary files"

  # An existing pair replaced while the temporary folder is on another file
  # system (a tmpfs): the new pair is there, the old one gone.
  if [ -d /dev/shm ] && [ "$(stat -c %d /dev/shm)" != "$(stat -c %d .)" ]; then
    other_tmp=$(mktemp -d /dev/shm/magick-test-XXXXXX)
    convert "$tool" many.png moved.cut
    TMPDIR=$other_tmp MAGICK_TEMPORARY_PATH=$other_tmp MAGICK_TMPDIR=$other_tmp \
      convert "$tool" few.png moved.cut 2>"$work/err" || fail "$tool: another file system's temporary folder: $(cat "$work/err")"
    same_pixels "$tool" moved.cut few.png "$tool temporary folder on another file system"
    [ -z "$(ls -A "$other_tmp")" ] || fail "$tool: left in the temporary folder: $(ls -A "$other_tmp")"
    rm -rf "$other_tmp"
  else
    echo "note: /dev/shm is not another file system here; the cross-device case is not checked"
  fi

  # A symbolic link to an existing CUT file is written through: the file it
  # names gets the new pair, and the link stays a link.
  mkdir -p linked
  convert "$tool" many.png linked/real.cut
  ln -s linked/real.cut link.cut
  convert "$tool" few.png link.cut 2>"$work/err" || fail "$tool: writing through a link failed: $(cat "$work/err")"
  [ -L link.cut ] || fail "$tool: the link link.cut became a plain file"
  same_pixels "$tool" linked/real.cut few.png "$tool through a symbolic link"
  # A file of two hard links is refused and both keep their picture.
  convert "$tool" many.png hard.cut
  ln hard.cut other-name.cut
  cp hard.cut "$work/hard-before.cut"
  convert "$tool" few.png hard.cut 2>"$work/err"
  fails_saying "$tool hard link" 'hard links'
  cmp -s hard.cut "$work/hard-before.cut" && cmp -s other-name.cut "$work/hard-before.cut" ||
    fail "$tool: a refused hard-linked output changed (or emptied) a file"

  # A short name in a folder whose absolute path is over 250 bytes.
  deep=$dir/$(printf 'd%.0s' {1..120})/$(printf 'e%.0s' {1..120})
  mkdir -p "$deep"
  (cd "$deep" && convert "$tool" "$dir/few.png" short.cut) 2>"$work/err" ||
    fail "$tool: a long folder path: $(cat "$work/err")"
  same_pixels "$tool" "$deep/short.cut" few.png "$tool long folder path"

  # Several frames: ImageMagick writes each where its own formats of one
  # picture put it (NAME-N, or the %d of the name), each with its PAL;
  # GraphicsMagick hands its delegate the first of a list.
  if [ "$tool" = im ]; then
    convert "$tool" few.png many.png two.cut 2>"$work/err" || fail "$tool: two frames failed: $(cat "$work/err")"
    same_pixels "$tool" two-0.cut few.png "$tool frame 0"
    same_pixels "$tool" two-1.cut many-reduced.png "$tool frame 1"
    [ -e two.cut ] && fail "$tool: two frames also wrote two.cut"
    convert "$tool" few.png many.png +adjoin 'fr%d.cut' 2>"$work/err" || fail "$tool: +adjoin failed: $(cat "$work/err")"
    same_pixels "$tool" fr0.cut few.png "$tool +adjoin frame 0"
    same_pixels "$tool" fr1.cut many-reduced.png "$tool +adjoin frame 1"
    cp few.png pct0.png
    cp many-reduced.png pct1.png
    convert "$tool" 'pct%d.png[0-1]' 'pct%d.cut' 2>"$work/err" || fail "$tool: pct%d failed: $(cat "$work/err")"
    same_pixels "$tool" pct0.cut few.png "$tool pct%d frame 0"
    same_pixels "$tool" pct1.cut many-reduced.png "$tool pct%d frame 1"
  else
    convert "$tool" few.png many.png two.cut 2>"$work/err" || fail "$tool: two frames failed: $(cat "$work/err")"
    same_pixels "$tool" two.cut few.png "$tool two frames"
    # With +adjoin GraphicsMagick hands over one frame without its number:
    # refused, and no file named with the literal field. (GraphicsMagick
    # then writes the next frame to its temporary file again and leaves it,
    # after the delegate has returned: a temporary folder of its own here.)
    adjoin_tmp=$(mktemp -d)
    TMPDIR=$adjoin_tmp MAGICK_TMPDIR=$adjoin_tmp MAGICK_TEMPORARY_PATH=$adjoin_tmp \
      convert "$tool" few.png many.png +adjoin 'fr%02d.cut' 2>"$work/err"
    fails_saying "$tool +adjoin" 'one frame of a list'
    rm -rf "$adjoin_tmp"
    compgen -G 'fr*' >/dev/null && fail "$tool: +adjoin wrote $(echo fr*)"
  fi

  # 522 and 1290 pixels wide: the file begins as a PCX header does, so both
  # the writer and cutconv info warn, naming the CUT: prefix, which reads it.
  for width in 522 1290; do
    convert "$tool" -size "${width}x3" xc:white -fill red -draw 'point 5,1' PNG24:"pcx$width.png"
    convert "$tool" "pcx$width.png" "pcx$width.cut" 2>"$work/err" || fail "$tool: width $width failed: $(cat "$work/err")"
    grep -qF "CUT:" "$work/err" || fail "$tool: no warning naming CUT: for width $width: $(cat "$work/err")"
    "$CUTCONV" info "pcx$width.cut" 2>&1 >/dev/null | grep -qF "name it CUT:pcx$width.cut" ||
      fail "cutconv info does not warn about width $width"
    cmp -s <(pixels "$tool" "CUT:pcx$width.cut") <(pixels "$tool" "pcx$width.png") ||
      fail "$tool: CUT:pcx$width.cut does not read back as the picture"
  done
  "$CUTCONV" info out.cut 2>&1 >/dev/null | grep -q PCX && fail "cutconv info warns about PCX for a width of 130"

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

# Nothing left behind: no temporary file, no process of ours.
left=$(ls -A "$work/tmp")
[ -z "$left" ] || fail "left in the temporary folder: $left"
pgrep -f -- "$work" >/dev/null && fail "a process was left behind: $(pgrep -af -- "$work")"

if [ $failures -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "ImageMagick/GraphicsMagick CUT writer: all passed (${tools[*]})"
