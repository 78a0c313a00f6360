// What the kiosk and every backend's web browser control agree on: the
// control's class id, the dispatch ids of the members and events the kiosk
// uses, the status codes of the navigation-error event, and how long a load
// may take. Ids and codes are the Windows control's own wherever it has one.
#pragma once
#include "platform/dispatch.h"

namespace nilo::webbrowser {

inline constexpr const char* kClassId = "{8856F961-340A-11D0-A96B-00C04FD705A2}";

// Members.
constexpr DISPID DISPID_NAVIGATE = 104;  // method: URL (BSTR), then four optional variants by reference
constexpr DISPID DISPID_DOCUMENT = 203;  // property get: the document's dispatch
// Not a member of the Windows control but the kiosk's own, outside the ids
// that control uses: shows an HTML text (BSTR, first argument) in place of
// the page whose load failed, under that page's address (BSTR, second). It
// is shown as it is: it raises no BeforeNavigate2, no NavigateError and no
// DocumentComplete, and it is not a load of that address.
constexpr DISPID DISPID_LOADALTERNATEHTML = 0x7001;

// Events, raised to the control's parent with the arguments in COM's order
// (the last first).
// pDisp, URL, Flags, TargetFrameName, PostData, Headers (variants by
// reference), Cancel (VARIANT_BOOL by reference): before every navigation.
constexpr DISPID DISPID_BEFORENAVIGATE2 = 250;
// pDisp, URL (variant by reference, BSTR): a load has finished, the page and
// everything on it. Only loads that did not fail raise it.
constexpr DISPID DISPID_DOCUMENTCOMPLETE = 259;
// pDisp, URL (variant by reference, BSTR), TargetFrameName (variant by
// reference), StatusCode (variant by reference, VT_I4), Cancel (VARIANT_BOOL
// by reference): a load failed. Cancel set to true keeps the control's own
// error page off the screen.
constexpr DISPID DISPID_NAVIGATEERROR = 271;

// StatusCode of NavigateError: the HTTP status (400 and above) of a page the
// server refused, or one of these codes of the Windows control (VT_I4, so
// negative).
constexpr int32_t INET_E_CANNOT_CONNECT = int32_t(0x800C0004);       // connection refused, host unreachable
constexpr int32_t INET_E_RESOURCE_NOT_FOUND = int32_t(0x800C0005);   // the server's name was not resolved
constexpr int32_t INET_E_DOWNLOAD_FAILURE = int32_t(0x800C0008);     // any other failure of the connection
constexpr int32_t INET_E_CONNECTION_TIMEOUT = int32_t(0x800C000B);   // no page within kLoadTimeoutMs
constexpr int32_t INET_E_INVALID_CERTIFICATE = int32_t(0x800C0019);  // TLS failed: certificate or handshake

// A top-level load that has not brought its page within this time is
// stopped and reported as INET_E_CONNECTION_TIMEOUT.
constexpr unsigned kLoadTimeoutMs = 30000;

}  // namespace nilo::webbrowser
