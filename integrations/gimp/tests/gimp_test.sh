#!/usr/bin/env bash
# The GIMP plug-in through headless GIMP (Script-Fu batch), on the project's
# samples and on small generated pictures:
#   Open:   each sample opens with cutconv decode's pixels, indexed where it
#           has a PAL file, grey where it has none, named after the CUT file.
#   Export: indexed, grey, 16-bit grey, RGB of at most 256 colours (also as
#           32-bit linear floating point), RGBA and indexed with alpha
#           give a CUT and PAL that decode to the pixels of cutconv encode of
#           the same picture (flattened onto the background colour), and
#           the user's image keeps its precision and alpha; an image above
#           cutconv's default pixel limit exports too.
#   Errors: an RGB image of more than 256 colours is refused with a message
#           and writes nothing (also when asked interactively by a GIMP that
#           has no display); a broken CUT fails with cutconv's own words;
#           a missing cutconv (CUTFILTER_CUTCONV) is named in the message.
# Usage: gimp_test.sh PLUGIN CUTCONV SAMPLES_DIR. Exit 77 (skipped) where GIMP,
# ImageMagick or GraphicsMagick is absent.
set -u
plugin=$1 cutconv=$2 samples=$3

needed=(gimp convert identify gm)
source "$(dirname "$0")/gimp_common.sh"
samples=$(realpath "$samples")

# Runs GIMP headless with one batch command per argument, each after the
# helpers below (a batch command starts without the definitions of another;
# one that fails does not stop the next). The log holds every message
# ("script-fu-Warning: ..." lines from gimp-message).
run_gimp() {
  local log=$1
  shift
  local args=() cmd
  for cmd in "$@"; do args+=(-b "(begin $helpers $cmd)"); done
  # No display: an interactive call must not wait for a dialog nobody sees.
  timeout 240 env -u DISPLAY -u WAYLAND_DISPLAY gimp -i -d -f "${args[@]}" -b '(gimp-quit 0)' >"$log" 2>&1
}

# --- pictures ---------------------------------------------------------------
in=$work/in
mkdir -p "$in"
convert -seed 11 -size 37x23 plasma:fractal -colors 200 -type palette PNG8:"$in/indexed.png"
convert -size 40x30 gradient:black-white -colorspace gray -depth 8 -define png:color-type=0 "$in/grey.png"
convert "$in/grey.png" -depth 16 -define png:bit-depth=16 -define png:color-type=0 "$in/grey16.png"
convert -seed 12 -size 50x40 plasma:fractal -colors 250 -type truecolor PNG24:"$in/rgb.png"
convert "$in/rgb.png" \( -size 50x40 xc:black -fill white -draw 'rectangle 10,10 30,25' \) \
  -alpha off -compose CopyOpacity -composite PNG32:"$in/rgba.png"
convert "$in/rgba.png" -background white -flatten -alpha off PNG24:"$in/rgba-flat.png"
convert "$in/indexed.png" \( -size 37x23 xc:white -fill black -draw 'circle 18,11 18,2' \) \
  -alpha off -compose CopyOpacity -composite PNG8:"$in/indexed-alpha.png"
convert -seed 13 -size 64x64 plasma:fractal -type truecolor PNG24:"$in/many.png"
head -c 64 /dev/urandom >"$in/broken.cut"
# 9000 x 9000 (81 million pixels), each line one colour in runs of 127: above
# the plug-in's default limit of 8192 x 8192 for opening.
/usr/bin/python3 -c '
import struct, sys
width = height = 9000
line = b"\xff\x00" * (width // 127) + bytes([0x80 + width % 127, 0]) + b"\x00"
record = struct.pack("<H", len(line)) + line
sys.stdout.buffer.write(struct.pack("<HHH", width, height, 0) + record * height)' >"$in/huge.cut"
[ "$(identify -format %k "$in/rgb.png")" -le 256 ] || fail "rgb.png has more than 256 colours"
[ "$(identify -format %k "$in/many.png")" -gt 256 ] || fail "many.png has at most 256 colours"

# --- one GIMP run for the cases that succeed and the refusals ----------------
out=$work/out
mkdir -p "$out"
helpers='(define (report key value) (gimp-message (string-append key " " value)))
      (define (open-cut name path png)
         (let* ((img (car (file-cut-load 1 path path)))
                (d (car (gimp-image-get-active-drawable img))))
           (report (string-append name ".type") (number->string (car (gimp-image-base-type img))))
           (report (string-append name ".file") (car (gimp-image-get-filename img)))
           (file-png-save2 1 img d png png 0 9 0 0 0 0 0 0 0)
           (gimp-image-delete img)))
      (define (export-cut name png cut) (export-cut-as 1 0 name png cut))
      (define (export-cut-as mode precision name png cut)
         (let* ((img (car (file-png-load 1 png png)))
                (d (car (gimp-image-get-active-drawable img)))
                (converted (if (> precision 0) (gimp-image-convert-precision img precision)))
                (before (list (car (gimp-image-get-precision img)) (car (gimp-drawable-has-alpha d)))))
           (gimp-context-set-background (list 255 255 255))
           (file-cut-save mode img d cut cut)
           (report (string-append name ".kept")
                   (if (equal? before (list (car (gimp-image-get-precision img))
                                            (car (gimp-drawable-has-alpha d))))
                       "yes" "no"))
           (gimp-image-delete img)))
      (define (flattened png want)
         (let* ((img (car (file-png-load 1 png png))))
           (gimp-context-set-background (list 255 255 255))
           (file-png-save2 1 img (car (gimp-image-flatten img)) want want 0 9 0 0 0 0 0 0 0)
           (gimp-image-delete img)))'
cmds=()
opened=(card thin wide grey)
for name in "${opened[@]}"; do
  cmds+=("(open-cut \"$name\" \"$samples/$name.cut\" \"$out/$name.gimp.png\")")
done
exported=(indexed indexed-alpha grey grey16 rgb rgba many)
for name in "${exported[@]}"; do
  cmds+=("(export-cut \"$name\" \"$in/$name.png\" \"$out/$name.cut\")")
done
# Above cutconv's default pixel limit (8192 x 8192), which guards against
# hostile files, not against a picture GIMP already holds.
cmds+=("(let* ((img (car (gimp-image-new 8200 8200 GRAY)))
               (l (car (gimp-layer-new img 8200 8200 GRAY-IMAGE \"bg\" 100 LAYER-MODE-NORMAL))))
          (gimp-image-insert-layer img l 0 0)
          (gimp-drawable-fill l FILL-WHITE)
          (file-cut-save 1 img l \"$out/big.cut\" \"$out/big.cut\"))")
# Interactive, but GIMP has no display to ask on: refused as when not interactive.
# An indexed picture with transparency, as GIMP itself flattens it.
cmds+=("(flattened \"$in/indexed-alpha.png\" \"$in/indexed-alpha-flat.png\")")
# 32-bit linear floating point, made from the 8-bit RGB picture: back to its pixels.
cmds+=("(export-cut-as 1 600 \"float\" \"$in/rgb.png\" \"$out/float.cut\")")
cmds+=("(export-cut-as 0 0 \"asked\" \"$in/many.png\" \"$out/asked.cut\")")
cmds+=("(open-cut \"broken\" \"$in/broken.cut\" \"$out/broken.gimp.png\")")
cmds+=("(open-cut \"huge\" \"$in/huge.cut\" \"$out/huge.gimp.png\")")
run_gimp "$work/gimp.log" "${cmds[@]}"

# Open: pixels, type and name.
for name in "${opened[@]}"; do
  "$cutconv" decode -q -f -o "$out/$name.want.png" "$samples/$name.cut" || fail "$name: cutconv decode failed"
  want_type=2                      # indexed
  [ "$name" = grey ] && want_type=1  # no PAL: grey
  have_type=$(reported "$name.type" "$work/gimp.log")
  [ "$have_type" = "$want_type" ] || fail "open $name: image type have '$have_type', want $want_type"
  have_file=$(reported "$name.file" "$work/gimp.log")
  [ "$have_file" = "$samples/$name.cut" ] || fail "open $name: image file have '$have_file', want $samples/$name.cut"
  same_pixels "$out/$name.gimp.png" "$out/$name.want.png" || fail "open $name: pixels differ from cutconv decode"
done

# Export: the same pixels as cutconv encode of the same picture, a PAL file
# beside, and the user's image unchanged.
for name in indexed indexed-alpha grey grey16 rgb rgba float; do
  source=$in/$name.png
  [ "$name" = rgba ] && source=$in/rgba-flat.png
  [ "$name" = indexed-alpha ] && source=$in/indexed-alpha-flat.png
  [ "$name" = float ] && source=$in/rgb.png
  if [ ! -f "$out/$name.cut" ] || [ ! -f "$out/$name.PAL" ]; then
    fail "export $name: no CUT and PAL written"
    continue
  fi
  "$cutconv" encode -q -f -o "$out/$name.ref.cut" "$source" || fail "$name: cutconv encode failed"
  "$cutconv" decode -q -f -o "$out/$name.have.png" "$out/$name.cut" || fail "export $name: the CUT does not decode"
  "$cutconv" decode -q -f -o "$out/$name.want.png" "$out/$name.ref.cut"
  same_pixels "$out/$name.have.png" "$out/$name.want.png" || fail "export $name: pixels differ from cutconv encode's"
  [ "$(reported "$name.kept" "$work/gimp.log")" = yes ] || fail "export $name: the user's image was changed"
done
if [ -f "$out/big.PAL" ] && "$cutconv" decode -q --max-pixels 67240000 -o "$out/big.png" "$out/big.cut"; then
  [ "$(gm identify -format '%w %h' "$out/big.png")" = "8200 8200" ] || fail "export big: not 8200 x 8200"
else
  fail "export big: no CUT and PAL that decode"
fi
rm -f "$out/big.cut" "$out/big.png"
# An RGB picture of at most 256 colours keeps them exactly.
same_pixels "$out/rgb.have.png" "$in/rgb.png" || fail "export rgb: colours not kept exactly"

# Refusals: more than 256 colours, and a broken CUT in cutconv's words.
for name in many asked; do
  [ ! -e "$out/$name.cut" ] && [ ! -e "$out/$name.PAL" ] || fail "export $name: files written for a refused image"
  grep -q "Could not export '$out/$name.cut': .*more than 256 colours" "$work/gimp.log" ||
    fail "export $name: no message about its colours"
done
grep -q 'Plug-in crashed' "$work/gimp.log" && fail "the plug-in crashed"
words=$("$cutconv" decode -q -o "$work/x.png" "$in/broken.cut" 2>&1 >/dev/null | head -1)
[ -n "$words" ] || fail "cutconv accepted the broken file"
grep -qF -- "$words" "$work/gimp.log" || fail "open broken: cutconv's message '$words' not shown"
grep -q "Could not open '$in/broken.cut'" "$work/gimp.log" || fail "open broken: no message naming the file"

# Open is held to 8192 x 8192 pixels: a larger file is refused without being
# read, saying how to raise the limit; the variable moves the limit.
[ -e "$out/huge.gimp.png" ] && fail "open huge: a 9000 x 9000 file was opened"
grep -q "Could not open '$in/huge.cut': the image is 9000 x 9000 pixels, above the limit of 67108864 pixels.*CUTFILTER_MAX_PIXELS set to at least 81000000" \
  "$work/gimp.log" || fail "open huge: no message about the limit and how to raise it"
CUTFILTER_MAX_PIXELS=64000 run_gimp "$work/limit.log" \
  "(open-cut \"at\" \"$samples/card.cut\" \"$out/at-limit.gimp.png\")" \
  "(open-cut \"over\" \"$samples/wide.cut\" \"$out/over-limit.gimp.png\")"
[ -e "$out/at-limit.gimp.png" ] || fail "CUTFILTER_MAX_PIXELS=64000: card.cut (320 x 200) did not open"
[ -e "$out/over-limit.gimp.png" ] && fail "CUTFILTER_MAX_PIXELS=64000: wide.cut opened"
grep -q "above the limit of 64000 pixels" "$work/limit.log" || fail "CUTFILTER_MAX_PIXELS: the limit said is not 64000"

# --- a cutconv that is not there is named in the message -----------------------
CUTFILTER_CUTCONV=$work/no-such-cutconv run_gimp "$work/missing.log" \
  "(file-cut-load 1 \"$samples/card.cut\" \"$samples/card.cut\")"
grep -qF "cannot run cutconv ($work/no-such-cutconv)" "$work/missing.log" ||
  fail "missing cutconv: not named in the message"

if [ "$failures" != 0 ]; then
  echo "--- GIMP's output"
  cat "$work/gimp.log"
  echo "$failures check(s) failed"
  exit 1
fi
echo "GIMP plug-in: open, export and refusals as expected"
