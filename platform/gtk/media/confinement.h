// The media process confined by the kernel: what a film that breaks a
// demuxer or decoder can still do in it. Each step gives back why it could
// not be taken (an old kernel), empty when it was; the process then goes on
// without it.
#pragma once

#include <string>

namespace nilo::media {

// Landlock: files read only where GStreamer, its plugins, the GPU and sound
// read them, written only on sound and GPU devices; nothing else of the seat
// (its settings, log, the kiosk's folder, /tmp) can be opened. It holds for
// the calling thread and every thread started after it, so it is called while
// the process still has a single thread.
std::string LimitFiles();

// seccomp: what no film needs (starting programs, tracing, namespaces, the
// kernel's administration) refused with EPERM, on every thread.
std::string RefuseSystemCalls();

}  // namespace nilo::media
