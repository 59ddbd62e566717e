// A shared library that the loader accepts but that lacks the upgrade window's entries: only
// the shutdown is there, so the host can still unload it.
extern "C" __attribute__((visibility("default"))) void VzDll_Shutdown() {}
