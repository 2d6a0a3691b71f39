#!/usr/bin/env bash
# Files cutconv writes open in the other readers: every bundled sample and
# every image of a table, encoded by cutconv in its default form, decodes in
# ImageMagick and GraphicsMagick to the pixels cutconv decodes. Skipped (77)
# where neither is installed.
#
#   interop_test.sh CUTCONV SAMPLES_DIR            the test
#   interop_test.sh CUTCONV SAMPLES_DIR --measure  a table of every installed
#       reader (FreeImage and DevIL too) against both forms, --exact and the
#       default, for the README
set -u
CUTCONV=$(realpath "$1")
samples=$2
measure=${3:-}
here=$(dirname "$0")
source "$here/readers.sh"

readers=()
for reader in imagemagick graphicsmagick; do
  if peer_available "$reader"; then readers+=("$reader"); else echo "skipping $reader: not installed"; fi
done
if [ ${#readers[@]} -eq 0 ]; then
  echo "skipped: neither ImageMagick nor GraphicsMagick is installed (Debian: imagemagick graphicsmagick)"
  exit 77
fi
if [ -x "$PEER_IMAGEMAGICK" ]; then make_image=("$PEER_IMAGEMAGICK"); else make_image=("$PEER_GRAPHICSMAGICK" convert); fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/in" "$WORK/cut"

# The bundled samples, as PNG images of their own colours.
for sample in "$samples"/*.cut; do
  "$CUTCONV" decode -q -o "$WORK/in/sample-$(basename "$sample" .cut).png" "$sample" || exit 1
done

# Images made by the peer itself, one row each: a name and how to draw it.
# Widths sit around the packet limits (126, 127, 128) and lines end in runs,
# literals and single pixels.
while read -r name drawing; do
  [ -z "$name" ] && continue
  # shellcheck disable=SC2086  # the drawing is a list of arguments
  "${make_image[@]}" $drawing -colors 256 -type palette "png8:$WORK/in/$name.png" || { echo "cannot draw $name"; exit 1; }
done <<'TABLE'
one-pixel       -size 1x1 xc:#336699
solid-126       -size 126x2 xc:red
solid-127       -size 127x2 xc:green
solid-128       -size 128x2 xc:blue
solid-300       -size 300x3 xc:orange
tall-thin       -size 1x300 gradient:black-white
grey-ramp       -size 256x4 gradient:black-white
colour-ramp     -size 200x5 gradient:red-blue
checkerboard    -size 67x9 pattern:checkerboard
stripes         -size 129x7 pattern:vertical
ramp-then-run   -size 100x3 gradient:yellow-navy -size 40x3 xc:teal +append
run-then-ramp   -size 40x3 xc:teal -size 101x3 gradient:yellow-navy +append
noise           -size 97x13 -seed 7 plasma:fractal
TABLE

imagemagick_limit=0
peer_available imagemagick && imagemagick_limit=$(peer_imagemagick_limit)

if [ "$measure" = --measure ]; then
  peer_build_helpers "$WORK/helpers"
  echo "| reader | version | --exact: same pixels | default (portable): same pixels |"
  echo "|---|---|---|---|"
  for reader in "${PEER_READERS[@]}"; do
    if ! peer_available "$reader"; then echo "| $reader | not installed | | |"; continue; fi
    row="| $reader | $(peer_version "$reader") |"
    for form in --exact --portable; do
      declare -A count=([same]=0 [different]=0 [refused]=0 [crashed]=0)
      total=0
      for png in "$WORK"/in/*.png; do
        name=$(basename "$png" .png)
        "$CUTCONV" encode -q -f $form -o "$WORK/cut/$name.cut" "$png" || continue
        size=$("$CUTCONV" info --json "$WORK/cut/$name.cut" | sed 's/.*"width":\([0-9]*\),"height":\([0-9]*\),.*/\1 \2/')
        if [ "$reader" = imagemagick ] && [ "${size% *}" -gt "$imagemagick_limit" ]; then continue; fi
        verdict=$(peer_verdict "$reader" "$WORK/cut/$name.cut")
        count[$verdict]=$(( ${count[$verdict]:-0} + 1 ))
        total=$((total + 1))
      done
      cell="${count[same]} of $total"
      for other in different refused crashed; do
        [ "${count[$other]}" -gt 0 ] && cell="$cell, ${count[$other]} $other"
      done
      row="$row $cell |"
      unset count
    done
    echo "$row"
  done
  exit 0
fi

status=0

# The way out that encode gives an image of more than 256 colours works as
# printed: its option reduces a photograph-like picture of the installed
# ImageMagick, and ImageMagick reads the result back.
if [ -x "$PEER_IMAGEMAGICK" ]; then
  mkdir -p "$WORK/hint"
  "$PEER_IMAGEMAGICK" -size 128x128 -seed 1 plasma:fractal -depth 8 "$WORK/hint/many.png"
  hint=$(cd "$WORK/hint" && "$CUTCONV" encode -o many.cut many.png 2>&1 | grep -o -- '--colors [0-9]*')
  if [ -z "$hint" ]; then
    echo "FAIL hint: encode gave no option for an image of many colours"
    status=1
  elif ! (cd "$WORK/hint" && "$CUTCONV" encode -q $hint -o many.cut many.png) ||
       ! (cd "$WORK/hint" && "$PEER_IMAGEMAGICK" many.cut many-back.png); then
    echo "FAIL hint: '$hint' does not write a CUT file that ImageMagick reads"
    status=1
  else
    echo "ok   hint: '$hint' writes a CUT file that ImageMagick reads"
  fi
fi

for png in "$WORK"/in/*.png; do
  name=$(basename "$png" .png)
  if ! "$CUTCONV" encode -q -o "$WORK/cut/$name.cut" "$png"; then
    echo "FAIL $name: cutconv cannot encode it"
    status=1
    continue
  fi
  size=$("$CUTCONV" info --json "$WORK/cut/$name.cut" | sed 's/.*"width":\([0-9]*\),"height":\([0-9]*\),.*/\1 \2/')
  for reader in "${readers[@]}"; do
    if [ "$reader" = imagemagick ] && { [ "${size% *}" -gt "$imagemagick_limit" ] || [ "${size#* }" -gt "$imagemagick_limit" ]; }; then
      echo "skip $name: $size is beyond ImageMagick's policy limit of $imagemagick_limit pixels a side"
      continue
    fi
    verdict=$(peer_verdict "$reader" "$WORK/cut/$name.cut")
    if [ "$verdict" = same ]; then
      echo "ok   $name: $reader decodes the same pixels"
    else
      echo "FAIL $name: $reader: $verdict"
      status=1
    fi
  done
done
exit $status
