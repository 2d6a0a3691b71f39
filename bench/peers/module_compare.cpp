// The module's side of the comparison with the peer tools (scripts/compare):
//
//   cut_compare sample OUT.cut            a real-content picture (CUT + PAL)
//   cut_compare read FILE.cut             a host's load of the file (timed from outside)
//   cut_compare rotate METHOD DEPTH SIDE THREADS REPETITIONS BUDGET
//   cut_compare page KIND WIDTH HEIGHT REPETITIONS BUDGET
//   cut_compare threads                   whether the kernel's thread setting is built in
//   cut_compare memcpy BYTES REPETITIONS  the machine's copy of that many bytes (buffers warm)
//
// METHOD: quarter (+90 degrees), nearest, linear or cubic (12.5 degrees,
// the destination growing to the turned picture); DEPTH 8 (grey palette)
// or 24; KIND mostly-white or halftone. The timed measurements print one
// JSON object (see timing.h). `read` loads the built module as a host does
// and calls fltLoad, keeping every line in the host's image.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/peers/content.h"
#include "bench/peers/module_threads.h"
#include "bench/peers/timing.h"
#include "bitmap/bitmap_record.h"
#include "bitmap/clone.h"
#include "bitmap/colour.h"
#include "bitmap/row_access.h"
#include "bitmap/storage.h"
#include "filter/cut_codec.h"
#include "filter/entry_points.h"
#include "filter/pal_file.h"
#include "platform/dynamic_module.h"
#include "platform/palette.h"
#include "runtime/result.h"
#include "samples/marbles.h"
#include "transform/rotate.h"
#include "transform/run_list_turn.h"

namespace {

using compare::Timings;

// --- the sample -------------------------------------------------------------

using samples::kMarblesHeight;
using samples::kMarblesWidth;
using samples::MarblePalette;
using samples::MarbleRows;

// The picture goes out line by line through one reused buffer, then its palette goes through
// WritePalFile under the same path. The packets counted on the way give the printed average of
// pixels per packet, which tells how well the sample's rows compress.
int WriteSample(const char* path) {
  const auto rows = MarbleRows();
  FILE* f = std::fopen(path, "wb");
  if (!f) return compare::Fail("cannot create the sample");
  // Width and height are stored low byte first, so 320 (0x0140) becomes 0x40, 0x01. Read puts them
  // together in the same order, so the two must change together.
  const uint8_t header[6] = {uint8_t(kMarblesWidth), uint8_t(kMarblesWidth >> 8),
                             uint8_t(kMarblesHeight), uint8_t(kMarblesHeight >> 8), 0, 0};
  std::fwrite(header, 1, sizeof header, f);
  std::vector<uint8_t> encoded(cut::CutEncodeBound(kMarblesWidth));
  uint64_t packets = 0;
  for (const auto& row : rows) {
    uint32_t count = 0;
    if (!cut::EncodeCutLine(kMarblesWidth, row.data(), encoded.data(),
                            static_cast<uint32_t>(encoded.size()), &count)) {
      std::fclose(f);
      return compare::Fail("cannot encode the sample");
    }
    // A byte with the high bit set is a run of two bytes, otherwise it announces that many literal
    // bytes after it. For 83 07 02 05 06 00 (count 6) the index goes 0, 2, 5 and stops there, as 5
    // + 1 is not below 6: two packets.
    for (uint32_t i = 0; i + 1 < count;) {  // count the packets: the terminator is last
      const uint8_t c = encoded[i];
      if (c == 0) {
        i += 1;
        continue;
      }
      ++packets;
      i += (c & 0x80) ? 2 : 1 + c;
    }
    // Each line is preceded by its encoded length, low byte first, and the length includes the
    // terminator.
    const uint8_t size[2] = {uint8_t(count), uint8_t(count >> 8)};
    std::fwrite(size, 1, 2, f);
    std::fwrite(encoded.data(), 1, count, f);
  }
  // Buffered data may reach the disk only at the close, so a full disk can show up here first.
  if (std::fclose(f) != 0) return compare::Fail("cannot write the sample");
  const auto palette = MarblePalette();
  cut::BitmapRecord bitmap{};
  bitmap.palette = platform::CreateLogicalPalette(palette.data(), static_cast<uint32_t>(palette.size()));
  // The palette file is attempted only when the palette exists. The result is kept in ok so that
  // the palette is deleted before either return.
  const bool ok = bitmap.palette != 0 && cut::WritePalFile(path, &bitmap) == cut::RESULT_OK;
  platform::DeleteDrawingObject(bitmap.palette);
  if (!ok) return compare::Fail("cannot write the palette");
  std::printf("{\"width\": %d, \"height\": %d, \"pixels_per_packet\": %.2f}\n", kMarblesWidth,
              kMarblesHeight, static_cast<double>(kMarblesWidth) * kMarblesHeight / packets);
  return 0;
}

// --- the load ---------------------------------------------------------------

struct HostImage {
  // Pixels are one byte each, so this is also the distance in bytes from one line to the next in
  // pixels.
  int32_t width = 0;
  std::vector<uint8_t> pixels;
};

// The line's index decides where it lands, so the result doesn't depend on the order in which
// lines arrive. The user word carries the address of the HostImage that Read set up.
int32_t CUT_CDECL KeepLine(cut::HostWord user, cut::BitmapRecord*, uint8_t* line, int32_t,
                           int32_t index, int32_t, cut::HostWord) {
  auto* image = reinterpret_cast<HostImage*>(static_cast<uintptr_t>(user));
  // The negative test must come first, since the cast would turn a negative index into a huge one.
  // With 320 x 200 pixels (64000 bytes), index 199 ends exactly at 64000 and passes, while 200
  // would end at 64320 and is refused.
  if (index < 0 || static_cast<size_t>(index + 1) * image->width > image->pixels.size())
    return cut::RESULT_BAD_PARAMETER;
  std::memcpy(&image->pixels[static_cast<size_t>(index) * image->width], line, image->width);
  return cut::RESULT_OK;
}

// The image gets its full size from the header before the load starts, because KeepLine never
// enlarges it and refuses lines that don't fit.
int Read(const char* path) {
  HostImage image;
  uint8_t header[6] = {};
  FILE* f = std::fopen(path, "rb");  // the host knows the width from its own look at the file
  if (!f || std::fread(header, 1, 6, f) != 6) return compare::Fail("cannot read the header");
  std::fclose(f);
  image.width = header[0] | header[1] << 8;
  image.pixels.resize(static_cast<size_t>(image.width) * (header[2] | header[3] << 8));
  void* module = platform::LoadDynamicModule(CUT_COMPARE_MODULE);
  if (!module) return compare::Fail("cannot load the module");
  auto load = reinterpret_cast<cut::FltLoadFn>(platform::FindModuleEntry(module, "fltLoad", 101));
  cut::BitmapRecord bitmap{};
  cut::LoadRequest request{};
  request.fileName = path;
  request.bitmap = &bitmap;
  request.rowCallback = KeepLine;
  // The callback receives this address as an integer and casts it back, so image has to stay in
  // place until the load returns.
  request.callbackUserData = static_cast<cut::HostWord>(reinterpret_cast<uintptr_t>(&image));
  // A missing entry point is turned into an error code instead of returning at once, so the
  // palette and the module are still released below.
  const int32_t result = load ? load(&request) : cut::RESULT_BAD_PARAMETER;
  // A palette left in the record belongs to this function, also when the load failed.
  if (bitmap.palette) platform::DeleteDrawingObject(bitmap.palette);
  platform::UnloadDynamicModule(module);
  if (result != cut::RESULT_OK) return compare::Fail("fltLoad failed");
  std::printf("{\"width\": %d, \"height\": %zu}\n", image.width, image.pixels.size() / image.width);
  return 0;
}

// --- the rotations ----------------------------------------------------------

struct Bitmap {
  cut::BitmapRecord record{};
  // Every return path of Rotate and Page gives the storage back through this destructor.
  ~Bitmap() { cut::ReleaseBitmapStorage(&record); }
};

// Rotate calls this before every repetition, because the rotation leaves the turned picture in the
// same record and the next one must start from the original again.
bool MakePicture(Bitmap* bitmap, int32_t side, int32_t depth) {
  // On the first call the record is still all zero; later it holds the previous repetition's
  // turned picture.
  cut::ReleaseBitmapStorage(&bitmap->record);
  if (cut::InitBitmap(&bitmap->record, side, side, depth) != cut::RESULT_OK) return false;
  bitmap->record.viewPerspective = 0;
  if (cut::AllocateBitmap(&bitmap->record, cut::STORAGE_NO_TILES) != cut::RESULT_OK) return false;
  if (depth == 8) bitmap->record.palette = cut::CreateGreyPalette(8);
  std::vector<uint8_t> row(static_cast<uint32_t>(bitmap->record.bytesPerLine));
  // The access lasts until the function returns, so it has ended before the timed rotation begins.
  cut::BitmapAccess access(&bitmap->record);
  for (int32_t y = 0; y < side; ++y) {
    compare::PictureRow(row.data(), side, depth / 8, y);
    (void)cut::PutRow(&bitmap->record, row.data(), y, bitmap->record.bytesPerLine);
  }
  return true;
}

int Rotate(const std::string& method, int32_t depth, int32_t side, int32_t threads,
           int32_t repetitions, double budget) {
  if (depth != 8 && depth != 24) return compare::Fail("depth must be 8 or 24");
  // Angles are in hundredths of a degree: 1250 is 12.5 degrees and 9000 a quarter turn.
  int32_t angle = 1250;
  // Nearest has no flag of its own: it is what remains when neither linear nor cubic is added.
  uint32_t flags = cut::ROTATE_RESIZE;
  if (method == "quarter") angle = 9000;
  else if (method == "linear") flags |= cut::ROTATE_LINEAR;
  else if (method == "cubic") flags |= cut::ROTATE_CUBIC;
  else if (method != "nearest") return compare::Fail("unknown method");
  // Without a thread setting in the kernel, a request for one thread still passes and any other
  // count ends here.
  if (!compare::SetModuleThreads(threads)) return compare::Fail("n/a: no thread setting");
  Bitmap bitmap;
  Timings timings;
  int32_t width = 0, height = 0;
  const bool ok = compare::Repeat(
      repetitions, budget, &timings, [&] { return MakePicture(&bitmap, side, depth); },
      [&] { return cut::RotateBitmap(&bitmap.record, angle, flags, 0) == cut::RESULT_OK; },
      [&] {
        // The size is read after the turn, when the record describes the grown result. A side of
        // 1000 turned by 12.5 degrees gives about 1193, from 1000 x (0.976 + 0.216).
        width = bitmap.record.width;
        height = bitmap.record.height;
      });
  if (!ok) return compare::Fail("rotation failed");
  compare::Print(timings, width, height);
  return 0;
}

// --- the 1-bit page turn ----------------------------------------------------

int Page(const std::string& kind, int32_t width, int32_t height, int32_t repetitions, double budget) {
  // Anything but halftone is first taken as mostly white; comparing the name back then rejects
  // unknown words.
  const compare::Page page = kind == "halftone" ? compare::Page::kHalftone : compare::Page::kMostlyWhite;
  if (kind != compare::PageName(page)) return compare::Fail("unknown page");
  Bitmap source;
  if (cut::InitBitmap(&source.record, width, height, 1) != cut::RESULT_OK)
    return compare::Fail("bad page size");
  source.record.viewPerspective = 0;
  // Allocation can succeed without giving compressed storage, so the flag is checked as well: the
  // run-list turn is meant for compressed pages.
  if (cut::AllocateBitmap(&source.record, cut::STORAGE_COMPRESSED) != cut::RESULT_OK ||
      !(source.record.flags & cut::BITMAP_COMPRESSED))
    return compare::Fail("no compressed storage");
  {
    // The block ends the access to the source before the turn starts. The source is filled once
    // and serves all repetitions.
    compare::PageRows rows(page, width, height);
    cut::BitmapAccess access(&source.record);
    for (int32_t y = 0; y < height; ++y)
      (void)cut::PutRow(&source.record, rows.Row(y), y, rows.bytesPerRow());
  }
  const double sourcePool = source.record.dataSize;
  // The run-list turn at every size (RotateQuarterTurn expands pages of up
  // to QUARTER_TURN_EXPAND_LIMIT bytes instead): the destination is cloned
  // with exchanged dimensions, as the quarter turn does, inside the timing.
  Bitmap destination;
  Timings timings;
  double resultPool = 0;
  const bool ok = compare::Repeat(
      repetitions, budget, &timings, [] { return true; },
      [&] {
        cut::ReleaseBitmapStorage(&destination.record);
        destination.record = {};
        // Height and width are passed in exchanged order, so a 5000 x 4000 page gets a 4000 x 5000
        // destination.
        if (cut::CloneBitmap(&destination.record, &source.record, height, width, 1,
                             cut::CLONE_ALLOCATE) != cut::RESULT_OK ||
            !(destination.record.flags & cut::BITMAP_COMPRESSED))
          return false;
        return cut::RotateRunListsQuarterTurn(&source.record, &destination.record, 1, 0, 100) ==
               cut::RESULT_OK;
      },
      [&] {
        // The pool size has to be taken before the release below, which runs untimed.
        resultPool = destination.record.dataSize;
        cut::ReleaseBitmapStorage(&destination.record);
        destination.record = {};
      });
  if (!ok) return compare::Fail("turn failed");
  char extra[96];
  // The fixed text takes 32 characters and the terminator one, which leaves 63 of the 96 for the
  // two numbers.
  std::snprintf(extra, sizeof extra, "\"source_pool\": %.0f, \"result_pool\": %.0f", sourcePool,
                resultPool);
  // These are the source page's dimensions, whereas Rotate prints those of the result.
  compare::Print(timings, width, height, extra);
  return 0;
}

// --- the machine's limit ----------------------------------------------------

int Copy(int64_t bytes, int32_t repetitions) {
  // The limit is 1 GiB for each of the two buffers. Text that isn't a number arrives from atoll as
  // 0 and is refused here too.
  if (bytes <= 0 || bytes > (int64_t{1} << 30)) return compare::Fail("bad byte count");
  // Filling both vectors touches all their memory before the clock starts, so first-touch page
  // faults stay out of the copy's time.
  std::vector<uint8_t> from(static_cast<size_t>(bytes), 1), to(static_cast<size_t>(bytes), 2);
  Timings timings;
  (void)compare::Repeat(
      repetitions, 1e9, &timings, [] { return true; },
      [&] {
        std::memcpy(to.data(), from.data(), to.size());
        return true;
      },
      [&] { from[to[to.size() / 2] % from.size()] ^= 1; });  // keeps the copy observable
  // The byte count stands in for the width with a height of 1, so width times height is the amount
  // copied per repetition.
  compare::Print(timings, bytes, 1);
  return 0;
}

}  // namespace

// A command runs only with its exact number of arguments; otherwise control falls through to the
// usage text.
int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "sample" && argc == 3) return WriteSample(argv[2]);
  if (command == "read" && argc == 3) return Read(argv[2]);
  if (command == "threads" && argc == 2) {
    std::printf("{\"threads_setting\": %s}\n", compare::kModuleHasThreads ? "true" : "false");
    return 0;
  }
  if (command == "memcpy" && argc == 4) return Copy(std::atoll(argv[2]), std::atoi(argv[3]));
  if (command == "rotate" && argc == 8)
    return Rotate(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                  std::atoi(argv[6]), std::atof(argv[7]));
  if (command == "page" && argc == 7)
    return Page(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                std::atof(argv[6]));
  // Usage goes to standard error, which leaves standard output to the JSON objects.
  std::fprintf(stderr,
               "usage: cut_compare sample OUT.cut | read FILE.cut | threads | memcpy BYTES REPETITIONS\n"
               "       cut_compare rotate quarter|nearest|linear|cubic 8|24 SIDE THREADS REPETITIONS BUDGET\n"
               "       cut_compare page mostly-white|halftone WIDTH HEIGHT REPETITIONS BUDGET\n");
  // A wrong command line exits with 2, a failed measurement with the 1 that Fail returns.
  return 2;
}
