#!/bin/sh
# wheel_test.sh CMAKE BUILD_DIR PYTHON SAMPLE: builds the wheel, installs it
# with pip --no-index into a new virtual environment (numpy, cffi and Pillow
# from the system's site packages) and reads SAMPLE through it.
set -eu
cmake=$1 build=$2 python=$3 sample=$4
"$cmake" --build "$build" --target python-wheel >/dev/null
venv=$build/python/wheel-venv
rm -rf "$venv"
"$python" -m venv --system-site-packages "$venv"
"$venv/bin/pip" install -q --no-index --no-deps "$build"/dist/cutfilter-*.whl
cd "$venv"
unset CUTFILTER_LIBRARY PYTHONPATH
"$venv/bin/python" - "$sample" <<'PY'
import sys
import cutfilter
from PIL import Image
assert "/wheel-venv/" in cutfilter.__file__, cutfilter.__file__
pixels, palette = cutfilter.read(sys.argv[1])
with Image.open(sys.argv[1]) as image:
    assert image.format == "CUT" and image.size == pixels.shape[::-1]
print("wheel", cutfilter.library_version(), pixels.shape)
PY
