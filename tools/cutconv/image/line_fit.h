// Whether an image's lines fit CUT line records, told before anything is
// written: a record's byte count is 16 bits, and a line of few runs that
// is wide enough encodes to more. The module's save would stop at such a
// line with RESULT_WRITE_FAILED, which reads like a full disk.
#pragma once

#include <cstdint>
#include <string>

#include "tools/cutconv/module/save.h"

namespace cutconv {

// Whether lines of `width` pixels may encode to more than a record holds
// (by the codec's bound), so that they need CheckLineFit before a save.
bool LinesMayOverflow(uint32_t width);

// The widest line without runs that fits a record, found with the module's
// own encoder.
uint32_t WidestRunFreeLine();

// Encodes every row of `rows` (height rows of width indices, each read
// once, top first) as the module's save will; empty when each fits a
// record, else the words naming the first line that does not. A failure
// of the rows themselves comes back in `failure`.
std::string CheckLineFit(RowSource* rows, uint32_t width, uint32_t height, Outcome* failure);

}  // namespace cutconv
