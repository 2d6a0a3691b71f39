// cutfilter_reader: the header through the core's CutRecordReader, the
// companion by filter/pal_file's rule, then one line record at a time
// decoded by the module's DecodeCutLine into the reader's own line, which
// is copied to the caller's row (so a short line keeps the previous line's
// pixels beyond its own, as the module delivers it).
#include <array>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "api/cutfilter.h"
#include "api/status.h"
#include "api/stream.h"
#include "filter/cut_codec.h"
#include "filter/cut_file.h"
#include "filter/pal_file.h"
#include "runtime/heap_block.h"

namespace {

using cutapi::Diagnosis;
using cutapi::Source;

// Entry i takes bytes 3i to 3i+2, all set to i: entry 200 fills bytes 600 to 602 with 200, and
// entry 255 ends at byte 767, the last of the table.
void GreyRamp(std::span<uint8_t, cut::PAL_COLOUR_BYTES> rgb) {
  for (uint32_t i = 0; i < 256; ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = static_cast<uint8_t>(i);
}

// Reads a PAL file's bytes (at most the 2048 the format has) from `source`
// into `rgb`: OK, NOT_PAL or READ.
cutfilter_status ReadPalette(Source& source, std::span<uint8_t, cut::PAL_COLOUR_BYTES> rgb) {
  std::array<uint8_t, cut::PAL_FILE_BYTES> file{};
  // ReadFully goes on after short reads until it has 2048 bytes or meets the end, so a callback
  // that hands out small pieces gives the same palette as one full read. A shorter file is no
  // error here: the decoder gets just the bytes that came.
  const int64_t got = source.ReadFully(file.data(), cut::PAL_FILE_BYTES);
  if (got < 0) return CUTFILTER_ERR_READ;
  // Decoded into a local table and copied out on success only, so a companion that is no PAL file
  // leaves the grey ramp in place. open_path passes the reader's own palette and relies on this.
  std::array<uint8_t, cut::PAL_COLOUR_BYTES> read{};
  if (!cut::DecodePalFile(std::span(file.data(), static_cast<size_t>(got)), read)) {
    return CUTFILTER_ERR_NOT_PAL;
  }
  std::memcpy(rgb.data(), read.data(), read.size());
  return CUTFILTER_OK;
}

}  // namespace

// All the state of one reader. An open call attaches `source`, Start reads the header through
// `records`, and DecodeNext moves `next` up by one for each good line. `opened` stays set once an
// open succeeds, while `broken` is set by a failure and cleared by a successful Start; rows are
// given out only while `opened` is true and `broken` false. `records` is handed the address of
// `source`, so a reader must not be moved in memory.
struct cutfilter_reader {
  Source source;
  std::optional<cut::CutRecordReader> records;
  cut::CutHeader header{};
  bool opened = false;
  bool broken = false;  // a line failed; no further rows
  uint32_t next = 0;    // the next line to decode
  cut::HeapBlock<uint8_t[]> line;
  std::array<uint8_t, cut::PAL_COLOUR_BYTES> palette{};
  cutfilter_palette_source paletteSource = CUTFILTER_PALETTE_MISSING;
  bool paletteGiven = false;
  Diagnosis diagnosis;

  // Reads the header from the source's start and gets the line buffer.
  cutfilter_status Start() {
    // The early returns below leave this set. It matters on a restart, where `opened` is still
    // true from the first open and `broken` alone makes read_rows refuse.
    broken = true;  // until the header is whole
    records.reset();
    records.emplace(&Source::ReadThunk, &source);
    cut::CutFinding finding;
    // The header goes into the finding first, so that the message can draw on it, and `header`
    // keeps its former value when the new one is refused.
    finding.reason = records->ReadHeader(&finding.header);
    finding.fileBytes = records->bytesRead();
    if (finding.reason != cut::CutReason::kNone) return diagnosis.FailFinding(finding);
    header = finding.header;
    next = 0;
    // A new zeroed line on each start: a short first line then shows 0 beyond its pixels, and
    // after a restart nothing remains of the line decoded last.
    line.reset(static_cast<uint8_t*>(std::calloc(header.width, 1)));
    if (!line) return diagnosis.Fail(CUTFILTER_ERR_NO_MEMORY, "no memory for a line of %u pixels",
                                     unsigned{header.width});
    broken = false;
    return CUTFILTER_OK;
  }

  // Gets the next line into `line`.
  cutfilter_status DecodeNext() {
    std::span<const uint8_t> record;
    cut::CutReason reason = records->NextRecord(&record);
    // Decodes over the previous line's pixels without clearing them. At a width of 10, a record
    // that gives 6 pixels leaves the last 4 as the line before had them.
    if (reason == cut::CutReason::kNone &&
        !cut::DecodeCutLine(static_cast<uint32_t>(record.size()), record.data(), line.get(),
                            header.width)) {
      reason = cut::CutReason::kLineDoesNotDecode;
    }
    if (reason != cut::CutReason::kNone) {
      // `next` is not advanced on a failure, so it stays the index of the failed line; read_rows
      // names that line as next + 1.
      broken = true;
      cut::CutFinding finding;
      finding.reason = reason;
      finding.header = header;
      finding.line = next;
      finding.fileBytes = records->bytesRead();
      return diagnosis.FailFinding(finding);
    }
    ++next;
    return CUTFILTER_OK;
  }

  // Marks the reader open on success only and hands the status on. After a failed open, width and
  // height stay 0 and read_rows refuses, even if the header itself was read.
  cutfilter_status Opened(cutfilter_status status) {
    if (status == CUTFILTER_OK) opened = true;
    return status;
  }
};

extern "C" {

int cutfilter_reader_create(cutfilter_reader** reader) {
  if (reader == nullptr) return CUTFILTER_ERR_ARGUMENT;
  *reader = new (std::nothrow) cutfilter_reader;
  if (*reader == nullptr) return CUTFILTER_ERR_NO_MEMORY;
  // Put in at creation, so the palette holds defined colours before an open and when no companion
  // turns up.
  GreyRamp((*reader)->palette);
  return CUTFILTER_OK;
}

void cutfilter_reader_destroy(cutfilter_reader* reader) { delete reader; }

static int RefuseSecondOpen(cutfilter_reader* reader) {
  return reader->diagnosis.Fail(CUTFILTER_ERR_ARGUMENT, "the reader has a source already");
}

int cutfilter_reader_open_path(cutfilter_reader* reader, const char* path) {
  if (reader == nullptr) return CUTFILTER_ERR_ARGUMENT;
  reader->diagnosis.Clear();
  if (path == nullptr) return reader->diagnosis.Fail(CUTFILTER_ERR_ARGUMENT, "no path given");
  if (reader->source.open()) return RefuseSecondOpen(reader);
  if (!reader->source.OpenPath(path)) {
    return reader->diagnosis.Fail(CUTFILTER_ERR_OPEN, "cannot open %s", path);
  }
  const cutfilter_status started = reader->Start();
  // A palette given earlier wins: the companion is then not looked for. A bad header also ends
  // here, before a palette file is opened.
  if (started != CUTFILTER_OK || reader->paletteGiven) return reader->Opened(started);

  // The companion, found as the module finds it: NAME.PAL beside the file.
  char palPath[cut::PAL_PATH_CAPACITY];
  Source pal;
  // A path that cannot be derived and a file that does not open count alike as missing, whatever
  // the cause, and the open still succeeds with the ramp.
  if (!cut::PalPathFor(path, palPath) || !pal.OpenPath(palPath)) {
    reader->paletteSource = CUTFILTER_PALETTE_MISSING;
    return reader->Opened(CUTFILTER_OK);
  }
  const cutfilter_status read = ReadPalette(pal, reader->palette);
  // A companion that opens but cannot be read fails the whole open, and `opened` stays false
  // although the header was good. One that is merely not a PAL file does not.
  if (read == CUTFILTER_ERR_READ) {
    return reader->diagnosis.Fail(CUTFILTER_ERR_READ, "cannot read the palette %s", palPath);
  }
  reader->paletteSource = read == CUTFILTER_OK ? CUTFILTER_PALETTE_COMPANION : CUTFILTER_PALETTE_NOT_PAL;
  return reader->Opened(CUTFILTER_OK);
}

int cutfilter_reader_open_memory(cutfilter_reader* reader, const void* bytes, size_t size) {
  if (reader == nullptr) return CUTFILTER_ERR_ARGUMENT;
  reader->diagnosis.Clear();
  // A null pointer with size 0 passes as a source of no bytes, so the header read reports it and
  // not the argument check.
  if (bytes == nullptr && size > 0) return reader->diagnosis.Fail(CUTFILTER_ERR_ARGUMENT, "no bytes given");
  if (reader->source.open()) return RefuseSecondOpen(reader);
  reader->source.OpenMemory(std::span(static_cast<const uint8_t*>(bytes), size));
  return reader->Opened(reader->Start());
}

int cutfilter_reader_open_io(cutfilter_reader* reader, const cutfilter_io* io) {
  if (reader == nullptr) return CUTFILTER_ERR_ARGUMENT;
  reader->diagnosis.Clear();
  if (io == nullptr || io->read == nullptr) {
    return reader->diagnosis.Fail(CUTFILTER_ERR_ARGUMENT, "no read function given");
  }
  if (reader->source.open()) return RefuseSecondOpen(reader);
  reader->source.OpenIo(*io);
  return reader->Opened(reader->Start());
}

// The common end of the three set_palette calls. The colours, their source and `paletteGiven`
// change together and only after a successful decode, so a failed call keeps the palette in use.
// Set before open_path, the flag keeps the companion out; set after it, the given colours replace
// the companion's.
static int SetPalette(cutfilter_reader* reader, Source& source, const char* what) {
  std::array<uint8_t, cut::PAL_COLOUR_BYTES> rgb{};
  const cutfilter_status read = ReadPalette(source, rgb);
  if (read == CUTFILTER_ERR_READ) return reader->diagnosis.Fail(read, "cannot read the palette %s", what);
  if (read != CUTFILTER_OK) {
    return reader->diagnosis.Fail(read, "the palette %s is not a PAL file (no \"AH\" header of type 10)", what);
  }
  reader->palette = rgb;
  reader->paletteSource = CUTFILTER_PALETTE_GIVEN;
  reader->paletteGiven = true;
  return CUTFILTER_OK;
}

int cutfilter_reader_set_palette_path(cutfilter_reader* reader, const char* path) {
  if (reader == nullptr) return CUTFILTER_ERR_ARGUMENT;
  reader->diagnosis.Clear();
  if (path == nullptr) return reader->diagnosis.Fail(CUTFILTER_ERR_ARGUMENT, "no palette path given");
  // Separate from the reader's own source: the palette is read here and its file closed on return,
  // so the position in the CUT data does not move.
  Source source;
  if (!source.OpenPath(path)) return reader->diagnosis.Fail(CUTFILTER_ERR_OPEN, "cannot open %s", path);
  return SetPalette(reader, source, path);
}

int cutfilter_reader_set_palette_memory(cutfilter_reader* reader, const void* pal, size_t size) {
  if (reader == nullptr) return CUTFILTER_ERR_ARGUMENT;
  reader->diagnosis.Clear();
  if (pal == nullptr && size > 0) return reader->diagnosis.Fail(CUTFILTER_ERR_ARGUMENT, "no palette bytes given");
  Source source;
  source.OpenMemory(std::span(static_cast<const uint8_t*>(pal), size));
  return SetPalette(reader, source, "given");
}

int cutfilter_reader_set_palette_io(cutfilter_reader* reader, const cutfilter_io* io) {
  if (reader == nullptr) return CUTFILTER_ERR_ARGUMENT;
  reader->diagnosis.Clear();
  if (io == nullptr || io->read == nullptr) {
    return reader->diagnosis.Fail(CUTFILTER_ERR_ARGUMENT, "no palette read function given");
  }
  Source source;
  source.OpenIo(*io);
  return SetPalette(reader, source, "given");
}

uint32_t cutfilter_reader_width(const cutfilter_reader* reader) {
  return reader != nullptr && reader->opened ? reader->header.width : 0;
}

uint32_t cutfilter_reader_height(const cutfilter_reader* reader) {
  return reader != nullptr && reader->opened ? reader->header.height : 0;
}

int cutfilter_reader_palette(cutfilter_reader* reader, uint8_t rgb[CUTFILTER_PALETTE_BYTES]) {
  if (reader == nullptr || rgb == nullptr) return CUTFILTER_ERR_ARGUMENT;
  // Does not ask for `opened`: before an open this gives the ramp, or the palette already given.
  // The last status and message are left alone.
  std::memcpy(rgb, reader->palette.data(), reader->palette.size());
  return CUTFILTER_OK;
}

int cutfilter_reader_palette_source(const cutfilter_reader* reader) {
  return reader != nullptr ? reader->paletteSource : CUTFILTER_PALETTE_MISSING;
}

int cutfilter_reader_read_rows(cutfilter_reader* reader, void* rows, size_t stride, uint32_t count) {
  if (reader == nullptr) return CUTFILTER_ERR_ARGUMENT;
  reader->diagnosis.Clear();
  if (!reader->opened) return reader->diagnosis.Fail(CUTFILTER_ERR_ARGUMENT, "the reader has no open CUT file");
  // Refused as ERR_ARGUMENT, which replaces the status and message of the failure that broke the
  // reader; a caller who needs those must take them first.
  if (reader->broken) {
    return reader->diagnosis.Fail(CUTFILTER_ERR_ARGUMENT, "line %u of %u failed before; restart the reader",
                                  reader->next + 1, unsigned{reader->header.height});
  }
  if (rows == nullptr && count > 0) return reader->diagnosis.Fail(CUTFILTER_ERR_ARGUMENT, "no rows given");
  if (stride < reader->header.width && count > 0) {
    return reader->diagnosis.Fail(CUTFILTER_ERR_ARGUMENT, "a stride of %" PRIu64 " is below the width %u", uint64_t{stride},
                                  unsigned{reader->header.width});
  }
  // `next` never passes the height, so the subtraction cannot wrap. With a height of 4 and `next`
  // at 3, one row is left and a count of 2 is refused before a line is decoded.
  if (count > reader->header.height - reader->next) {
    return reader->diagnosis.Fail(CUTFILTER_ERR_ROWS, "%u rows asked for at line %u, but the image has %u",
                                  count, reader->next + 1, unsigned{reader->header.height});
  }
  auto* row = static_cast<uint8_t*>(rows);
  for (uint32_t i = 0; i < count; ++i, row += stride) {
    const cutfilter_status status = reader->DecodeNext();
    // Rows copied before the failure stay in the caller's buffer. If the third of 4 lines fails on
    // a first call, two rows are filled and `next` is 2.
    if (status != CUTFILTER_OK) return status;
    std::memcpy(row, reader->line.get(), reader->header.width);
  }
  return CUTFILTER_OK;
}

uint32_t cutfilter_reader_next_row(const cutfilter_reader* reader) {
  return reader != nullptr ? reader->next : 0;
}

int cutfilter_reader_restart(cutfilter_reader* reader) {
  if (reader == nullptr) return CUTFILTER_ERR_ARGUMENT;
  reader->diagnosis.Clear();
  if (!reader->opened) return reader->diagnosis.Fail(CUTFILTER_ERR_ARGUMENT, "the reader has no open CUT file");
  // A failed rewind returns before Start, so the header, `next` and `broken` are unchanged.
  if (!reader->source.Rewind()) {
    return reader->diagnosis.Fail(CUTFILTER_ERR_SEEK, "the source cannot go back to its start");
  }
  // A successful Start clears `broken`, which makes a restart the way back after a failed line.
  return reader->Start();
}

int cutfilter_reader_check(cutfilter_reader* reader) {
  if (reader == nullptr) return CUTFILTER_ERR_ARGUMENT;
  reader->diagnosis.Clear();
  // Borrows the refusals of read_rows and their messages: in either state it returns before it
  // looks at the null rows or the count of 0.
  if (!reader->opened || reader->broken) return cutfilter_reader_read_rows(reader, nullptr, 0, 0);
  // Goes on from `next`, not from the first line, and uses the lines up: after a success no rows
  // are left to read until a restart.
  while (reader->next < reader->header.height) {
    const cutfilter_status status = reader->DecodeNext();
    if (status != CUTFILTER_OK) return status;
  }
  return CUTFILTER_OK;
}

const char* cutfilter_reader_message(const cutfilter_reader* reader) {
  return reader != nullptr ? reader->diagnosis.message() : "no reader";
}

int cutfilter_reader_status(const cutfilter_reader* reader) {
  return reader != nullptr ? reader->diagnosis.status() : CUTFILTER_ERR_ARGUMENT;
}

}  // extern "C"
