// Placeholder until the load driver lands.
#include "filter/load_driver.h"

#include "filter/result.h"

namespace cut {
int32_t LoadCutFile(LoadRequest*) { return RESULT_BAD_FORMAT; }
int32_t GuardedLoadCutFile(LoadRequest* request) { return LoadCutFile(request); }
}  // namespace cut
