/*
 * Judges an address by its scheme, or for a frame by being the blank page, and words the log lines
 * for refused ones. Letters are lowered before comparing, so HTTP: passes as http: does. Both log
 * texts go through AddressForLog, which bounds their length. Nothing here keeps state, so the
 * calls need no order.
 */
#include "portal/navigation_policy.h"

namespace nilo {

namespace {
constexpr size_t kLoggedAddressLength = 256;

char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c; }

// The scheme in lower case, or empty when the address does not start with one.
std::u16string SchemeOf(const std::u16string& url) {
    std::u16string scheme;
    for (char16_t c : url) {
        if (c == u':') return scheme;
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        const bool other = (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
        // A digit, "+", "-" or "." counts only after a first letter. "C:\a" yields "c", while
        // "/a:b" yields empty, and neither is on the allowed list.
        if (!letter && !(other && !scheme.empty())) return {};
        scheme += Lower(c);
    }
    return {};
}

// about:blank, with or without a query or fragment.
bool IsBlankPage(const std::u16string& url) {
    const std::u16string blank = u"about:blank";
    if (url.size() < blank.size()) return false;
    for (size_t i = 0; i < blank.size(); ++i)
        if (Lower(url[i]) != blank[i]) return false;
    // The next character must open a query or fragment, so "about:blankx" does not pass.
    return url.size() == blank.size() || url[blank.size()] == u'?' || url[blank.size()] == u'#';
}
}  // namespace

bool IsAllowedNavigation(const std::u16string& url, NavigationTarget target) {
    const std::u16string scheme = SchemeOf(url);
    if (scheme == u"http" || scheme == u"https" || scheme == u"javascript") return true;
    return target == NavigationTarget::Frame && IsBlankPage(url);
}

std::u16string AddressForLog(const std::u16string& url) {
    if (url.size() <= kLoggedAddressLength) return url;
    size_t cut = kLoggedAddressLength;
    // 300 units become 256 plus the dots; if unit 255 is a high surrogate, 255 are kept.
    if (url[cut - 1] >= 0xD800 && url[cut - 1] <= 0xDBFF) --cut;  // keep a surrogate pair whole
    return url.substr(0, cut) + u"...";
}

std::u16string RefusedNavigationLogText(const std::u16string& url) {
    return u"[OnBeforeNavigate2] REFUSED " + AddressForLog(url);
}

std::u16string RefusedFilmLogText(const std::u16string& url) { return u"[Player] REFUSED " + AddressForLog(url); }

}  // namespace nilo
