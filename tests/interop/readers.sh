# Other programs that read CUT files, run as black boxes (sourced by the
# interoperability test and scripts/demo). Each reader decodes FILE.cut, with
# its PAL file beside it where the reader reads one, to 8-bit RGB samples,
# top row first, on standard output.
#
#   imagemagick     ImageMagick 6's convert (the Debian binary itself)
#   graphicsmagick  GraphicsMagick's gm convert
#   freeimage       FreeImage, through the small program freeimage_decode.cpp
#   devil           DevIL, through the small program devil_decode.cpp
#
# FreeImage and DevIL read no PAL file: they show the palette indices as
# grey levels, so their pixels are compared with the file decoded without
# its palette.

PEER_READERS=(imagemagick graphicsmagick freeimage devil)
PEER_IMAGEMAGICK=/usr/bin/convert-im6.q16
PEER_GRAPHICSMAGICK=/usr/bin/gm
PEER_HELPERS=${PEER_HELPERS:-}

# Builds the FreeImage and DevIL programs into PEER_HELPERS (a folder) where
# their libraries and a native compiler are installed.
peer_build_helpers() {
  PEER_HELPERS=$1
  local here
  here=$(dirname "${BASH_SOURCE[0]}")
  mkdir -p "$PEER_HELPERS"
  if [ -e /usr/include/FreeImage.h ] && command -v g++ >/dev/null; then
    g++ -O1 -o "$PEER_HELPERS/freeimage_decode" "$here/freeimage_decode.cpp" -lfreeimage 2>/dev/null || true
  fi
  if [ -e /usr/include/IL/il.h ] && command -v g++ >/dev/null; then
    g++ -O1 -o "$PEER_HELPERS/devil_decode" "$here/devil_decode.cpp" -lIL 2>/dev/null || true
  fi
}

# True when the reader can run here.
peer_available() {
  case $1 in
    imagemagick) [ -x "$PEER_IMAGEMAGICK" ] ;;
    graphicsmagick) [ -x "$PEER_GRAPHICSMAGICK" ] ;;
    freeimage) [ -n "$PEER_HELPERS" ] && [ -x "$PEER_HELPERS/freeimage_decode" ] ;;
    devil) [ -n "$PEER_HELPERS" ] && [ -x "$PEER_HELPERS/devil_decode" ] ;;
    *) return 1 ;;
  esac
}

# The reader's name and version, for reports.
peer_version() {
  case $1 in
    imagemagick) "$PEER_IMAGEMAGICK" -version | sed -n '1s/^Version: //p' | cut -d' ' -f1-2 ;;
    graphicsmagick) "$PEER_GRAPHICSMAGICK" -version | sed -n '1p' | cut -d' ' -f1-2 ;;
    freeimage) echo "FreeImage $(dpkg-query -W -f='${Version}' libfreeimage3 2>/dev/null || echo '?')" ;;
    devil) echo "DevIL $(dpkg-query -W -f='${Version}' libdevil1c2 2>/dev/null || echo '?')" ;;
  esac
}

# True when the reader shows palette indices rather than the PAL's colours.
peer_reads_indices() { [ "$1" = freeimage ] || [ "$1" = devil ]; }

# FILE.cut through the reader, RGB on standard output; the reader's status.
peer_decode() {
  case $1 in
    imagemagick) "$PEER_IMAGEMAGICK" "cut:$2" -depth 8 rgb:- 2>/dev/null ;;
    graphicsmagick) "$PEER_GRAPHICSMAGICK" convert "cut:$2" -depth 8 rgb:- 2>/dev/null ;;
    freeimage) "$PEER_HELPERS/freeimage_decode" "$2" 2>/dev/null ;;
    devil) "$PEER_HELPERS/devil_decode" "$2" 2>/dev/null ;;
  esac
}

# A PNG file as RGB on standard output, through ImageMagick for itself and
# GraphicsMagick for the others where it is there (it has no policy limit on
# image sides).
peer_png_rgb() {
  if { [ "$1" != imagemagick ] && [ -x "$PEER_GRAPHICSMAGICK" ]; } || [ ! -x "$PEER_IMAGEMAGICK" ]; then
    "$PEER_GRAPHICSMAGICK" convert "png:$2" -depth 8 rgb:- 2>/dev/null
  else
    "$PEER_IMAGEMAGICK" "png:$2" -depth 8 rgb:- 2>/dev/null
  fi
}

# ImageMagick's largest width and height under the system's policy, in
# pixels (Debian's is 16KP).
peer_imagemagick_limit() {
  local text
  text=$("$PEER_IMAGEMAGICK" -list resource 2>/dev/null | sed -n 's/^ *Width: *//p')
  case $text in
    *KP) echo $(( ${text%KP} * 1024 )) ;;
    *MP) echo $(( ${text%MP} * 1024 * 1024 )) ;;
    *P) echo "${text%P}" ;;
    *) echo 2147483647 ;;
  esac
}

# What a reader makes of FILE.cut compared with cutconv's decode of it:
# "same", "different", "refused" or "crashed" (killed by a signal).
# CUTCONV must name cutconv; WORK a scratch folder.
peer_verdict() {
  local reader=$1 file=$2 status reference
  peer_decode "$reader" "$file" >"$WORK/peer.rgb"
  status=$?
  if [ "$status" -ge 128 ]; then echo crashed; return; fi
  if [ "$status" -ne 0 ] || [ ! -s "$WORK/peer.rgb" ]; then echo refused; return; fi
  if peer_reads_indices "$reader"; then
    cp "$file" "$WORK/indices.cut"
    rm -f "$WORK/indices.PAL"
    reference="$WORK/indices.cut"
  else
    reference=$file
  fi
  "$CUTCONV" decode -q -f -o "$WORK/reference.png" "$reference" 2>/dev/null || { echo "cutconv failed"; return; }
  peer_png_rgb "$reader" "$WORK/reference.png" >"$WORK/reference.rgb"
  if cmp -s "$WORK/peer.rgb" "$WORK/reference.rgb"; then echo same; else echo different; fi
}
