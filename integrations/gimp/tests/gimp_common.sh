# Shared by the GIMP plug-in tests (sourced): checks what the tests need,
# makes a scratch folder and a scratch GIMP folder holding the plug-in, and
# compares pictures.
# Before sourcing: plugin, cutconv and needed (the programs to require).

for tool in "${needed[@]}"; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done
if [ ! -x "$cutconv" ]; then
  echo "FAIL: cutconv not found at '$cutconv' (build linux-i386 first)"
  exit 1
fi
cutconv=$(realpath "$cutconv")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A scratch GIMP folder with the plug-in in its own folder, as GIMP 2.10 wants.
export GIMP2_DIRECTORY=$work/gimp
mkdir -p "$GIMP2_DIRECTORY/plug-ins/file-cut"
for d in brushes dynamics gradients palettes patterns tool-presets; do mkdir -p "$GIMP2_DIRECTORY/$d"; done
cp "$plugin" "$GIMP2_DIRECTORY/plug-ins/file-cut/file-cut"
export CUTFILTER_CUTCONV=$cutconv

# Width, height and 8-bit RGB pixels of a picture, as one comparable file
# (GraphicsMagick: ImageMagick's policy refuses the 65535-pixel-wide sample).
pixels() {
  { gm identify -format '%w %h\n' "$1" && gm convert "$1" -depth 8 rgb:-; } >"$2"
}
same_pixels() {
  pixels "$1" "$work/have.rgb" && pixels "$2" "$work/want.rgb" && cmp -s "$work/have.rgb" "$work/want.rgb"
}

# The value that a batch command reported with gimp-message as "KEY value".
reported() { sed -n "s/^script-fu-Warning: $1 //p" "$2" | head -1; }
