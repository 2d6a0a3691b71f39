/* cutfilter.h: read and write CUT images (8 bits per pixel, run-length
 * encoded scan lines) and their PAL companion palettes, for any host.
 *
 *   cutfilter_reader *r;
 *   uint8_t rgb[768];
 *   if (cutfilter_reader_create(&r) != CUTFILTER_OK) return;
 *   if (cutfilter_reader_open_path(r, "pic.cut") == CUTFILTER_OK) {
 *     cutfilter_reader_palette(r, rgb);                   // pic.PAL, or a grey ramp
 *     uint32_t w = cutfilter_reader_width(r), h = cutfilter_reader_height(r);
 *     uint8_t *pixels = malloc((size_t)w * h);
 *     if (cutfilter_reader_read_rows(r, pixels, w, h) != CUTFILTER_OK)
 *       fprintf(stderr, "%s\n", cutfilter_reader_message(r));
 *   }
 *   cutfilter_reader_destroy(r);
 *
 * Objects are opaque and hold all state: the library has none of its own,
 * so any number of threads may each use their own objects at once (one
 * object is used by one thread at a time). Rows are top-down, one byte a
 * pixel; a reader and a writer hold one line at a time, whatever the size
 * of the image. Every function that can fail returns a cutfilter_status;
 * the object's message then names what was wrong (the line, the count, the
 * limit). No function aborts, prints or keeps a pointer it was given past
 * the call, except the I/O records and the memory of open_memory, which
 * must outlive the object's use of them.
 */
#ifndef CUTFILTER_H
#define CUTFILTER_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(CUTFILTER_BUILDING)
#    define CUTFILTER_API __declspec(dllexport)
#  else
#    define CUTFILTER_API __declspec(dllimport)
#  endif
#elif defined(CUTFILTER_BUILDING)
#  define CUTFILTER_API __attribute__((visibility("default")))
#else
#  define CUTFILTER_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define CUTFILTER_VERSION_MAJOR 0
#define CUTFILTER_VERSION_MINOR 1
#define CUTFILTER_VERSION_PATCH 0
/* One number that grows with every release: 0x000100 for 0.1.0. */
#define CUTFILTER_VERSION \
  ((CUTFILTER_VERSION_MAJOR << 16) | (CUTFILTER_VERSION_MINOR << 8) | CUTFILTER_VERSION_PATCH)

/* CUTFILTER_VERSION of the library loaded at run time. */
CUTFILTER_API uint32_t cutfilter_version(void);

/* Results. 0 is success; the rest say what was wrong. Later versions may
 * add codes; a caller treats an unknown one as a failure. */
typedef enum cutfilter_status {
  CUTFILTER_OK = 0,
  CUTFILTER_ERR_ARGUMENT = 1,          /* a null pointer, a stride below the width, a call out of order */
  CUTFILTER_ERR_NO_MEMORY = 2,
  CUTFILTER_ERR_OPEN = 3,              /* a file could not be opened or created */
  CUTFILTER_ERR_READ = 4,              /* the source could not be read */
  CUTFILTER_ERR_WRITE = 5,             /* a write failed or fell short */
  CUTFILTER_ERR_SEEK = 6,              /* the source cannot go back to its start */
  CUTFILTER_ERR_EMPTY_FILE = 7,        /* no bytes at all */
  CUTFILTER_ERR_SHORT_HEADER = 8,      /* fewer than the 6 header bytes */
  CUTFILTER_ERR_ZERO_WIDTH = 9,
  CUTFILTER_ERR_ZERO_HEIGHT = 10,
  CUTFILTER_ERR_RESERVED = 11,         /* the header's reserved word is not 0 */
  CUTFILTER_ERR_HEADER_ALONE = 12,     /* the header and no line */
  CUTFILTER_ERR_ENDS_BETWEEN_LINES = 13, /* fewer line records than the header names */
  CUTFILTER_ERR_ENDS_IN_LINE = 14,     /* a line record cut off */
  CUTFILTER_ERR_ZERO_BYTE_COUNT = 15,  /* a line record of 0 bytes */
  CUTFILTER_ERR_BAD_LINE = 16,         /* a line record that does not decode */
  CUTFILTER_ERR_NOT_PAL = 17,          /* a palette given that is not a PAL file */
  CUTFILTER_ERR_TOO_LARGE = 18,        /* a size above the format's limit */
  CUTFILTER_ERR_ROWS = 19,             /* more rows than the height, or fewer at the finish */
  CUTFILTER_ERR_CALLBACK = 20          /* a caller's callback reported a failure */
} cutfilter_status;

/* The code's name ("CUTFILTER_ERR_BAD_LINE"), or NULL for a value that is none. */
CUTFILTER_API const char* cutfilter_status_name(int status);
/* The code's meaning in words ("a line record does not decode"); a text for any value. */
CUTFILTER_API const char* cutfilter_status_text(int status);

/* The caller's I/O. Each function gets `user` first. `read` returns the
 * bytes read (0 at the end, -1 on failure; fewer than asked is not the
 * end); `write` returns the bytes written (fewer than `size`, or -1, is a
 * failure); `seek` moves to `offset` bytes from the stream's start and
 * returns 0, or -1 on failure, and may be NULL for a stream that cannot
 * seek (a reader then cannot restart). A reader uses read and seek, a
 * writer write. */
typedef struct cutfilter_io {
  void* user;
  ptrdiff_t (*read)(void* user, void* bytes, size_t size);
  ptrdiff_t (*write)(void* user, const void* bytes, size_t size);
  int (*seek)(void* user, uint64_t offset);
} cutfilter_io;

/* The bytes of a PAL file and of one colour table (red, green, blue for
 * each of 256 entries). */
#define CUTFILTER_PAL_BYTES 2048
#define CUTFILTER_PALETTE_BYTES 768
/* The format's largest width and height. */
#define CUTFILTER_MAX_DIMENSION 65535

/* The PAL file of `rgb`, as the module writes it. */
CUTFILTER_API void cutfilter_pal_encode(const uint8_t rgb[CUTFILTER_PALETTE_BYTES],
                                        uint8_t pal[CUTFILTER_PAL_BYTES]);
/* The colours of a PAL file's `size` bytes (entries a short file lacks are
 * 0); CUTFILTER_ERR_NOT_PAL when they do not start with a PAL header. */
CUTFILTER_API int cutfilter_pal_decode(const void* pal, size_t size,
                                       uint8_t rgb[CUTFILTER_PALETTE_BYTES]);

/* The companion palette's path of a CUT path, as the module derives it: the
 * same drive, directory and base name, the extension ".PAL" in upper case
 * (C:\IMG\PIC.CUT gives C:\IMG\PIC.PAL, pic gives pic.PAL). `out` holds
 * `capacity` bytes; CUTFILTER_ERR_TOO_LARGE when the path does not fit
 * there or passes the module's 259 characters. */
CUTFILTER_API int cutfilter_pal_path(const char* cut_path, char* out, size_t capacity);

/* ---- reading ------------------------------------------------------------ */

typedef struct cutfilter_reader cutfilter_reader;

/* Where a reader's colours came from. */
typedef enum cutfilter_palette_source {
  CUTFILTER_PALETTE_COMPANION = 0, /* the PAL file beside the CUT file */
  CUTFILTER_PALETTE_GIVEN = 1,     /* the caller's, with cutfilter_reader_set_palette_* */
  CUTFILTER_PALETTE_MISSING = 2,   /* no companion file (or no path to look beside): a grey ramp */
  CUTFILTER_PALETTE_NOT_PAL = 3    /* a companion file that is not a PAL file: a grey ramp */
} cutfilter_palette_source;

CUTFILTER_API int cutfilter_reader_create(cutfilter_reader** reader);
/* Closes what the reader opened; NULL is allowed. */
CUTFILTER_API void cutfilter_reader_destroy(cutfilter_reader* reader);

/* Opens a CUT file and reads its header. From a path, the companion
 * palette is the file the module reads: the same directory and base name
 * with the extension ".PAL" in upper case. From memory or from the caller's
 * I/O there is none to look for: give one, or the reader reports a grey
 * ramp. A reader opens one source once. */
CUTFILTER_API int cutfilter_reader_open_path(cutfilter_reader* reader, const char* path);
CUTFILTER_API int cutfilter_reader_open_memory(cutfilter_reader* reader, const void* bytes,
                                               size_t size);
CUTFILTER_API int cutfilter_reader_open_io(cutfilter_reader* reader, const cutfilter_io* io);

/* Gives the palette instead of the companion: a PAL file by path, in
 * memory, or through the caller's reads. Before or after opening. */
CUTFILTER_API int cutfilter_reader_set_palette_path(cutfilter_reader* reader, const char* path);
CUTFILTER_API int cutfilter_reader_set_palette_memory(cutfilter_reader* reader,
                                                      const void* pal, size_t size);
CUTFILTER_API int cutfilter_reader_set_palette_io(cutfilter_reader* reader,
                                                  const cutfilter_io* io);

/* The header's width and height (0 before a successful open). */
CUTFILTER_API uint32_t cutfilter_reader_width(const cutfilter_reader* reader);
CUTFILTER_API uint32_t cutfilter_reader_height(const cutfilter_reader* reader);
/* The colours and where they came from (after opening). */
CUTFILTER_API int cutfilter_reader_palette(cutfilter_reader* reader,
                                           uint8_t rgb[CUTFILTER_PALETTE_BYTES]);
CUTFILTER_API int cutfilter_reader_palette_source(const cutfilter_reader* reader);

/* Decodes the next `count` lines, top line first, into rows `stride`
 * bytes apart from `rows` (stride >= width). A line that decodes to fewer
 * pixels than the width keeps the previous line's pixels beyond them (0 on
 * the first line), as the module delivers it. After a failure the reader
 * refuses further rows. */
CUTFILTER_API int cutfilter_reader_read_rows(cutfilter_reader* reader, void* rows,
                                             size_t stride, uint32_t count);
/* The index of the next line read_rows decodes. */
CUTFILTER_API uint32_t cutfilter_reader_next_row(const cutfilter_reader* reader);
/* Goes back to the first line (a path or memory, or the caller's I/O with
 * a seek). */
CUTFILTER_API int cutfilter_reader_restart(cutfilter_reader* reader);
/* Reads every remaining line record without keeping the pixels: OK when
 * the file is well-formed to its last line. */
CUTFILTER_API int cutfilter_reader_check(cutfilter_reader* reader);

/* The last failure's message ("not a well-formed CUT file: the file ends
 * in line 3 of 4"), "" when there was none. Valid until the next call on
 * the reader. */
CUTFILTER_API const char* cutfilter_reader_message(const cutfilter_reader* reader);
CUTFILTER_API int cutfilter_reader_status(const cutfilter_reader* reader);

/* ---- writing ------------------------------------------------------------ */

typedef struct cutfilter_writer cutfilter_writer;

/* The bytes of an encoded line. PORTABLE (the default) leaves out the empty
 * packet that the module writes before a line's terminator after a run,
 * which some readers refuse; MODULE gives the module's exact bytes. Both
 * decode to the same pixels. */
typedef enum cutfilter_form {
  CUTFILTER_FORM_PORTABLE = 0,
  CUTFILTER_FORM_MODULE = 1
} cutfilter_form;

CUTFILTER_API int cutfilter_writer_create(cutfilter_writer** writer);
/* A writer destroyed before a successful finish removes the files it
 * created from a path; NULL is allowed. */
CUTFILTER_API void cutfilter_writer_destroy(cutfilter_writer* writer);

CUTFILTER_API int cutfilter_writer_set_form(cutfilter_writer* writer, int form);
/* The colours written to the PAL (by default a grey ramp). */
CUTFILTER_API int cutfilter_writer_set_palette(cutfilter_writer* writer,
                                               const uint8_t rgb[CUTFILTER_PALETTE_BYTES]);

/* Starts an image of width x height pixels (1 to 65535 each). From a path,
 * the PAL is written beside it by the module's rule at the finish. To
 * memory, the bytes are the writer's until it is destroyed
 * (cutfilter_writer_memory). To the caller's I/O, `pal` may be NULL for no
 * PAL file. */
CUTFILTER_API int cutfilter_writer_open_path(cutfilter_writer* writer, const char* path,
                                             uint32_t width, uint32_t height);
CUTFILTER_API int cutfilter_writer_open_memory(cutfilter_writer* writer, uint32_t width,
                                               uint32_t height);
CUTFILTER_API int cutfilter_writer_open_io(cutfilter_writer* writer, const cutfilter_io* cut,
                                           const cutfilter_io* pal, uint32_t width,
                                           uint32_t height);

/* Encodes the next `count` rows, top row first, from rows `stride` bytes
 * apart (stride >= width). */
CUTFILTER_API int cutfilter_writer_write_rows(cutfilter_writer* writer, const void* rows,
                                              size_t stride, uint32_t count);
/* After the last row: writes the PAL and closes the files. */
CUTFILTER_API int cutfilter_writer_finish(cutfilter_writer* writer);
/* A memory writer's CUT bytes and PAL bytes after its finish. */
CUTFILTER_API int cutfilter_writer_memory(const cutfilter_writer* writer, const void** cut,
                                          size_t* cut_size, const void** pal, size_t* pal_size);

CUTFILTER_API const char* cutfilter_writer_message(const cutfilter_writer* writer);
CUTFILTER_API int cutfilter_writer_status(const cutfilter_writer* writer);

#ifdef __cplusplus
}
#endif

#endif /* CUTFILTER_H */
