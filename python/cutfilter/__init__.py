"""CUT images (8 bits per pixel, run-length encoded lines, colours in a PAL
companion file) in Python, through the cutfilter C library.

>>> import cutfilter
>>> pixels, palette = cutfilter.read("pic.cut")     # H x W and 256 x 3 uint8
>>> cutfilter.write("copy.cut", pixels, palette)     # copy.cut + copy.PAL
>>> from PIL import Image
>>> Image.open("pic.cut").convert("RGB").save("pic.png")   # the plugin is registered

Every failure of the library raises CutError, with its code and message.
"""

from __future__ import annotations

from ._core import CutError, Reader, grey_ramp, info, pal_path, palette_array, read, write
from ._native import lib as _lib

__all__ = ["CutError", "Reader", "read", "write", "info", "pal_path", "grey_ramp", "palette_array",
           "open_image", "library_version", "__version__"]

__version__ = "0.1.0"


def library_version() -> str:
    """The version of the C library loaded ("0.1.0")."""
    number = _lib.cutfilter_version()
    return "%d.%d.%d" % (number >> 16, (number >> 8) & 255, number & 255)


try:
    from . import pillow as _pillow
except ImportError:  # Pillow is not installed: numpy and the library still work
    _pillow = None
else:
    _pillow.register()


def open_image(fp, pal=None):
    """``Image.open`` of a CUT file, with `pal` (a PAL file's path, bytes or
    binary file object) as its palette: for streams, which have no
    companion beside them."""
    if _pillow is None:
        raise ImportError("Pillow is not installed")
    return _pillow.open(fp, pal=pal)
