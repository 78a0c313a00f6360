// Which addresses the portal's browser may open. A public seat shows web
// pages and nothing else: the page is on http or https, and a frame may also
// be blank. A javascript: link runs in the page it was clicked in. Any other
// address (a file, another scheme, one of the engine's own pages) would take
// the visitor off the portal or onto the seat's disk.
#pragma once
#include <string>

namespace nilo {

enum class NavigationTarget { TopLevel, Frame };

bool IsAllowedNavigation(const std::u16string& url, NavigationTarget target);

// An address as a log line names it: a long one (a data: URL can hold
// megabytes) is cut so that the line still fits the log.
std::u16string AddressForLog(const std::u16string& url);

// The log line for a refused address, a page's or a film's.
std::u16string RefusedNavigationLogText(const std::u16string& url);
std::u16string RefusedFilmLogText(const std::u16string& url);

}  // namespace nilo
