// Built into the loaded module only: on Linux, loading and unloading the
// module delivers process attach and detach to DllMain, as Windows does.
#include "filter/entry_points.h"
#include "platform/module_notify.h"

CUT_DELIVER_PROCESS_NOTIFICATIONS(DllMain)
