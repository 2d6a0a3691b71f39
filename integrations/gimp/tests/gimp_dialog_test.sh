#!/usr/bin/env bash
# The question an interactive export asks about an RGB image of more than 256
# colours, answered in GIMP with its display on a virtual X server:
#   Export: the CUT and PAL hold GIMP's own conversion of a copy to indexed
#           colours (optimum palette of 256, no dithering), and the user's
#           image stays RGB.
#   Cancel: nothing is written.
# Usage: gimp_dialog_test.sh PLUGIN CUTCONV. Exit 77 (skipped) where GIMP,
# ImageMagick, GraphicsMagick, xvfb-run or xdotool is absent.
set -u

# Presses KEY in the plug-in's dialog once it shows (within a minute).
answer() {
  local key=$1 window i
  for i in $(seq 1 120); do
    window=$(xdotool search --name 'Export Image as CUT' 2>/dev/null | head -1)
    if [ -n "$window" ]; then
      sleep 1
      xdotool key --window "$window" "$key"
      return
    fi
    sleep 0.5
  done
  echo "no dialog appeared" >&2
}

# Inside the virtual X server (the scratch folders come from the environment
# of the run below): GIMP with its display runs the interactive
# export of PNG to CUT while answer presses KEY; then, for comparison, GIMP's
# own conversion of a copy is saved to WANT.
if [ "${1:-}" = --inside ]; then
  key=$2 png=$3 cut=$4 want=$5
  answer "$key" &
  timeout 180 gimp -d -f --no-splash -b "
    (let* ((img (car (file-png-load 1 \"$png\" \"$png\")))
           (d (car (gimp-image-get-active-drawable img))))
      (gimp-message-set-handler 1)
      (file-cut-save 0 img d \"$cut\" \"$cut\")
      (gimp-message (string-append \"type \" (number->string (car (gimp-image-base-type img)))))
      (gimp-image-convert-indexed img 0 0 256 FALSE FALSE \"\")
      (file-png-save2 1 img (car (gimp-image-get-active-drawable img)) \"$want\" \"$want\" 0 9 0 0 0 0 0 0 0))" \
    -b '(gimp-quit 0)' 2>&1
  wait
  exit 0
fi

plugin=$1 cutconv=$2

needed=(gimp convert gm xvfb-run xdotool)
source "$(dirname "$0")/gimp_common.sh"

convert -seed 13 -size 64x64 plasma:fractal -type truecolor PNG24:"$work/many.png"
for key in Return Escape; do
  out=$work/$key
  mkdir -p "$out"
  xvfb-run -a -s '-screen 0 1024x768x24' "$0" --inside "$key" "$work/many.png" "$out/many.cut" \
    "$out/want.png" >"$out/gimp.log" 2>&1
  grep -q 'no dialog appeared' "$out/gimp.log" && fail "$key: the plug-in asked nothing"
  grep -q 'Plug-in crashed' "$out/gimp.log" && fail "$key: the plug-in crashed"
  [ "$(reported type "$out/gimp.log")" = 0 ] || fail "$key: the user's image is no longer RGB"
  if [ "$key" = Return ]; then
    if "$cutconv" decode -q -o "$out/have.png" "$out/many.cut" && [ -f "$out/many.PAL" ]; then
      same_pixels "$out/have.png" "$out/want.png" || fail "export: pixels differ from GIMP's conversion"
    else
      fail "export: no CUT and PAL that decode"
    fi
  else
    [ ! -e "$out/many.cut" ] && [ ! -e "$out/many.PAL" ] || fail "cancel: files written"
  fi
done

if [ "$failures" != 0 ]; then
  for key in Return Escape; do echo "--- GIMP's output ($key)"; cat "$work/$key/gimp.log"; done
  echo "$failures check(s) failed"
  exit 1
fi
echo "GIMP plug-in: the question about colours converts on Export and writes nothing on Cancel"
