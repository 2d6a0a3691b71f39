/*
 * Keeps each thread's latest finding and turns a finding's reason into a name, a result code or a
 * sentence. The lookups share one table, reached through Find with the reason's numeric value as
 * index, so the row order must follow the enum. The note functions overwrite the thread's slot;
 * the load driver clears it before a load and reads it afterwards to tell an access fault from a
 * refusal already noted. DescribeCutFinding works from the finding it is handed, not from the
 * slot.
 */
#include "filter/cut_reason.h"

#include <cinttypes>
#include <cstdio>
#include <type_traits>

#include "platform/abi.h"
#include "runtime/result.h"

namespace cut {
namespace {

// The words take the finding's numbers in a fixed order, by `Fill`.
enum class Fill : uint8_t {
  kNothing,
  kFileBytes,      // %llu: the file's size
  kFrame,          // %u x %u: width, height
  kReservedFrame,  // %u, then the frame
  kFrameHeight,    // the frame, then the height again
  kLineOfHeight,   // %u of %u: line + 1, height
  kLinesOfHeight,  // %u of %u: line (whole lines), height
  kRow,            // %u: line
};

// `words` is a printf format whose conversions must agree in number, order and type with the
// arguments DescribeCutFinding passes for `fill`; a mismatch is undefined behaviour.
struct ReasonText {
  CutReason reason;
  const char* name;
  int32_t result;  // what fltInfo or fltLoad gives for it
  Fill fill;
  const char* words;
};

// A new reason needs its row at the position of its enum value. The order check compares only the
// rows present, so a row left out at the end has to be noticed by hand.
constexpr ReasonText kReasons[] = {
    {CutReason::kNone, "none", RESULT_OK, Fill::kNothing, "the file is a well-formed CUT file"},
    {CutReason::kEmptyFile, "empty-file", RESULT_BAD_FORMAT, Fill::kNothing, "the file is empty"},
    {CutReason::kShortHeader, "short-header", RESULT_BAD_FORMAT, Fill::kFileBytes,
     "the file is %" PRIu64 " bytes, shorter than the 6-byte CUT header"},
    {CutReason::kZeroWidth, "zero-width", RESULT_BAD_FORMAT, Fill::kFrame,
     "its header gives a width of 0 (%u x %u)"},
    {CutReason::kZeroHeight, "zero-height", RESULT_BAD_FORMAT, Fill::kFrame,
     "its header gives a height of 0 (%u x %u)"},
    {CutReason::kReservedNotZero, "reserved-not-zero", RESULT_BAD_FORMAT, Fill::kReservedFrame,
     "its header's reserved word is %u, not 0 (%u x %u)"},
    {CutReason::kHeaderAlone, "header-alone", RESULT_READ_FAILED, Fill::kFrameHeight,
     "the file is a header alone (%u x %u), without its %u lines"},
    {CutReason::kEndsBetweenLines, "ends-between-lines", RESULT_READ_FAILED, Fill::kLinesOfHeight,
     "the file ends after %u of its %u lines"},
    {CutReason::kEndsInLine, "ends-in-line", RESULT_READ_FAILED, Fill::kLineOfHeight,
     "the file ends in line %u of %u"},
    {CutReason::kZeroByteCount, "zero-byte-count", RESULT_READ_FAILED, Fill::kLineOfHeight,
     "line %u of %u has a byte count of 0"},
    {CutReason::kLineDoesNotDecode, "line-does-not-decode", RESULT_READ_FAILED,
     Fill::kLineOfHeight, "line %u of %u does not decode"},
    {CutReason::kReadFailed, "read-failed", RESULT_READ_FAILED, Fill::kNothing,
     "the file could not be read"},
    {CutReason::kNoMemory, "no-memory", RESULT_NO_MEMORY, Fill::kNothing, "not enough memory"},
    {CutReason::kAccessFault, "access-fault", RESULT_BAD_FORMAT, Fill::kNothing,
     "a memory-access fault ended the load"},
    {CutReason::kRowNotDelivered, "row-not-delivered", RESULT_BAD_FORMAT, Fill::kRow,
     "the host could not give row %u"},
    {CutReason::kWriteFailed, "write-failed", RESULT_WRITE_FAILED, Fill::kNothing,
     "a write of the CUT file failed or fell short"},
    {CutReason::kLineTooLong, "line-too-long", RESULT_WRITE_FAILED, Fill::kRow,
     "row %u encodes to more than the 65535 bytes a line record holds"},
};

constexpr bool InReasonOrder() {
  for (size_t i = 0; i < std::size(kReasons); ++i) {
    // Row 3, for instance, must be kZeroWidth, whose value is 3; a row swapped or dropped in the
    // middle stops the build.
    if (static_cast<size_t>(kReasons[i].reason) != i) return false;
  }
  return true;
}
static_assert(InReasonOrder(), "kReasons is indexed by the reason");

// Trivially destructible, so that a long jump out of a load may pass over
// a write to it.
struct CUT_OWN_CACHE_LINE FindingSlot {
  CutFinding finding;
};
// One slot per thread keeps concurrent loads from overwriting each other's findings; a new thread
// starts at kNone through the member defaults.
thread_local FindingSlot lastFinding;
static_assert(std::is_trivially_destructible_v<FindingSlot>);

const ReasonText* Find(CutReason reason) {
  const auto index = static_cast<size_t>(reason);
  // With 17 rows, a value of 17 or more cast to CutReason yields null instead of a read past the
  // table.
  return index < std::size(kReasons) ? &kReasons[index] : nullptr;
}

}  // namespace

const char* CutReasonName(CutReason reason) {
  const ReasonText* text = Find(reason);
  return text ? text->name : nullptr;
}

int32_t CutReasonResult(CutReason reason) {
  const ReasonText* text = Find(reason);
  // No row carries RESULT_BAD_PARAMETER, so it marks a value outside the table.
  return text ? text->result : RESULT_BAD_PARAMETER;
}

CutFinding LastCutFinding() { return lastFinding.finding; }

void NoteCutFinding(const CutFinding& finding) { lastFinding.finding = finding; }

void NoteCutReason(CutReason reason, uint32_t line) {
  CutFinding finding;
  finding.reason = reason;
  finding.line = line;
  lastFinding.finding = finding;
}

size_t DescribeCutFinding(const CutFinding& finding, std::span<char> text) {
  const ReasonText* found = Find(finding.reason);
  if (found == nullptr) found = &kReasons[0];
  const unsigned width = finding.header.width;
  const unsigned height = finding.header.height;
  const unsigned line = finding.line;
  // An empty span becomes a null pointer with size 0, which snprintf accepts: it writes nothing
  // and still returns the length needed.
  char* out = text.empty() ? nullptr : text.data();
  const size_t room = text.size();
  int written = 0;
  switch (found->fill) {
    case Fill::kNothing: written = std::snprintf(out, room, "%s", found->words); break;
    case Fill::kFileBytes: written = std::snprintf(out, room, found->words, finding.fileBytes); break;
    case Fill::kFrame: written = std::snprintf(out, room, found->words, width, height); break;
    case Fill::kReservedFrame:
      written = std::snprintf(out, room, found->words, unsigned{finding.header.reserved}, width,
                              height);
      break;
    case Fill::kFrameHeight:
      written = std::snprintf(out, room, found->words, width, height, height);
      break;
    case Fill::kLineOfHeight:
      written = std::snprintf(out, room, found->words, line + 1, height);
      break;
    // No 1 is added, because the index of the missing line equals the number of whole lines before
    // it.
    case Fill::kLinesOfHeight: written = std::snprintf(out, room, found->words, line, height); break;
    case Fill::kRow: written = std::snprintf(out, room, found->words, line); break;
  }
  // A result of text.size() or more means the text was cut off; an snprintf error counts as length
  // 0.
  return written < 0 ? 0 : static_cast<size_t>(written);
}

}  // namespace cut
