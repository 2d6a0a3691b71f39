/*
 * Saves an image by letting the module pull it row by row. SaveCutRows describes the image in a
 * BitmapRecord without pixel storage, gives it a palette, and RunSave hands the module a request
 * whose callbacks fetch the rows from a RowSource. All callbacks share one SaveContext, whose
 * address travels in hostParamA, so it must outlive the module's call. Failures are kept in that
 * context and in the write log, because the module itself passes back only a result code.
 */
#include "tools/cutconv/module/save.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "bitmap/bitmap_record.h"
#include "platform/palette.h"
#include "runtime/file_io.h"
#include "runtime/settings.h"
#include "tools/cutconv/module/portable_filter.h"

namespace cutconv {

using namespace cut;

namespace {

struct SaveContext {
  std::vector<uint8_t> row;
  RowSource* rows = nullptr;
  uint32_t next = 0;
  Outcome failure{};
};

int32_t CUT_CDECL BeginRows(BitmapRecord* bitmap, cut::HostWord* rowContext, int32_t, cut::HostWord*,
                            uint8_t** rowBuffer, int32_t, cut::HostWord hostParamA, cut::HostWord,
                            cut::HostWord*) {
  // The same pointer RunSave stored in hostParamA, turned back from an integer.
  auto* context = reinterpret_cast<SaveContext*>(static_cast<uintptr_t>(hostParamA));
  try {
    context->row.assign(static_cast<size_t>(bitmap->width) + 4, 0);
  } catch (const std::bad_alloc&) {  // nothing may be thrown into the module
    return RESULT_NO_MEMORY;
  }
  *rowBuffer = context->row.data();
  *rowContext = 0;
  return RESULT_OK;
}

int32_t CUT_CDECL GetRowFromSource(BitmapRecord* bitmap, cut::HostWord, uint8_t* rowBuffer,
                                   int32_t rowIndex, int32_t, cut::HostWord, cut::HostWord hostParamA,
                                   cut::HostWord, cut::HostWord) {
  auto* context = reinterpret_cast<SaveContext*>(static_cast<uintptr_t>(hostParamA));
  // A RowSource gives its rows top first, one at a time, so only the row after the last good one
  // is accepted. After rows 0 and 1, a request for 1 again or for 3 ends the save.
  if (rowIndex < 0 || rowIndex >= bitmap->height || static_cast<uint32_t>(rowIndex) != context->next) {
    context->failure = Fail(RESULT_BAD_PARAMETER, "the module asked for the rows out of order");
    return RESULT_BAD_PARAMETER;
  }
  try {
    context->failure = context->rows->Row(context->next, rowBuffer);
  } catch (const std::bad_alloc&) {
    context->failure = Fail(RESULT_NO_MEMORY, "not enough memory");
  }
  // The module learns only that reading failed; the real reason stays in `failure`, which RunSave
  // reports in place of the module's result.
  if (!context->failure.ok()) return RESULT_READ_FAILED;
  // Counted only after a good row, so that SaveCutRows can compare it with the height.
  ++context->next;
  return RESULT_OK;
}

int32_t CUT_CDECL EndRows(BitmapRecord*, cut::HostWord*, cut::HostWord*, uint8_t** rowBuffer, cut::HostWord*) {
  *rowBuffer = nullptr;
  return RESULT_OK;
}

// Runs the module's save of `bitmap` (its palette set), the rows coming from
// `context`'s source.
Outcome RunSave(const Module& module, const std::string& path, BitmapRecord* bitmap, SaveContext* context,
                bool exact, WriteLog* log, uint32_t* shortenedLines) {
  std::unique_ptr<PortableFilter> portable;
  if (!exact) {
    portable = std::make_unique<PortableFilter>();
    portable->path = path;
    portable->log = log;
    log->portable = portable.get();
  }
  // Declared after `portable` and so destroyed before it: the log's pointer is cleared while the
  // filter still exists, on every way out.
  struct Detach {
    WriteLog* log;
    ~Detach() { log->portable = nullptr; }
  } detach{log};
  HostSettings settings = MakeHostSettings(log);
  auto request = std::make_unique<SaveRequest>();
  std::memset(request.get(), 0, sizeof(SaveRequest));
  request->fileName = path.c_str();
  request->bitmap = bitmap;
  request->hostParamA = static_cast<cut::HostWord>(reinterpret_cast<uintptr_t>(context));
  request->beginRows = BeginRows;
  request->getRow = GetRowFromSource;
  request->endRows = EndRows;
  request->settings = &settings;
  const int32_t result = module.save()(request.get());
  if (portable && !IoOpenFailed(portable->handle)) portable->Close();  // a module that did not close it
  // Exact mode has no filter and so reports 0 shortened lines.
  if (shortenedLines != nullptr) *shortenedLines = portable ? portable->shortenedLines : 0;
  // The causes are tried from the most telling to the least. A failed row source also makes the
  // module fail, so its own reason must come first. The log is read after the Close above, whose
  // last flush can still fail.
  if (!context->failure.ok()) return context->failure;
  // The write log says which write failed; the module's result only that one did.
  if (log->failed) return Fail(RESULT_WRITE_FAILED, log->what);
  if (result != RESULT_OK) return ModuleFail(result, "the CUT file could not be written");
  return {};
}

platform::PaletteHandle MakePalette(const std::vector<Rgb>& palette) {
  // Zeroed first, so a palette of 16 colours leaves entries 16 to 255 black; colours past 256 are
  // dropped.
  platform::PaletteEntry entries[256] = {};
  const size_t count = std::min<size_t>(palette.size(), 256);
  for (size_t i = 0; i < count; ++i) entries[i] = {palette[i].red, palette[i].green, palette[i].blue, 0};
  return platform::CreateLogicalPalette(entries, 256);
}

}  // namespace

Outcome SaveCutRows(const Module& module, const std::string& path, uint32_t width, uint32_t height,
                    RowSource* rows, const std::vector<Rgb>& palette, bool exact, WriteLog* log,
                    uint32_t* shortenedLines) {
  // A record without storage: the module asks the host for each row.
  BitmapRecord bitmap{};
  if (InitBitmap(&bitmap, static_cast<int32_t>(width), static_cast<int32_t>(height), 8) != RESULT_OK)
    return Fail(RESULT_BAD_PARAMETER, "the image size is not supported");
  bitmap.palette = MakePalette(palette);
  if (bitmap.palette == 0) return Fail(RESULT_NO_MEMORY, "the palette could not be created");
  // Frees the palette on each return below, after the module has finished with the bitmap.
  struct Release {
    platform::PaletteHandle palette;
    ~Release() { platform::DeleteDrawingObject(palette); }
  } release{bitmap.palette};
  bitmap.viewPerspective = PERSPECTIVE_TOP_LEFT;
  SaveContext context;
  context.rows = rows;
  Outcome outcome = RunSave(module, path, &bitmap, &context, exact, log, shortenedLines);
  // A module can report success and still have stopped early: with a height of 100 and 99 rows
  // given, this is a failure.
  if (outcome.ok() && context.next != height)
    return Fail(RESULT_WRITE_FAILED, "the module did not ask for every row");
  return outcome;
}

}  // namespace cutconv
