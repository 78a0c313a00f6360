// Inside the media process every address the pipeline opens is the web's.
// GStreamer opens an address with whatever source of its registry knows the
// scheme: a film's pieces (a playlist's, a reference file's) could name the
// seat's own files or anything else a plugin reads. So the HTTP source is
// the only one left in the registry, and every other scheme is taken by a
// source of ours that refuses it, and says which address it refused, before
// anything is opened.
#pragma once

#include <functional>
#include <string>

namespace nilo::media {

// Once, after gst_init. refused is told every address refused, on whichever
// thread asked for it.
void KeepOnlyWebSources(std::function<void(const std::string& uri)> refused);

}  // namespace nilo::media
