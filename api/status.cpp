/*
 * Turns results into codes, names and text. One table, indexed by the numeric status, serves both
 * public lookups through a bounds-checked search, and a compile-time test holds its order. A
 * finding about a CUT file takes another path: its reason is mapped to a status, described in
 * words, and stored with them in the caller's Diagnosis. That object keeps one status and one
 * message, so a new failure replaces the one before.
 */
#include "api/status.h"

#include <cstdio>
#include <iterator>

namespace cutapi {
namespace {

// Both texts are string literals, so the pointers the lookups return stay valid and the caller
// frees nothing.
struct StatusText {
  cutfilter_status status;
  const char* name;
  const char* words;
};

// A row's place must equal its status value, since Find uses the value as the index: row 16 is
// CUTFILTER_ERR_BAD_LINE, which is 16.
constexpr StatusText kStatuses[] = {
    {CUTFILTER_OK, "CUTFILTER_OK", "success"},
    {CUTFILTER_ERR_ARGUMENT, "CUTFILTER_ERR_ARGUMENT", "an argument is missing or out of range"},
    {CUTFILTER_ERR_NO_MEMORY, "CUTFILTER_ERR_NO_MEMORY", "not enough memory"},
    {CUTFILTER_ERR_OPEN, "CUTFILTER_ERR_OPEN", "a file could not be opened or created"},
    {CUTFILTER_ERR_READ, "CUTFILTER_ERR_READ", "the source could not be read"},
    {CUTFILTER_ERR_WRITE, "CUTFILTER_ERR_WRITE", "a write failed or fell short"},
    {CUTFILTER_ERR_SEEK, "CUTFILTER_ERR_SEEK", "the source cannot go back to its start"},
    {CUTFILTER_ERR_EMPTY_FILE, "CUTFILTER_ERR_EMPTY_FILE", "the file is empty"},
    {CUTFILTER_ERR_SHORT_HEADER, "CUTFILTER_ERR_SHORT_HEADER",
     "the file is shorter than the 6-byte CUT header"},
    {CUTFILTER_ERR_ZERO_WIDTH, "CUTFILTER_ERR_ZERO_WIDTH", "the header gives a width of 0"},
    {CUTFILTER_ERR_ZERO_HEIGHT, "CUTFILTER_ERR_ZERO_HEIGHT", "the header gives a height of 0"},
    {CUTFILTER_ERR_RESERVED, "CUTFILTER_ERR_RESERVED", "the header's reserved word is not 0"},
    {CUTFILTER_ERR_HEADER_ALONE, "CUTFILTER_ERR_HEADER_ALONE", "the file is a header alone"},
    {CUTFILTER_ERR_ENDS_BETWEEN_LINES, "CUTFILTER_ERR_ENDS_BETWEEN_LINES",
     "the file has fewer lines than its header names"},
    {CUTFILTER_ERR_ENDS_IN_LINE, "CUTFILTER_ERR_ENDS_IN_LINE", "the file ends within a line"},
    {CUTFILTER_ERR_ZERO_BYTE_COUNT, "CUTFILTER_ERR_ZERO_BYTE_COUNT",
     "a line record has a byte count of 0"},
    {CUTFILTER_ERR_BAD_LINE, "CUTFILTER_ERR_BAD_LINE", "a line record does not decode"},
    {CUTFILTER_ERR_NOT_PAL, "CUTFILTER_ERR_NOT_PAL", "the palette is not a PAL file"},
    {CUTFILTER_ERR_TOO_LARGE, "CUTFILTER_ERR_TOO_LARGE", "a size is above the format's limit"},
    {CUTFILTER_ERR_ROWS, "CUTFILTER_ERR_ROWS", "the rows do not match the image's height"},
    {CUTFILTER_ERR_CALLBACK, "CUTFILTER_ERR_CALLBACK", "a callback of the caller failed"},
};

// Runs at compile time: two rows swapped, or one left out in the middle, stop the build. It looks
// at the rows present, so a code added at the end of the enum needs its row added with it.
constexpr bool InStatusOrder() {
  for (size_t i = 0; i < std::size(kStatuses); ++i) {
    if (static_cast<size_t>(kStatuses[i].status) != i) return false;
  }
  return true;
}
static_assert(InStatusOrder(), "kStatuses is indexed by the status");

// Negative values are turned away before the cast to size_t. With 21 rows, 0 to 20 find a row, and
// 21 or -1 gives null.
const StatusText* Find(int status) {
  return status >= 0 && static_cast<size_t>(status) < std::size(kStatuses) ? &kStatuses[status]
                                                                             : nullptr;
}

}  // namespace

cutfilter_status StatusForReason(cut::CutReason reason) {
  using cut::CutReason;
  switch (reason) {
    case CutReason::kNone: return CUTFILTER_OK;
    case CutReason::kEmptyFile: return CUTFILTER_ERR_EMPTY_FILE;
    case CutReason::kShortHeader: return CUTFILTER_ERR_SHORT_HEADER;
    case CutReason::kZeroWidth: return CUTFILTER_ERR_ZERO_WIDTH;
    case CutReason::kZeroHeight: return CUTFILTER_ERR_ZERO_HEIGHT;
    case CutReason::kReservedNotZero: return CUTFILTER_ERR_RESERVED;
    case CutReason::kHeaderAlone: return CUTFILTER_ERR_HEADER_ALONE;
    case CutReason::kEndsBetweenLines: return CUTFILTER_ERR_ENDS_BETWEEN_LINES;
    case CutReason::kEndsInLine: return CUTFILTER_ERR_ENDS_IN_LINE;
    case CutReason::kZeroByteCount: return CUTFILTER_ERR_ZERO_BYTE_COUNT;
    case CutReason::kLineDoesNotDecode: return CUTFILTER_ERR_BAD_LINE;
    case CutReason::kReadFailed: return CUTFILTER_ERR_READ;
    case CutReason::kNoMemory: return CUTFILTER_ERR_NO_MEMORY;
    case CutReason::kWriteFailed: return CUTFILTER_ERR_WRITE;
    case CutReason::kLineTooLong: return CUTFILTER_ERR_TOO_LARGE;
    // These two leave the switch and come out as CUTFILTER_ERR_ARGUMENT, as does a value that
    // matches no case.
    case CutReason::kAccessFault:
    case CutReason::kRowNotDelivered: break;  // the module's hosts only
  }
  return CUTFILTER_ERR_ARGUMENT;
}

// Returns the status it was given, so a caller can record a failure and return it in one
// statement. The arguments must not point into message_, which is being written while they are
// read.
cutfilter_status Diagnosis::Fail(cutfilter_status status, const char* format, ...) {
  status_ = status;
  va_list arguments;
  va_start(arguments, format);
  // Cuts a text that does not fit, such as one with a long path, to 319 characters and the closing
  // zero.
  std::vsnprintf(message_, sizeof message_, format, arguments);
  va_end(arguments);
  return status;
}

cutfilter_status Diagnosis::FailFinding(const cut::CutFinding& finding) {
  const cutfilter_status status = StatusForReason(finding.reason);
  char words[200];
  (void)cut::DescribeCutFinding(finding, words);
  // A failed read or a lack of memory says nothing about the file's form, so these two go without
  // the "not a well-formed" prefix. The words are passed through "%s" so that a percent sign in
  // them is not taken as a format.
  if (finding.reason == cut::CutReason::kReadFailed || finding.reason == cut::CutReason::kNoMemory) {
    return Fail(status, "%s", words);
  }
  // The prefix is 28 characters and the words at most 199, so the whole fits the 320 bytes of
  // message_.
  return Fail(status, "not a well-formed CUT file: %s", words);
}

}  // namespace cutapi

extern "C" {

const char* cutfilter_status_name(int status) {
  const cutapi::StatusText* text = cutapi::Find(status);
  // Null for an unknown value, unlike cutfilter_status_text, which has a text for that case too;
  // check it before printing.
  return text ? text->name : nullptr;
}

const char* cutfilter_status_text(int status) {
  const cutapi::StatusText* text = cutapi::Find(status);
  return text ? text->words : "an unknown status";
}

// The macro's value is fixed when the library is built, so a caller can compare it with the
// CUTFILTER_VERSION of its own header.
uint32_t cutfilter_version(void) { return CUTFILTER_VERSION; }

}  // extern "C"
