// Delivery of process attach (1) and detach (0) to the module's entry point.
//
// Windows delivers them to DllMain itself. On Linux nothing does, so the
// module calls its entry point when it is loaded and unloaded. Use the macro
// once, in a file that only the loaded module is built from.
#pragma once

#if defined(_WIN32)
#define CUT_DELIVER_PROCESS_NOTIFICATIONS(entry)
#else
#define CUT_DELIVER_PROCESS_NOTIFICATIONS(entry)                              \
  __attribute__((constructor)) static void CutModuleLoaded() { entry(nullptr, 1, nullptr); } \
  __attribute__((destructor)) static void CutModuleUnloaded() { entry(nullptr, 0, nullptr); }
#endif
