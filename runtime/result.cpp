/*
 * Turns result codes into text for messages. Both lookups scan one constant table from the top and
 * return its string literals, which callers must not free. A value without a row gives null, so
 * check before printing.
 */
#include "runtime/result.h"

namespace cut {

namespace {
struct ResultText {
  int32_t code;
  const char* name;
  const char* meaning;
};

// Each ResultCode value has one row; a new code needs one too, or both lookups return null for it.
constexpr ResultText kResults[] = {
    {RESULT_OK, "RESULT_OK", "success"},
    {RESULT_NO_MEMORY, "RESULT_NO_MEMORY", "a buffer or record could not be allocated"},
    {RESULT_BAD_BITMAP, "RESULT_BAD_BITMAP", "no bitmap record given, or the bitmap has no allocated storage"},
    {RESULT_SEEK_FAILED, "RESULT_SEEK_FAILED", "a file seek did not reach the requested position"},
    {RESULT_WRITE_FAILED, "RESULT_WRITE_FAILED", "a file write failed or wrote fewer bytes than asked"},
    {RESULT_READ_FAILED, "RESULT_READ_FAILED", "a file read failed or was short, or a line record is empty or does not decode"},
    {RESULT_BAD_FORMAT, "RESULT_BAD_FORMAT", "the file is not a well-formed CUT file"},
    {RESULT_EMPTY_BITMAP, "RESULT_EMPTY_BITMAP", "the bitmap describes no pixel data to allocate"},
    {RESULT_BAD_PARAMETER, "RESULT_BAD_PARAMETER", "an argument is out of range or missing"},
    {RESULT_OPEN_FAILED, "RESULT_OPEN_FAILED", "a file could not be opened or created"},
    {RESULT_BAD_BPP, "RESULT_BAD_BPP", "the bits per pixel are not supported for this operation"},
};
}  // namespace

const char* ResultName(int32_t code) {
  for (const ResultText& r : kResults)
    if (r.code == code) return r.name;
  // Gaps such as -3 end here, as do row byte counts such as 40; a count of 1 reads as RESULT_OK.
  return nullptr;
}

const char* ResultMeaning(int32_t code) {
  for (const ResultText& r : kResults)
    if (r.code == code) return r.meaning;
  return nullptr;
}

}  // namespace cut
