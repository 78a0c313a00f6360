// The view the browser control shows, locked down for a public seat: a
// WebKitWebView with a web context of its own, so that a new view is a new
// visitor with nothing of the last one (no cookie, storage, cache, service
// worker, history or form data), and whose page process has a memory ceiling.
// Every road off the page that the engine offers by itself (context menu,
// file chooser, print, downloads, closing the window, full screen, pointer
// lock and the other permissions) is refused here; script dialogs are shown,
// but not without end, and never hold a navigation.
#pragma once

#include <webkit2/webkit2.h>

namespace nilo::gtk {

// A new view (floating). memoryLimitMb above 0: the engine ends a page
// process that grows past it.
WebKitWebView* NewLockedView(int memoryLimitMb);

// Empties the clipboard and the primary selection, whoever filled them, so
// that the next visitor has nothing of the last one's to paste.
void ForgetClipboards();

}  // namespace nilo::gtk
