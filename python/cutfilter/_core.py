"""Reading and writing through the C library: paths, bytes and file objects."""

from __future__ import annotations

import io
import os
from typing import IO, Any, BinaryIO, Optional, Tuple, Union

import numpy as np

from ._native import ffi, lib

PathLike = Union[str, "os.PathLike[str]"]
Source = Union[PathLike, bytes, bytearray, memoryview, BinaryIO]
Target = Union[PathLike, BinaryIO]

PALETTE_SOURCES = ("companion", "given", "missing", "not-pal")
_FORM_PORTABLE, _FORM_MODULE = 0, 1


class CutError(Exception):
    """A failure of the CUT library: `code` is its status number, `name` the
    status's name (such as ``CUTFILTER_ERR_BAD_LINE``), `message` the words
    that say what was wrong (``not a well-formed CUT file: the file ends in
    line 3 of 4``)."""

    def __init__(self, code: int, message: str) -> None:
        name = lib.cutfilter_status_name(code)
        self.code = code
        self.name = ffi.string(name).decode() if name != ffi.NULL else "CUTFILTER_ERR_%d" % code
        self.message = message or ffi.string(lib.cutfilter_status_text(code)).decode()
        super().__init__(self.message)


def _text(pointer: Any) -> str:
    return ffi.string(pointer).decode("utf-8", "replace")


def _is_path(value: Any) -> bool:
    return isinstance(value, (str, os.PathLike))


def _release(pointer: Any, destroy: Any) -> None:
    # Frees now, not when the garbage collector comes to it.
    ffi.gc(pointer, None)
    destroy(pointer)


def _fspath(value: PathLike) -> bytes:
    return os.fsencode(os.fspath(value))


def pal_path(cut_path: PathLike) -> str:
    """The companion palette's path of `cut_path` by the module's rule: the
    same directory and base name with the extension ``.PAL`` in upper case."""
    out = ffi.new("char[]", 4096)
    status = lib.cutfilter_pal_path(_fspath(cut_path), out, 4096)
    if status != 0:
        raise CutError(status, "the palette's path for %s is too long" % os.fspath(cut_path))
    return os.fsdecode(ffi.string(out))


def palette_array(palette: Any) -> np.ndarray:
    """A 256 x 3 uint8 colour table from up to 256 (red, green, blue) rows or
    a flat sequence of levels; missing entries are black."""
    levels = np.asarray(palette, dtype=np.uint8).reshape(-1)
    if levels.size % 3 != 0 or levels.size > 768:
        raise ValueError("a palette has at most 256 entries of red, green and blue; have %d levels" % levels.size)
    table = np.zeros(768, dtype=np.uint8)
    table[: levels.size] = levels
    return table.reshape(256, 3)


def grey_ramp() -> np.ndarray:
    """The 256-level grey palette that a CUT file without a PAL reads with."""
    return np.repeat(np.arange(256, dtype=np.uint8), 3).reshape(256, 3)


class _Stream:
    """A Python binary file object as the library's read or write callbacks.
    An exception in the file object is kept and raised after the call."""

    def __init__(self, file: IO[bytes]) -> None:
        self.file = file
        self.error: Optional[BaseException] = None
        self.handle = ffi.new_handle(self)
        self.io = ffi.new("cutfilter_io*")
        self.io.user = self.handle
        self.io.read = _read_callback
        self.io.write = _write_callback
        seekable = False
        try:
            seekable = file.seekable()
        except (AttributeError, OSError, ValueError):
            pass
        if seekable:
            self.start = file.tell()
            self.io.seek = _seek_callback

    def raise_kept(self) -> None:
        if self.error is not None:
            error, self.error = self.error, None
            raise error


@ffi.callback("ptrdiff_t(void*, void*, size_t)", error=-1)
def _read_callback(user: Any, bytes_: Any, size: int) -> int:
    stream = ffi.from_handle(user)
    try:
        data = stream.file.read(size)
    except Exception as error:  # noqa: BLE001 - kept and raised after the call
        stream.error = error
        return -1
    if not data:
        return 0
    ffi.memmove(bytes_, data, len(data))
    return len(data)


@ffi.callback("ptrdiff_t(void*, const void*, size_t)", error=-1)
def _write_callback(user: Any, bytes_: Any, size: int) -> int:
    stream = ffi.from_handle(user)
    try:
        written = stream.file.write(ffi.buffer(bytes_, size))
    except Exception as error:  # noqa: BLE001
        stream.error = error
        return -1
    return size if written is None else written


@ffi.callback("int(void*, uint64_t)", error=-1)
def _seek_callback(user: Any, offset: int) -> int:
    stream = ffi.from_handle(user)
    try:
        stream.file.seek(stream.start + offset)
    except Exception as error:  # noqa: BLE001
        stream.error = error
        return -1
    return 0


class Reader:
    """An open CUT file: its size and palette at once, its rows on request.

    `source` is a path (the companion ``NAME.PAL`` beside it is read by the
    module's rule), bytes, or a binary file object. `pal` gives the palette
    instead: a path, bytes or a binary file object holding a PAL file.
    """

    def __init__(self, source: Source, pal: Optional[Source] = None) -> None:
        pointer = ffi.new("cutfilter_reader**")
        status = lib.cutfilter_reader_create(pointer)
        if status != 0:
            raise CutError(status, "")
        self._reader = ffi.gc(pointer[0], lib.cutfilter_reader_destroy)
        self._keep: list = []
        self._stream: Optional[_Stream] = None
        self.path: Optional[str] = os.fspath(source) if _is_path(source) else None
        if pal is not None:
            self._set_palette(pal)
        if _is_path(source):
            self._check(lib.cutfilter_reader_open_path(self._reader, _fspath(source)))
        elif isinstance(source, (bytes, bytearray, memoryview)):
            data = ffi.from_buffer(source)
            self._keep.append(data)
            self._check(lib.cutfilter_reader_open_memory(self._reader, data, len(data)))
        else:
            self._stream = _Stream(source)
            status = lib.cutfilter_reader_open_io(self._reader, self._stream.io)
            self._stream.raise_kept()
            self._check(status)
        self.width: int = lib.cutfilter_reader_width(self._reader)
        self.height: int = lib.cutfilter_reader_height(self._reader)
        self.palette_source: str = PALETTE_SOURCES[lib.cutfilter_reader_palette_source(self._reader)]
        self._looked_for_companion = self.path is not None and pal is None

    @property
    def palette_file(self) -> Optional[str]:
        """The companion file looked for, for a path (derived when asked:
        a whole read does not need it)."""
        if not self._looked_for_companion:
            return None
        try:
            return pal_path(self.path)  # type: ignore[arg-type]
        except CutError:
            return None

    def _check(self, status: int) -> None:
        if status != 0:
            raise CutError(status, _text(lib.cutfilter_reader_message(self._reader)))

    def _set_palette(self, pal: Source) -> None:
        if _is_path(pal):
            self._check(lib.cutfilter_reader_set_palette_path(self._reader, _fspath(pal)))
            return
        data = pal if isinstance(pal, (bytes, bytearray, memoryview)) else pal.read(2048)
        buffer = ffi.from_buffer(data)
        self._check(lib.cutfilter_reader_set_palette_memory(self._reader, buffer, len(buffer)))

    @property
    def palette(self) -> np.ndarray:
        """The colours: 256 x 3 uint8 (a grey ramp when no PAL was found)."""
        table = np.empty((256, 3), dtype=np.uint8)
        self._check(lib.cutfilter_reader_palette(self._reader, ffi.from_buffer(table)))
        return table

    def read_into(self, rows: Any, count: Optional[int] = None, stride: Optional[int] = None) -> None:
        """Decodes the next `count` lines (all that remain by default) into a
        writable buffer of `count` rows `stride` bytes apart."""
        if count is None:
            count = self.height
        if stride is None:
            stride = self.width
        status = lib.cutfilter_reader_read_rows(self._reader, ffi.from_buffer(rows, require_writable=True),
                                                stride, count)
        if self._stream is not None:
            self._stream.raise_kept()
        self._check(status)

    def read(self) -> np.ndarray:
        """Every line: an H x W uint8 array of palette indexes."""
        pixels = np.empty((self.height, self.width), dtype=np.uint8)
        self.read_into(pixels)
        return pixels

    def check(self) -> None:
        """Reads every remaining line record; raises CutError at the first fault."""
        status = lib.cutfilter_reader_check(self._reader)
        if self._stream is not None:
            self._stream.raise_kept()
        self._check(status)

    def close(self) -> None:
        """Frees the reader (a file it opened is closed)."""
        if self._reader is not None:
            _release(self._reader, lib.cutfilter_reader_destroy)
            self._reader = None

    def __enter__(self) -> "Reader":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()


def read(path: Source, pal: Optional[Source] = None) -> Tuple[np.ndarray, np.ndarray]:
    """Reads a CUT file: (pixels as an H x W uint8 array, palette as a 256 x 3
    uint8 array). The palette is the companion ``NAME.PAL`` beside a path, or
    `pal`, or else a grey ramp. Raises CutError with the library's code and
    message for a file that is not a well-formed CUT file."""
    with Reader(path, pal=pal) as reader:
        return reader.read(), reader.palette


def _open_target(target: Target, mode: str) -> Tuple[IO[bytes], bool]:
    if _is_path(target):
        return open(target, mode), True
    return target, False  # type: ignore[return-value]


def write(path: Target, array: Any, palette: Any = None, *, exact: bool = False,
          pal: Optional[Target] = None) -> None:
    """Writes `array` (H x W uint8 palette indexes) as a CUT file and
    `palette` (up to 256 x 3 levels; a grey ramp by default) as its PAL.

    To a path, the PAL goes beside it by the module's rule (``NAME.PAL``)
    unless `pal` names another path or file object; to a file object, only
    where `pal` says. The portable form is written unless `exact` asks for
    the module's own bytes. A path target that fails is removed again.
    """
    pixels = np.asarray(array)
    if pixels.ndim != 2 or pixels.dtype != np.uint8:
        raise ValueError("a CUT image is a 2-dimensional uint8 array; have %d dimensions of %s"
                         % (pixels.ndim, pixels.dtype))
    pixels = np.ascontiguousarray(pixels)
    table = grey_ramp() if palette is None else palette_array(palette)
    height, width = pixels.shape

    pointer = ffi.new("cutfilter_writer**")
    status = lib.cutfilter_writer_create(pointer)
    if status != 0:
        raise CutError(status, "")
    writer = ffi.gc(pointer[0], lib.cutfilter_writer_destroy)

    def check(status: int, *streams: Optional[_Stream]) -> None:
        for stream in streams:
            if stream is not None:
                stream.raise_kept()
        if status != 0:
            raise CutError(status, _text(lib.cutfilter_writer_message(writer)))

    check(lib.cutfilter_writer_set_form(writer, _FORM_MODULE if exact else _FORM_PORTABLE))
    check(lib.cutfilter_writer_set_palette(writer, ffi.from_buffer(np.ascontiguousarray(table))))
    rows = ffi.from_buffer(pixels)
    if _is_path(path) and pal is None:
        try:
            check(lib.cutfilter_writer_open_path(writer, _fspath(path), width, height))
            check(lib.cutfilter_writer_write_rows(writer, rows, width, height))
            check(lib.cutfilter_writer_finish(writer))
        finally:
            # Now, not when the traceback lets go: an unfinished writer
            # removes the files it created.
            _release(writer, lib.cutfilter_writer_destroy)
        return

    opened = []
    done = False
    try:
        cut_file, own_cut = _open_target(path, "wb")
        if own_cut:
            opened.append((cut_file, path))
        cut_stream = _Stream(cut_file)
        pal_stream = None
        if pal is not None:
            pal_file, own_pal = _open_target(pal, "wb")
            if own_pal:
                opened.append((pal_file, pal))
            pal_stream = _Stream(pal_file)
        check(lib.cutfilter_writer_open_io(writer, cut_stream.io, pal_stream.io if pal_stream else ffi.NULL,
                                           width, height), cut_stream, pal_stream)
        check(lib.cutfilter_writer_write_rows(writer, rows, width, height), cut_stream, pal_stream)
        check(lib.cutfilter_writer_finish(writer), cut_stream, pal_stream)
        done = True
    finally:
        for file, name in opened:
            file.close()
            if not done:
                try:
                    os.remove(name)
                except OSError:
                    pass
        _release(writer, lib.cutfilter_writer_destroy)


def info(path: Source) -> dict:
    """The header and palette of a CUT file, every line record checked:
    ``{"file", "width", "height", "palette", "palette_file"}``."""
    with Reader(path) as reader:
        reader.check()
        return {"file": os.fspath(path) if _is_path(path) else None, "width": reader.width,
                "height": reader.height, "palette": reader.palette_source,
                "palette_file": reader.palette_file}
