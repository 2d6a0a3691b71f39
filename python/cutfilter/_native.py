"""The C library, loaded through cffi in ABI mode (no compiler needed)."""

from __future__ import annotations

import os
import sysconfig
from pathlib import Path

import cffi

ffi = cffi.FFI()
ffi.cdef(
    """
    typedef struct cutfilter_reader cutfilter_reader;
    typedef struct cutfilter_writer cutfilter_writer;
    typedef struct cutfilter_io {
      void* user;
      ptrdiff_t (*read)(void* user, void* bytes, size_t size);
      ptrdiff_t (*write)(void* user, const void* bytes, size_t size);
      int (*seek)(void* user, uint64_t offset);
    } cutfilter_io;

    uint32_t cutfilter_version(void);
    const char* cutfilter_status_name(int status);
    const char* cutfilter_status_text(int status);
    int cutfilter_pal_path(const char* cut_path, char* out, size_t capacity);
    void cutfilter_pal_encode(const uint8_t rgb[768], uint8_t pal[2048]);
    int cutfilter_pal_decode(const void* pal, size_t size, uint8_t rgb[768]);

    int cutfilter_reader_create(cutfilter_reader** reader);
    void cutfilter_reader_destroy(cutfilter_reader* reader);
    int cutfilter_reader_open_path(cutfilter_reader* reader, const char* path);
    int cutfilter_reader_open_memory(cutfilter_reader* reader, const void* bytes, size_t size);
    int cutfilter_reader_open_io(cutfilter_reader* reader, const cutfilter_io* io);
    int cutfilter_reader_set_palette_path(cutfilter_reader* reader, const char* path);
    int cutfilter_reader_set_palette_memory(cutfilter_reader* reader, const void* pal, size_t size);
    uint32_t cutfilter_reader_width(const cutfilter_reader* reader);
    uint32_t cutfilter_reader_height(const cutfilter_reader* reader);
    int cutfilter_reader_palette(cutfilter_reader* reader, uint8_t rgb[768]);
    int cutfilter_reader_palette_source(const cutfilter_reader* reader);
    int cutfilter_reader_read_rows(cutfilter_reader* reader, void* rows, size_t stride, uint32_t count);
    int cutfilter_reader_check(cutfilter_reader* reader);
    const char* cutfilter_reader_message(const cutfilter_reader* reader);

    int cutfilter_writer_create(cutfilter_writer** writer);
    void cutfilter_writer_destroy(cutfilter_writer* writer);
    int cutfilter_writer_set_form(cutfilter_writer* writer, int form);
    int cutfilter_writer_set_palette(cutfilter_writer* writer, const uint8_t rgb[768]);
    int cutfilter_writer_open_path(cutfilter_writer* writer, const char* path, uint32_t width, uint32_t height);
    int cutfilter_writer_open_io(cutfilter_writer* writer, const cutfilter_io* cut, const cutfilter_io* pal,
                                 uint32_t width, uint32_t height);
    int cutfilter_writer_write_rows(cutfilter_writer* writer, const void* rows, size_t stride, uint32_t count);
    int cutfilter_writer_finish(cutfilter_writer* writer);
    const char* cutfilter_writer_message(const cutfilter_writer* writer);
    """
)

_HERE = Path(__file__).resolve().parent / "_lib"


def _load():
    # CUTFILTER_LIBRARY names a build tree's library (the tests use it);
    # then the copy a wheel carries; then the system's, by its SONAME.
    named = os.environ.get("CUTFILTER_LIBRARY")
    if named:
        return ffi.dlopen(named)
    bundled = _HERE / "libcutfilter.so.0"
    if bundled.exists():
        # The platform layer it needs sits beside it; loaded first, it
        # satisfies the library's dependency by its name.
        platform = _HERE / "libcutplatform.so"
        if platform.exists():
            ffi.dlopen(str(platform), ffi.RTLD_GLOBAL)
        return ffi.dlopen(str(bundled))
    try:
        return ffi.dlopen("libcutfilter.so.0")
    except OSError:
        # Not yet in the loader's cache: the architecture's own folder.
        multiarch = sysconfig.get_config_var("MULTIARCH")
        if not multiarch:
            raise
        return ffi.dlopen("/usr/lib/%s/libcutfilter.so.0" % multiarch)


lib = _load()
