// Which process a temporary belongs to: its id, and its start time, which
// tells it from a later process that was given the same id. A temporary's
// name carries both (publish.h), so that a later run can tell the
// temporaries of a process that has ended (killed, say) from those of one
// still writing.
#pragma once

#include <cstdint>

namespace cutconv {

// The id of this process.
uint32_t CurrentProcessId();

enum class ProcessState {
  Gone,     // no process has that id
  Running,  // one has, and *start says since when
  Unknown,  // one may have (it cannot be looked at): taken as running
};

// Whether process `id` runs, and its start time (in the system's own
// units, the same for every look at one process).
ProcessState ProcessStart(uint32_t id, uint64_t* start);

}  // namespace cutconv
