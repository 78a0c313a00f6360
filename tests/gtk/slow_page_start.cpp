// A page process that is slow to start, as on a slow seat: the engine loads
// this extension as its process starts, before the process answers anything.
#include <unistd.h>

extern "C" __attribute__((visibility("default"))) void webkit_web_extension_initialize(void*) { sleep(6); }
