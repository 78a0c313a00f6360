// A load's addresses, responses and errors in the Windows control's terms.
// The portable types come before GLib's, whose TRUE and FALSE are macros.
#include "platform/control_contract.h"
#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/load_terms.h"

namespace nilo::gtk {

using namespace webbrowser;

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool IsBlankPage(const char* uri) {
    return uri && (g_str_equal(uri, "about:blank") || g_str_has_prefix(uri, "about:blank#") ||
                   g_str_has_prefix(uri, "about:blank?"));
}

// Whether the view may show a response as a page: HTML, XHTML, plain text and
// images. Anything else would end in a download or one of the engine's
// built-in viewers (a PDF viewer with its own Open and Download buttons).
bool IsShowablePage(WebKitURIResponse* response) {
    if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
        char* raw = nullptr;
        if (soup_message_headers_get_content_disposition(headers, &raw, nullptr)) {
            GText disposition(raw);
            if (g_ascii_strcasecmp(disposition.get(), "attachment") == 0) return false;
        }
    }
    const char* mime = webkit_uri_response_get_mime_type(response);
    if (!mime) return false;
    return g_ascii_strcasecmp(mime, "text/html") == 0 || g_ascii_strcasecmp(mime, "application/xhtml+xml") == 0 ||
           g_ascii_strcasecmp(mime, "text/plain") == 0 || g_ascii_strncasecmp(mime, "image/", 6) == 0;
}

// The address as the Windows control reports it: WebKit percent-encodes every
// non-ASCII character, so escapes that spell a whole UTF-8 character are
// turned back into it. ASCII escapes such as %20 and broken sequences stay.
std::string DecodeUtf8Escapes(const std::string& uri) {
    // The byte that an escape at i spells, or -1.
    auto byteAt = [&](size_t i) {
        if (i + 2 >= uri.size() || uri[i] != '%') return -1;
        const int high = HexDigit(uri[i + 1]), low = HexDigit(uri[i + 2]);
        return high < 0 || low < 0 ? -1 : high * 16 + low;
    };
    std::string out;
    for (size_t i = 0; i < uri.size();) {
        const int lead = byteAt(i);
        const size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                              : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        std::string bytes;
        for (size_t k = 0; k < length; ++k) {
            const int b = byteAt(i + 3 * k);
            if (b < 0 || (k > 0 && (b & 0xC0) != 0x80)) break;
            bytes += char(b);
        }
        if (length && bytes.size() == length && g_utf8_validate(bytes.data(), gssize(bytes.size()), nullptr)) {
            out += bytes;
            i += 3 * length;
        } else {
            out += uri[i++];
        }
    }
    return out;
}

// A load that ended because the program or the engine itself stopped it: a
// refusal of the program's (navigation or response policy), a new
// navigation, a stop. Nothing to report.
bool IsOwnInterruption(const GError* error) {
    if (error->domain == WEBKIT_POLICY_ERROR) return error->code != WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT;
    return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
           g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) || error->domain == WEBKIT_DOWNLOAD_ERROR;
}

// The Windows control's status code for a failed load.
int32_t StatusOf(const GError* error) {
    if (error->domain == G_RESOLVER_ERROR) return INET_E_RESOURCE_NOT_FOUND;
    if (error->domain == G_TLS_ERROR) return INET_E_INVALID_CERTIFICATE;
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
        case G_IO_ERROR_HOST_NOT_FOUND: return INET_E_RESOURCE_NOT_FOUND;
        case G_IO_ERROR_CONNECTION_REFUSED:
        case G_IO_ERROR_HOST_UNREACHABLE:
        case G_IO_ERROR_NETWORK_UNREACHABLE: return INET_E_CANNOT_CONNECT;
        case G_IO_ERROR_TIMED_OUT: return INET_E_CONNECTION_TIMEOUT;
        default: break;
        }
    }
    if (error->domain == WEBKIT_POLICY_ERROR) return INET_E_CANNOT_CONNECT;  // a port browsers never open
    return INET_E_DOWNLOAD_FAILURE;
}

}  // namespace nilo::gtk
