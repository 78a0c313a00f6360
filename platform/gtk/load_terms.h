// A load's addresses, responses and errors in the Windows control's terms:
// which addresses stand for a frame, which responses the view may show as a
// page, the address as the control reports it, and a failed load's status.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>

namespace nilo::gtk {

// about:blank, with or without a fragment or query: the address frames load.
bool IsBlankPage(const char* uri);
// HTML, XHTML, plain text and images, not sent as an attachment.
bool IsShowablePage(WebKitURIResponse* response);
// The address as the Windows control reports it.
std::string DecodeUtf8Escapes(const std::string& uri);
// A load the program or the engine itself stopped: nothing to report.
bool IsOwnInterruption(const GError* error);
// The Windows control's status code for a failed load.
int32_t StatusOf(const GError* error);

}  // namespace nilo::gtk
