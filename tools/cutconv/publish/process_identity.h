// Which process a temporary belongs to: its id, and its start time, which
// tells it from a later process that was given the same id. A temporary's
// name carries both (publish.h), so that a later run can tell the
// temporaries of a process that has ended (killed, say) from those of one
// still writing. Ids are those of one machine (and one set of process ids):
// a name also carries a mark of the machine, and temporaries made on
// another (a folder shared over the network) are never judged here.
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

// A number for this machine (its host name's), the same in every process
// on it: process ids are looked up only where they were given.
uint32_t MachineMark();

// Whether process `id` runs, and its start time (in the system's own
// units, the same for every look at one process).
ProcessState ProcessStart(uint32_t id, uint64_t* start);

}  // namespace cutconv
