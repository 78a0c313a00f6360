// Built into the test build of the media process only: the test asks the
// confined process to do what a broken film might try, and hears whether the
// kernel let it.
#pragma once

#include <string>

namespace nilo::media {

// "probe": where (main: the process's own loop; pool: a thread started from
// GLib's pool, as GStreamer's streaming threads are), what (read, write,
// truncate, exec, ptrace; x32: a call of the x32 ABI on x86_64) and the path
// (read, write, truncate, exec).
constexpr char kProbe[] = "probe";
// The answer: 0 when it was done, else the errno that refused it.
constexpr char kProbed[] = "probed";

std::string Probe(const std::string& request);

}  // namespace nilo::media
