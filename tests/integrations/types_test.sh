#!/usr/bin/env bash
# The desktop and file(1) know the CUT and PAL types: file with the shipped
# rule says "CUT image data, W x H" (and image/x-cut) for CUT files, from
# hand-made, bundled, cutconv-written and seeded random ones, and for no
# other file (one broken check at a time, the project's own files, programs,
# a Git index, random bytes behind a valid header); gio, with the shipped
# MIME entry installed in a scratch data folder, says image/x-cut and
# application/x-cut-palette. A program that is not installed is skipped;
# with none, the test is skipped (77).
#
# usage: types_test.sh CUTCONV INTEGRATIONS_DIR SOURCE_DIR
set -u
cutconv=$1
integrations=$2
source_dir=$3
rule=$integrations/magic/Magdir/cut

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
ran=0

# put_le16 FILE OFFSET VALUE: overwrite two bytes of FILE, little-endian.
put_le16() {
  printf "\\$(printf %03o $(($3 & 255)))\\$(printf %03o $(($3 >> 8)))" |
    dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
# put_byte FILE OFFSET VALUE
put_byte() { printf "\\$(printf %03o "$3")" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
# le16 FILE OFFSET: the unsigned little-endian 16-bit word there.
le16() { od -An -tu2 --endian=little -j "$2" -N2 "$1" | tr -d ' '; }

# random_bytes COUNT: COUNT bytes from bash's seeded generator, as printf escapes.
random_bytes() {
  local i values=() out
  for ((i = 0; i < $1; i++)); do values+=($((RANDOM & 255))); done
  printf -v out '\\%03o' "${values[@]}"
  printf '%s' "$out"
}

# model_cut FILE WIDTH HEIGHT: a CUT file of random valid lines: literals,
# runs, empty packets of both kinds, terminators of both kinds, lines of
# fewer pixels than the width.
model_cut() {
  local file=$1 width=$2 height=$3 y
  put_le16 "$file" 0 "$width"
  put_le16 "$file" 2 "$height"
  put_le16 "$file" 4 0
  for ((y = 0; y < height; y++)); do
    local line='' count=0 left=$width k
    while ((left > 0)); do
      case $((RANDOM % 8)) in
        0) line+='\000'; count=$((count + 1)) ;;
        1) line+="\\200$(random_bytes 1)"; count=$((count + 2)) ;;
        2 | 3 | 4)
          k=$((RANDOM % 127 + 1)); ((k > left)) && k=$left
          line+="\\$(printf %03o "$k")$(random_bytes "$k")"; count=$((count + 1 + k)); left=$((left - k)) ;;
        *)
          k=$((RANDOM % 127 + 1)); ((k > left)) && k=$left
          line+="\\$(printf %03o $((128 + k)))$(random_bytes 1)"; count=$((count + 2)); left=$((left - k)) ;;
      esac
      # Now and then a line stops short of the width.
      ((RANDOM % 40 == 0)) && break
    done
    if ((RANDOM % 2)); then line+='\000'; else line+='\200'; fi
    count=$((count + 1))
    printf "\\$(printf %03o $((count & 255)))\\$(printf %03o $((count >> 8)))$line" >>"$file"
  done
}

# --- file(1) -------------------------------------------------------------
if ! command -v file >/dev/null; then
  echo "skipping file(1): not installed (Debian: file)"
else
  ran=1
  system_magic=$(file --version | sed -n 's/^magic file from //p' | tr ':' '\n' | grep -v '^/etc/' | head -1)
  system_magic=${system_magic:-/usr/share/misc/magic}
  # what FILE: file's words for FILE with the rule before the system's
  # rules, as the README says to use it.
  what() { file -b -m "$rule:$system_magic" -- "$1"; }
  is_cut() { [[ $(file -b -m "$rule" -- "$1") == "CUT image data"* ]]; }

  # The test files kept in the form of the file project: NAME.testfile and
  # the words expected, NAME.result.
  for testfile in "$integrations"/magic/tests/*.testfile; do
    expected=$(cat "${testfile%.testfile}.result")
    got=$(what "$testfile")
    [ "$got" = "$expected" ] || fail "file says '$got' for ${testfile##*/}, not '$expected'"
    got=$(MAGIC=$rule:$system_magic file -b -- "$testfile")
    [ "$got" = "$expected" ] || fail "with MAGIC, file says '$got' for ${testfile##*/}"
    case $expected in
      "CUT image data"*) type=image/x-cut ;;
      *) type=application/x-cut-palette ;;
    esac
    got=$(file -b --mime-type -m "$rule:$system_magic" -- "$testfile")
    [ "$got" = "$type" ] || fail "file --mime-type says '$got' for ${testfile##*/}, not $type"
  done

  # The bundled samples, and the same pictures written again by cutconv in
  # both forms.
  mkdir "$work/samples"
  for sample in "$source_dir"/samples/*.cut; do
    name=$(basename "$sample" .cut)
    expected="CUT image data, $(le16 "$sample" 0) x $(le16 "$sample" 2)"
    got=$(what "$sample")
    [ "$got" = "$expected" ] || fail "file says '$got' for samples/$name.cut, not '$expected'"
    "$cutconv" decode -q -o "$work/samples/$name.png" -- "$sample" || { fail "cannot decode $name"; continue; }
    for form in --portable --exact; do
      "$cutconv" encode -q -f "$form" -o "$work/samples/$name.cut" -- "$work/samples/$name.png" ||
        { fail "cannot encode $name $form"; continue; }
      got=$(what "$work/samples/$name.cut")
      [ "$got" = "$expected" ] || fail "file says '$got' for $name.cut written $form, not '$expected'"
    done
  done

  # Seeded random CUT files of the format's whole packet repertoire: cutconv
  # reads each, and the rule takes each, with its size.
  RANDOM=23
  mkdir "$work/model"
  for ((n = 0; n < 60; n++)); do
    file=$work/model/$n.cut
    width=$((RANDOM % 400 + 1)) height=$((RANDOM % 4 + 1))
    ((n % 10 == 0)) && width=$((RANDOM * 2 + 1))
    model_cut "$file" "$width" "$height"
    "$cutconv" info -q -- "$file" >/dev/null 2>&1 || fail "model file $n ($width x $height) is not a CUT file to cutconv"
    got=$(what "$file")
    [ "$got" = "CUT image data, $width x $height" ] || fail "file says '$got' for model file $n ($width x $height)"
  done

  # One broken check at a time: none of these is a CUT file. Offsets in the
  # 4 x 2 test file: counts at 6 and 13, terminators at 12 and 20.
  base=$integrations/magic/tests/cut-4x2.testfile
  while read -r what_broke kind offset value; do
    cp "$base" "$work/broken"
    "put_$kind" "$work/broken" "$offset" "$value"
    is_cut "$work/broken" && fail "the rule takes a file with $what_broke"
  done <<'EOF'
width-0 le16 0 0
height-0 le16 2 0
reserved-word-1 le16 4 1
first-count-0 le16 6 0
first-terminator-1 byte 12 1
second-count-0 le16 13 0
second-terminator-0x41 byte 20 65
EOF
  # ... while a terminator of 0x80 is one.
  cp "$base" "$work/terminator"
  put_byte "$work/terminator" 20 128
  is_cut "$work/terminator" || fail "the rule refuses a line ending in 0x80"

  # Random bytes behind a valid header (what a rule of the header alone
  # would take): seeded, none is a CUT file.
  RANDOM=7
  for ((n = 0; n < 100; n++)); do
    file=$work/noise-$n
    : >"$file"
    put_le16 "$file" 0 $((RANDOM % 1000 + 1))
    put_le16 "$file" 2 $((RANDOM % 1000 + 1))
    put_le16 "$file" 4 0
    printf "$(random_bytes 250)" >>"$file"
    is_cut "$file" && fail "the rule takes random bytes after a header ($(od -An -tx1 -N16 "$file"))"
  done

  # Files of other kinds: a PNG, a PAL file, a Git index, the project's own
  # files other than CUT images and the rule's test files, installed programs.
  others=("$work/samples/card.png" "$source_dir/samples/card.PAL")
  if command -v git >/dev/null; then
    git init -q "$work/repo" && echo text >"$work/repo/a" && git -C "$work/repo" add a &&
      others+=("$work/repo/.git/index")
    while IFS= read -r -d '' tracked; do
      case ${tracked,,} in *.cut | integrations/magic/tests/*) ;; *) others+=("$source_dir/$tracked") ;; esac
    done < <(git -C "$source_dir" ls-files -z 2>/dev/null)
  fi
  for program in /usr/bin/*; do
    [ -f "$program" ] && others+=("$program")
    [ ${#others[@]} -gt 3000 ] && break
  done
  while IFS= read -r line; do
    fail "the rule takes ${line%%: CUT image data*}"
  done < <(printf '%s\n' "${others[@]}" | file -m "$rule" -f - | grep ': *CUT image data')
  echo "file(1): ${#others[@]} other files checked"
fi

# --- the desktop: shared-mime-info through gio ----------------------------
if ! command -v gio >/dev/null || ! command -v update-mime-database >/dev/null; then
  echo "skipping gio: not installed (Debian: libglib2.0-bin shared-mime-info)"
else
  ran=1
  data=$work/share
  mkdir -p "$data/mime/packages" "$work/home" "$work/types"
  cp "$integrations/mime/cutfilter.xml" "$data/mime/packages/"
  update-mime-database "$data/mime" >"$work/update.log" 2>&1 ||
    fail "update-mime-database refuses the entry: $(cat "$work/update.log")"
  # type_of FILE [DATA_DIRS]: the content type gio gives FILE.
  type_of() {
    XDG_DATA_HOME=$work/home XDG_DATA_DIRS=${2:-$data:/usr/share} gio info -a standard::content-type -- "$1" |
      sed -n 's/^ *standard::content-type: //p'
  }
  cp "$source_dir/samples/card.cut" "$work/types/a.cut"
  cp "$source_dir/samples/card.cut" "$work/types/B.CUT"
  cp "$source_dir/samples/card.PAL" "$work/types/a.PAL"
  cp "$source_dir/samples/card.PAL" "$work/types/palette"
  cp "$source_dir/samples/card.PAL" "$work/types/lower.pal"
  echo "JASC-PAL" >"$work/types/text.PAL"
  while read -r name expected; do
    got=$(type_of "$work/types/$name")
    [ "$got" = "$expected" ] || fail "gio says '$got' for $name, not $expected"
  done <<'EOF'
a.cut image/x-cut
B.CUT image/x-cut
a.PAL application/x-cut-palette
palette application/x-cut-palette
lower.pal application/x-cut-palette
EOF
  got=$(type_of "$work/types/text.PAL")
  [ "$got" = application/x-cut-palette ] && fail "gio takes a text file named .PAL for a CUT palette"
  # Without the entry the types are unknown: the checks above are the entry's.
  got=$(type_of "$work/types/a.cut" /usr/share)
  [ "$got" = image/x-cut ] && echo "note: this machine already knows image/x-cut without the entry"
fi

if [ $ran -eq 0 ]; then
  echo "skipped: neither file nor gio is installed (Debian: file libglib2.0-bin shared-mime-info)"
  exit 77
fi
if [ $failures -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "CUT and PAL types: all passed"
