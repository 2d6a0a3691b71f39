"""The Pillow plugin: ``Image.open`` reads CUT files (mode ``P`` with the
PAL's colours, decoded when the pixels are first needed) and ``im.save``
writes CUT + PAL. Registered by ``import cutfilter``."""

from __future__ import annotations

import builtins
import os
from typing import Any, BinaryIO, Optional

import numpy as np
from PIL import Image, ImageFile, ImagePalette

from . import _core

FORMAT = "CUT"
_DESCRIPTION = "CUT image with a PAL palette"


def _accept(prefix: bytes) -> bool:
    # Only a first sieve; the library's header check decides in _open.
    return len(prefix) >= 6 and prefix[4:6] == b"\0\0" and prefix[0:2] != b"\0\0" and prefix[2:4] != b"\0\0"


class CutImageFile(ImageFile.ImageFile):
    """A CUT file: the header and palette at open, the lines on load."""

    format = FORMAT
    format_description = _DESCRIPTION

    def _open(self) -> None:
        pal = getattr(self, "_cut_pal", None)
        start = self.fp.tell()
        source: Any = self.filename if self.filename and pal is None else self.fp
        try:
            reader = _core.Reader(source, pal=pal)
        except _core.CutError as error:
            # Not a CUT file: Image.open goes on to the other formats.
            raise SyntaxError("not a CUT file: %s" % error.message) from None
        finally:
            self.fp.seek(start)
        self._size = (reader.width, reader.height)
        self.mode = "P"
        self.palette = ImagePalette.raw("RGB", reader.palette.tobytes())
        self.info["palette_source"] = reader.palette_source
        if reader.palette_file is not None:
            self.info["palette_file"] = reader.palette_file
        if reader.palette_source in ("missing", "not-pal"):
            self.info["palette_note"] = (
                "no PAL file found; a grey ramp" if reader.palette_source == "missing"
                else "the companion file is not a PAL file; a grey ramp")
        reader.close()
        self.tile = [(FORMAT, (0, 0) + self.size, 0, None)]


class CutDecoder(ImageFile.PyDecoder):
    """Decodes every line through the library, top line first."""

    _pulls_fd = True

    def decode(self, buffer: bytes) -> tuple:
        width, height = self.state.xsize, self.state.ysize
        reader = _core.Reader(self.fd)
        if (reader.width, reader.height) != (width, height):
            raise _core.CutError(1, "the file changed: %d x %d, not %d x %d"
                                 % (reader.width, reader.height, width, height))
        pixels = np.empty((height, width), dtype=np.uint8)
        try:
            reader.read_into(pixels)
        finally:
            reader.close()
        self.set_as_raw(pixels.tobytes(), "P")
        return -1, 0


def _indexes_and_palette(im: Image.Image) -> tuple:
    """The image as palette indexes and a 256 x 3 palette: P as it stands, L
    and 1 on the grey ramp, RGB of at most 256 colours exactly."""
    if im.mode == "P":
        palette = im.getpalette() or []
        return np.asarray(im, dtype=np.uint8), _core.palette_array(palette[:768])
    if im.mode in ("L", "1"):
        return np.asarray(im.convert("L"), dtype=np.uint8), _core.grey_ramp()
    if im.mode == "RGB":
        rgb = np.asarray(im, dtype=np.uint8)
        keys = (rgb[..., 0].astype(np.uint32) << 16) | (rgb[..., 1].astype(np.uint32) << 8) | rgb[..., 2]
        colours, indexes = np.unique(keys.reshape(-1), return_inverse=True)
        if colours.size > 256:
            raise ValueError(
                "a CUT image has at most 256 colours and this RGB image has %d; reduce them first, "
                "for example with im.quantize(256)" % colours.size)
        table = np.stack([(colours >> 16) & 255, (colours >> 8) & 255, colours & 255], axis=1)
        return indexes.reshape(rgb.shape[:2]).astype(np.uint8), _core.palette_array(table.astype(np.uint8))
    raise ValueError("cannot write mode %s as CUT: convert it to P, L or RGB first "
                     "(for example im.convert(\"RGB\").quantize(256))" % im.mode)


def _save(im: Image.Image, fp: BinaryIO, filename: Any) -> None:
    """Writes CUT + PAL: the PAL beside a named file by the module's rule,
    or where ``pal=`` says (a path or a binary file object); a stream
    without ``pal=`` gets the CUT file alone."""
    indexes, table = _indexes_and_palette(im)
    pal: Optional[Any] = im.encoderinfo.get("pal")
    exact = bool(im.encoderinfo.get("exact", False))
    name = os.fsdecode(filename) if isinstance(filename, (str, bytes, os.PathLike)) and filename else None
    if pal is None and name is not None:
        pal = _core.pal_path(name)
    _core.write(fp, indexes, table, exact=exact, pal=pal)


def open(fp: Any, pal: Any = None) -> Image.Image:  # noqa: A001 - the Pillow word
    """``Image.open`` for a CUT file with its palette given: `pal` is a PAL
    file's path, bytes or binary file object (for a stream, which has no
    companion beside it)."""
    if pal is None:
        return Image.open(fp, formats=[FORMAT])
    image = CutImageFile.__new__(CutImageFile)
    image._cut_pal = pal
    if isinstance(fp, (str, os.PathLike)):
        file = builtins.open(fp, "rb")
        CutImageFile.__init__(image, file, os.fspath(fp))
        image._exclusive_fp = True
    else:
        CutImageFile.__init__(image, fp)
    return image


def register() -> None:
    """Registers the CUT format with Pillow (``import cutfilter`` does)."""
    Image.register_open(FORMAT, CutImageFile, _accept)
    Image.register_save(FORMAT, _save)
    Image.register_extensions(FORMAT, [".cut"])
    Image.register_mime(FORMAT, "image/x-cut")
    Image.register_decoder(FORMAT, CutDecoder)
