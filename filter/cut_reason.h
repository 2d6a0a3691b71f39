// Why the module refused a file or a request, finer than the result codes
// hosts see. The codes stay as hosts expect them (a truncated file and a
// file of another kind are both RESULT_BAD_FORMAT to fltInfo); a reason says
// which it was, so that cutconv, the C library and their messages can say
// what the module found without reading the file again.
//
// Invariant: one table (cut_reason.cpp) gives each reason its name, the
// result code it is reported under and its words; nothing else spells them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "filter/cut_format.h"

namespace cut {

enum class CutReason : uint8_t {
  kNone = 0,          // nothing refused
  kEmptyFile,         // no bytes at all
  kShortHeader,       // fewer bytes than the 6-byte header
  kZeroWidth,         // the header's width is 0
  kZeroHeight,        // the header's height is 0
  kReservedNotZero,   // the header's third word is not 0
  kHeaderAlone,       // the header and no line record
  kEndsBetweenLines,  // fewer whole line records than the header names
  kEndsInLine,        // a line record cut off
  kZeroByteCount,     // a line record's count is 0
  kLineDoesNotDecode, // a line record's packets do not make its line
  kReadFailed,        // the source could not be read
  kNoMemory,          // a buffer could not be allocated
  kAccessFault,       // a memory-access fault during a load
  kRowNotDelivered,   // the host could not give a row for a save
  kWriteFailed,       // a write of the CUT file failed or fell short
  kLineTooLong,       // a line encodes to more bytes than a record holds
};

// The reason's name ("kEndsInLine" as "ends-in-line") for logs and JSON,
// or null for a value that is not a reason.
[[nodiscard]] const char* CutReasonName(CutReason reason);
// The result code (runtime/result.h) fltLoad and fltSave report the reason
// under; fltInfo, which only probes, reports every reason about the file as
// RESULT_BAD_FORMAT.
[[nodiscard]] int32_t CutReasonResult(CutReason reason);

// What a check of a CUT file found: the reason, and where.
struct CutFinding {
  CutReason reason = CutReason::kNone;
  CutHeader header{};      // as read, when the header was whole
  uint32_t line = 0;       // the line (0 for the top one) the reason is about
  uint64_t fileBytes = 0;  // the bytes the source held, when the reason is about its size
};

// The finding of the calling thread's last fltInfo, fltLoad or fltSave
// (kNone after one that succeeded): what an in-process caller such as the C
// library reports beside the code. Set by the drivers as they return.
[[nodiscard]] CutFinding LastCutFinding();
// For the entry points and drivers: records the calling thread's finding.
void NoteCutFinding(const CutFinding& finding);
// The same for a reason alone, about line `line`.
void NoteCutReason(CutReason reason, uint32_t line = 0);

// The finding in words, as cutconv prints it after a colon ("the file ends
// in line 3 of 4"), written NUL-terminated into `text` (cut off to fit);
// the length it needed without the NUL.
size_t DescribeCutFinding(const CutFinding& finding, std::span<char> text);

}  // namespace cut
