// Result codes: every operation returns a signed 32-bit code. RESULT_OK (1)
// is the only success; failures are negative. Row operations return byte
// counts when positive; host callbacks return codes of the same kind and
// anything but exactly RESULT_OK stops the work.
#pragma once

#include <cstdint>

namespace cut {

enum ResultCode : int32_t {
  RESULT_OK = 1,
  RESULT_NO_MEMORY = -1,
  RESULT_BAD_BITMAP = -2,
  RESULT_SEEK_FAILED = -4,
  RESULT_WRITE_FAILED = -5,
  RESULT_READ_FAILED = -7,
  RESULT_BAD_FORMAT = -9,
  RESULT_EMPTY_BITMAP = -11,
  RESULT_BAD_PARAMETER = -13,
  RESULT_OPEN_FAILED = -14,
  RESULT_BAD_BPP = -27,
};

// The name of a code ("RESULT_OPEN_FAILED"), or null for a value that is not one.
const char* ResultName(int32_t code);

// A sentence for messages ("a file could not be opened or created").
const char* ResultMeaning(int32_t code);

}  // namespace cut
