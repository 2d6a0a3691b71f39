// The library's results: one table (status.cpp) gives every cutfilter_status
// its name and its words, and turns the core's findings into a status and a
// message. An object keeps its last status and message in a Diagnosis.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "api/cutfilter.h"
#include "filter/cut_reason.h"

namespace cutapi {

// The status a reason of the core is reported under.
[[nodiscard]] cutfilter_status StatusForReason(cut::CutReason reason);

class Diagnosis {
 public:
  // Records `status` with the message "<detail>", formatted as printf
  // does; returns `status`.
  cutfilter_status Fail(cutfilter_status status, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  // Records the core's finding about a CUT file.
  cutfilter_status FailFinding(const cut::CutFinding& finding);
  void Clear() {
    status_ = CUTFILTER_OK;
    message_[0] = '\0';
  }
  cutfilter_status status() const { return status_; }
  const char* message() const { return message_; }

 private:
  cutfilter_status status_ = CUTFILTER_OK;
  char message_[320] = "";
};

}  // namespace cutapi
