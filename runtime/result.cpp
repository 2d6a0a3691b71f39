/*
 * Turns result codes into text by a linear search of one constant table, which both lookups share;
 * the strings are literals, so callers never free them.
 */
#include "runtime/result.h"

namespace cut {

namespace {
struct ResultText {
  int32_t code;
  const char* name;
  const char* meaning;
};

// Each enum code needs a row here: one added only to the enum still compiles, but both lookups
// then return null for it.
constexpr ResultText kResults[] = {
    {RESULT_OK, "RESULT_OK", "success"},
    {RESULT_NO_MEMORY, "RESULT_NO_MEMORY", "a buffer or record could not be allocated"},
    {RESULT_BAD_BITMAP, "RESULT_BAD_BITMAP", "no bitmap, or one without storage"},
    {RESULT_SEEK_FAILED, "RESULT_SEEK_FAILED", "a seek did not reach its position"},
    {RESULT_WRITE_FAILED, "RESULT_WRITE_FAILED", "a write failed or was short; during a save, a write of the CUT file or a line too long for its record"},
    {RESULT_READ_FAILED, "RESULT_READ_FAILED", "a read failed or was short; a line record is empty or does not decode"},
    {RESULT_BAD_FORMAT, "RESULT_BAD_FORMAT", "not a well-formed CUT file; a memory-access fault during a load; a row the host could not deliver during a save"},
    {RESULT_EMPTY_BITMAP, "RESULT_EMPTY_BITMAP", "the bitmap describes no pixel data"},
    {RESULT_BAD_PARAMETER, "RESULT_BAD_PARAMETER", "an argument is out of range or missing"},
    {RESULT_OPEN_FAILED, "RESULT_OPEN_FAILED", "a file could not be opened or created"},
    {RESULT_BAD_BPP, "RESULT_BAD_BPP", "the depth is not supported here"},
};
}  // namespace

const char* ResultName(int32_t code) {
  for (const ResultText& r : kResults)
    if (r.code == code) return r.name;
  // Reached by gaps in the numbering such as -3, and by a row operation's byte count such as 320.
  return nullptr;
}

const char* ResultMeaning(int32_t code) {
  for (const ResultText& r : kResults)
    if (r.code == code) return r.meaning;
  // Null as above, so test the result before formatting it with %s.
  return nullptr;
}

}  // namespace cut
