// cutfilter_writer: the header at the open, each row encoded by the
// module's EncodeCutLine (the portable form unless the module's bytes are
// asked for) and written as its record, the PAL by filter/pal_file's
// encoder and path rule at the finish. A line whose encoding would pass the
// format's 65535 bytes is refused, never cut off.
#include <array>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <new>

#include "api/cutfilter.h"
#include "api/status.h"
#include "api/stream.h"
#include "filter/cut_codec.h"
#include "filter/cut_format.h"
#include "filter/pal_file.h"
#include "runtime/byte_order.h"
#include "runtime/heap_block.h"

namespace {
using cutapi::Diagnosis;
using cutapi::Sink;
}  // namespace

// Encodes an image row by row to a CUT output and, where a palette is wanted, writes it once the
// last row is in. An open picks the sinks and calls Start, which writes the header; write_rows
// then appends line records, and finish closes the CUT before it makes the PAL. The flags started,
// finished and broken keep that order: rows and finish are accepted only while the first is set
// and the other two are not. The row index next never passes height, and finish and memory take a
// non-empty palPath as the sign of a path writer.
struct cutfilter_writer {
  Sink cut;
  Sink pal;
  bool palWanted = false;
  char palPath[cut::PAL_PATH_CAPACITY] = "";  // a path writer's companion
  bool discardFiles = false;                  // path outputs, until a finish succeeds
  bool started = false;
  bool finished = false;
  bool broken = false;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t next = 0;
  cut::CutLineForm form = cut::CutLineForm::kPortable;
  std::array<uint8_t, cut::PAL_COLOUR_BYTES> palette{};
  cut::HeapBlock<uint8_t[]> encoded;
  Diagnosis diagnosis;

  // Destroying a path writer without a successful finish abandons its image. The body runs before
  // the members are destroyed, so both sinks can still delete what they created.
  ~cutfilter_writer() {
    if (discardFiles) {
      cut.Discard();
      pal.Discard();
    }
  }

  // Ends the writer's use after a failure that spoils the output: RefuseState turns down every
  // later row or finish. Refusals that call diagnosis.Fail alone leave the writer as it was, so
  // the caller can correct the arguments and go on.
  cutfilter_status Fail(cutfilter_status status) {
    broken = true;
    return status;
  }

  // Checks the size and writes the header; the sink is open.
  cutfilter_status Start(uint32_t w, uint32_t h) {
    width = w;
    height = h;
    // One buffer of the worst-case encoded size, made once and reused for every row.
    encoded.reset(static_cast<uint8_t*>(std::malloc(cut::CutEncodeBound(width))));
    if (!encoded) {
      return Fail(diagnosis.Fail(CUTFILTER_ERR_NO_MEMORY, "no memory to encode a line of %u pixels", width));
    }
    // Width and height take the first four bytes, low byte first, so a width of 320 is stored as
    // 40 01 in hex; the bytes after them stay zero. CheckOpen has already held both to
    // CUT_MAX_DIMENSION, ahead of the narrowing casts.
    uint8_t header[cut::CUT_HEADER_BYTES] = {};
    cut::StoreLe16(header, static_cast<uint16_t>(width));
    cut::StoreLe16(header + 2, static_cast<uint16_t>(height));
    // Set before the write, so that after a failed header later calls report an earlier failure
    // and not a missing output.
    started = true;
    if (!cut.Write(header, sizeof header)) {
      return Fail(diagnosis.Fail(CUTFILTER_ERR_WRITE, "the CUT header could not be written"));
    }
    return CUTFILTER_OK;
  }
};

extern "C" {

int cutfilter_writer_create(cutfilter_writer** writer) {
  if (writer == nullptr) return CUTFILTER_ERR_ARGUMENT;
  *writer = new (std::nothrow) cutfilter_writer;
  if (*writer == nullptr) return CUTFILTER_ERR_NO_MEMORY;
  // The default palette is a grey ramp, used if the caller sets none: entry 5 fills bytes 15 to 17
  // with the value 5.
  for (uint32_t i = 0; i < 256; ++i) {
    (*writer)->palette[3 * i] = (*writer)->palette[3 * i + 1] = (*writer)->palette[3 * i + 2] =
        static_cast<uint8_t>(i);
  }
  return CUTFILTER_OK;
}

void cutfilter_writer_destroy(cutfilter_writer* writer) { delete writer; }

int cutfilter_writer_set_form(cutfilter_writer* writer, int form) {
  if (writer == nullptr) return CUTFILTER_ERR_ARGUMENT;
  writer->diagnosis.Clear();
  if (form != CUTFILTER_FORM_PORTABLE && form != CUTFILTER_FORM_MODULE) {
    return writer->diagnosis.Fail(CUTFILTER_ERR_ARGUMENT, "form %d is neither PORTABLE (0) nor MODULE (1)", form);
  }
  // Read again for each row, so a change between calls applies to the rows written after it.
  writer->form = form == CUTFILTER_FORM_MODULE ? cut::CutLineForm::kModule : cut::CutLineForm::kPortable;
  return CUTFILTER_OK;
}

int cutfilter_writer_set_palette(cutfilter_writer* writer, const uint8_t rgb[CUTFILTER_PALETTE_BYTES]) {
  if (writer == nullptr) return CUTFILTER_ERR_ARGUMENT;
  writer->diagnosis.Clear();
  if (rgb == nullptr) return writer->diagnosis.Fail(CUTFILTER_ERR_ARGUMENT, "no colours given");
  // The colours are copied, and encoded only in finish, so they can be replaced at any time until
  // then, even after rows have been written.
  std::memcpy(writer->palette.data(), rgb, writer->palette.size());
  return CUTFILTER_OK;
}

// The checks every open makes before it creates anything.
static int CheckOpen(cutfilter_writer* writer, uint32_t width, uint32_t height) {
  writer->diagnosis.Clear();
  // A writer makes a single image: started is never reset, so a finished writer cannot be opened
  // again either.
  if (writer->cut.open() || writer->started) {
    return writer->diagnosis.Fail(CUTFILTER_ERR_ARGUMENT, "the writer has an output already");
  }
  if (width == 0 || height == 0) {
    return writer->diagnosis.Fail(CUTFILTER_ERR_ARGUMENT, "an image of %u x %u pixels has no pixels", width, height);
  }
  if (width > cut::CUT_MAX_DIMENSION || height > cut::CUT_MAX_DIMENSION) {
    return writer->diagnosis.Fail(CUTFILTER_ERR_TOO_LARGE, "%u x %u is above the format's limit of %u x %u",
                                  width, height, cut::CUT_MAX_DIMENSION, cut::CUT_MAX_DIMENSION);
  }
  return CUTFILTER_OK;
}

int cutfilter_writer_open_path(cutfilter_writer* writer, const char* path, uint32_t width, uint32_t height) {
  if (writer == nullptr) return CUTFILTER_ERR_ARGUMENT;
  if (path == nullptr) return writer->diagnosis.Fail(CUTFILTER_ERR_ARGUMENT, "no path given");
  if (const int refused = CheckOpen(writer, width, height); refused != CUTFILTER_OK) return refused;
  // Worked out before the CUT is created, so a companion path that does not fit is refused without
  // leaving a file behind.
  if (!cut::PalPathFor(path, writer->palPath)) {
    return writer->diagnosis.Fail(CUTFILTER_ERR_OPEN, "the palette's path for %s is longer than %u bytes",
                                  path, static_cast<unsigned>(cut::PAL_PATH_CAPACITY - 1));
  }
  if (!writer->cut.OpenPath(path)) return writer->diagnosis.Fail(CUTFILTER_ERR_OPEN, "cannot create %s", path);
  // Set only once the CUT exists and before Start, so that a header that cannot be written still
  // gets the file removed on destruction.
  writer->discardFiles = true;
  writer->palWanted = true;
  return writer->Start(width, height);
}

int cutfilter_writer_open_memory(cutfilter_writer* writer, uint32_t width, uint32_t height) {
  if (writer == nullptr) return CUTFILTER_ERR_ARGUMENT;
  if (const int refused = CheckOpen(writer, width, height); refused != CUTFILTER_OK) return refused;
  writer->cut.OpenMemory();
  // Opened now because finish opens the palette's sink itself only for a path writer.
  writer->pal.OpenMemory();
  writer->palWanted = true;
  return writer->Start(width, height);
}

int cutfilter_writer_open_io(cutfilter_writer* writer, const cutfilter_io* cut, const cutfilter_io* pal,
                             uint32_t width, uint32_t height) {
  if (writer == nullptr) return CUTFILTER_ERR_ARGUMENT;
  // A null pal is allowed and means that no palette is written; a pal without a write function is
  // an error.
  if (cut == nullptr || cut->write == nullptr || (pal != nullptr && pal->write == nullptr)) {
    return writer->diagnosis.Fail(CUTFILTER_ERR_ARGUMENT, "no write function given");
  }
  if (const int refused = CheckOpen(writer, width, height); refused != CUTFILTER_OK) return refused;
  writer->cut.OpenIo(*cut);
  if (pal != nullptr) writer->pal.OpenIo(*pal);
  writer->palWanted = pal != nullptr;
  return writer->Start(width, height);
}

static int RefuseState(cutfilter_writer* writer) {
  if (!writer->started) return writer->diagnosis.Fail(CUTFILTER_ERR_ARGUMENT, "the writer has no open output");
  if (writer->finished) return writer->diagnosis.Fail(CUTFILTER_ERR_ARGUMENT, "the writer has finished");
  if (writer->broken) return writer->diagnosis.Fail(CUTFILTER_ERR_ARGUMENT, "the writer failed before");
  return CUTFILTER_OK;
}

int cutfilter_writer_write_rows(cutfilter_writer* writer, const void* rows, size_t stride, uint32_t count) {
  if (writer == nullptr) return CUTFILTER_ERR_ARGUMENT;
  writer->diagnosis.Clear();
  if (const int refused = RefuseState(writer); refused != CUTFILTER_OK) return refused;
  if (rows == nullptr && count > 0) return writer->diagnosis.Fail(CUTFILTER_ERR_ARGUMENT, "no rows given");
  if (stride < writer->width && count > 0) {
    return writer->diagnosis.Fail(CUTFILTER_ERR_ARGUMENT, "a stride of %" PRIu64 " is below the width %u", uint64_t{stride},
                                  writer->width);
  }
  // Subtracting cannot wrap, since next is at most height, whereas next + count could. With height
  // 10 and next 8, a count of 3 is above the 2 rows left and the whole call is refused before a
  // row is written.
  if (count > writer->height - writer->next) {
    return writer->diagnosis.Fail(CUTFILTER_ERR_ROWS, "%u more rows at row %u pass the image's height of %u",
                                  count, writer->next + 1, writer->height);
  }
  const auto* row = static_cast<const uint8_t*>(rows);
  const uint32_t capacity = cut::CutEncodeBound(writer->width);
  for (uint32_t i = 0; i < count; ++i, row += stride) {
    uint32_t bytes = 0;
    if (!cut::EncodeCutLine(writer->width, row, writer->encoded.get(), capacity, &bytes, writer->form)) {
      return writer->Fail(writer->diagnosis.Fail(CUTFILTER_ERR_ARGUMENT, "row %u could not be encoded",
                                                 writer->next + 1));
    }
    // Must come before the count is narrowed to 16 bits: 65540 would be stored as 4, and a reader
    // would lose its place in the records.
    if (bytes > cut::CUT_MAX_LINE_BYTES) {
      return writer->Fail(writer->diagnosis.Fail(
          CUTFILTER_ERR_TOO_LARGE, "row %u encodes to %u bytes, above the format's %u for a line",
          writer->next + 1, bytes, cut::CUT_MAX_LINE_BYTES));
    }
    uint8_t countBytes[2];
    cut::StoreLe16(countBytes, static_cast<uint16_t>(bytes));
    // The record is the two-byte count and then the encoded bytes. A failure between the two
    // leaves part of a record in the output, which is why the writer cannot continue.
    if (!writer->cut.Write(countBytes, 2) || !writer->cut.Write(writer->encoded.get(), bytes)) {
      return writer->Fail(writer->diagnosis.Fail(CUTFILTER_ERR_WRITE, "row %u of %u could not be written",
                                                 writer->next + 1, writer->height));
    }
    // Advanced only after the whole record is written. It counts from 0, so messages add 1 to name
    // the row.
    ++writer->next;
  }
  return CUTFILTER_OK;
}

int cutfilter_writer_finish(cutfilter_writer* writer) {
  if (writer == nullptr) return CUTFILTER_ERR_ARGUMENT;
  writer->diagnosis.Clear();
  if (const int refused = RefuseState(writer); refused != CUTFILTER_OK) return refused;
  // Finishing early is final: the writer is marked broken, and the missing rows can no longer be
  // added.
  if (writer->next != writer->height) {
    return writer->Fail(writer->diagnosis.Fail(CUTFILTER_ERR_ROWS, "%u of the image's %u rows were written",
                                               writer->next, writer->height));
  }
  if (!writer->cut.Close()) {
    return writer->Fail(writer->diagnosis.Fail(CUTFILTER_ERR_WRITE, "the CUT file could not be completed"));
  }
  if (writer->palWanted) {
    std::array<uint8_t, cut::PAL_FILE_BYTES> file;
    cut::EncodePalFile(writer->palette, file);
    // OpenPath truncates, so a palette file already at this path is left alone until the CUT has
    // been closed successfully.
    if (writer->palPath[0] != '\0' && !writer->pal.OpenPath(writer->palPath)) {
      return writer->Fail(writer->diagnosis.Fail(CUTFILTER_ERR_OPEN, "cannot create %s", writer->palPath));
    }
    if (!writer->pal.Write(file.data(), file.size()) || !writer->pal.Close()) {
      return writer->Fail(writer->diagnosis.Fail(CUTFILTER_ERR_WRITE, "the palette could not be written"));
    }
  }
  // Reached only when both outputs are complete; clearing discardFiles is what makes the
  // destructor keep the files.
  writer->finished = true;
  writer->discardFiles = false;
  return CUTFILTER_OK;
}

int cutfilter_writer_memory(const cutfilter_writer* writer, const void** cut, size_t* cutSize, const void** pal,
                            size_t* palSize) {
  // The pointers handed out lie inside the writer's own vectors and are valid until it is
  // destroyed. Null out parameters are skipped.
  if (writer == nullptr || !writer->finished || writer->palPath[0] != '\0') return CUTFILTER_ERR_ARGUMENT;
  if (cut != nullptr) *cut = writer->cut.memory().data();
  if (cutSize != nullptr) *cutSize = writer->cut.memory().size();
  if (pal != nullptr) *pal = writer->pal.memory().data();
  if (palSize != nullptr) *palSize = writer->pal.memory().size();
  return CUTFILTER_OK;
}

const char* cutfilter_writer_message(const cutfilter_writer* writer) {
  return writer != nullptr ? writer->diagnosis.message() : "no writer";
}

int cutfilter_writer_status(const cutfilter_writer* writer) {
  return writer != nullptr ? writer->diagnosis.status() : CUTFILTER_ERR_ARGUMENT;
}

void cutfilter_pal_encode(const uint8_t rgb[CUTFILTER_PALETTE_BYTES], uint8_t pal[CUTFILTER_PAL_BYTES]) {
  if (rgb == nullptr || pal == nullptr) return;
  cut::EncodePalFile(std::span<const uint8_t, cut::PAL_COLOUR_BYTES>(rgb, cut::PAL_COLOUR_BYTES),
                     std::span<uint8_t, cut::PAL_FILE_BYTES>(pal, cut::PAL_FILE_BYTES));
}

int cutfilter_pal_decode(const void* pal, size_t size, uint8_t rgb[CUTFILTER_PALETTE_BYTES]) {
  // A null pal with size 0 is not an argument error; it reaches the decoder as an empty span.
  if ((pal == nullptr && size > 0) || rgb == nullptr) return CUTFILTER_ERR_ARGUMENT;
  const bool decoded =
      cut::DecodePalFile(std::span(static_cast<const uint8_t*>(pal), size),
                         std::span<uint8_t, cut::PAL_COLOUR_BYTES>(rgb, cut::PAL_COLOUR_BYTES));
  return decoded ? CUTFILTER_OK : CUTFILTER_ERR_NOT_PAL;
}

int cutfilter_pal_path(const char* cutPath, char* out, size_t capacity) {
  if (cutPath == nullptr || out == nullptr || capacity == 0) return CUTFILTER_ERR_ARGUMENT;
  char path[cut::PAL_PATH_CAPACITY];
  // Cleared first, so both too-large results leave an empty string. For the same reason out must
  // not share its buffer with cutPath, which is read afterwards.
  out[0] = '\0';
  if (!cut::PalPathFor(cutPath, path)) return CUTFILTER_ERR_TOO_LARGE;
  const size_t length = std::strlen(path);
  // The terminating NUL needs room too: a path of 12 characters needs a capacity of 13.
  if (length >= capacity) return CUTFILTER_ERR_TOO_LARGE;
  std::memcpy(out, path, length + 1);
  return CUTFILTER_OK;
}

}  // extern "C"
