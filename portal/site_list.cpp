#include "portal/site_list.h"

#include <algorithm>
#include <optional>

namespace nilo {

namespace {

// A host as an address names it, ready to compare.
struct Host {
    std::u16string name;  // lower case ASCII; an IPv6 address in brackets
    int port = 0;
    bool ip = false;
};

char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c; }

std::u16string LowerAscii(std::u16string text) {
    for (auto& c : text) c = Lower(c);
    return text;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsHexDigit(char16_t c) { return IsDigit(c) || (c >= u'a' && c <= u'f'); }

// A port of 1 to 65535 in decimal; 0 when the text is none.
int PortOf(const std::u16string& digits) {
    if (digits.empty() || digits.size() > 5) return 0;
    int port = 0;
    for (char16_t c : digits) {
        if (!IsDigit(c)) return 0;
        port = port * 10 + (c - u'0');
    }
    return port <= 65535 ? port : 0;
}

// A browser reads a host whose last label is a number as an IPv4 address
// (10.0.0.5, and also 10.5 or 0x0a.0.0.5): such a host is no domain name
// and has no subdomains.
bool EndsInNumber(const std::u16string& host) {
    const std::u16string label = host.substr(host.rfind(u'.') + 1);
    if (label.empty()) return false;
    if (std::all_of(label.begin(), label.end(), IsDigit)) return true;
    return label.size() > 2 && label.compare(0, 2, u"0x") == 0 &&
           std::all_of(label.begin() + 2, label.end(), IsHexDigit);
}

// "host", "host:port", "[v6]" or "[v6]:port", in lower case. Without a port,
// or with an empty one, the host gets defaultPort; a pattern (no default)
// must then name none. A name loses one trailing dot: "a.example." is
// "a.example".
std::optional<Host> SplitHostPort(const std::u16string& text, int defaultPort) {
    Host host;
    std::u16string rest;
    if (!text.empty() && text[0] == u'[') {
        const size_t close = text.find(u']');
        if (close == std::u16string::npos) return std::nullopt;
        host.name = LowerAscii(text.substr(0, close + 1));
        host.ip = true;
        rest = text.substr(close + 1);
    } else {
        const size_t colon = text.find(u':');
        host.name = LowerAscii(text.substr(0, colon));
        if (colon != std::u16string::npos) rest = text.substr(colon);
        if (!host.name.empty() && host.name.back() == u'.') host.name.pop_back();
        host.ip = EndsInNumber(host.name);
    }
    host.port = defaultPort;
    if (rest.empty()) return host;
    if (rest[0] != u':' || (rest.size() == 1 && defaultPort == 0)) return std::nullopt;
    if (rest.size() > 1) host.port = PortOf(rest.substr(1));
    if (host.port == 0) return std::nullopt;
    return host;
}

// The host of an http or https address: what lies between "//" and the
// path, query or fragment, after any user info. A backslash ends it as a
// slash does, for the browser reads it so.
std::optional<Host> WebHostOf(const std::u16string& url) {
    const size_t colon = url.find(u':');
    if (colon == std::u16string::npos) return std::nullopt;
    const std::u16string scheme = LowerAscii(url.substr(0, colon));
    if (scheme != u"http" && scheme != u"https") return std::nullopt;
    size_t start = colon + 1;
    while (start < url.size() && (url[start] == u'/' || url[start] == u'\\')) ++start;
    size_t end = url.find_first_of(u"/\\?#", start);
    if (end == std::u16string::npos) end = url.size();
    std::u16string authority = url.substr(start, end - start);
    const size_t at = authority.rfind(u'@');
    if (at != std::u16string::npos) authority.erase(0, at + 1);
    // An authority the browser would not have let through names no host.
    const std::optional<Host> host = SplitHostPort(authority, scheme == u"http" ? 80 : 443);
    return host ? *host : Host{};
}

// Characters of a host pattern: letters, digits, "-", "_" and "." of ASCII
// (or any character beyond it, compared as it is); of an IPv6 address, hex
// digits, ":" and ".". Labels are not empty.
bool IsPatternHost(const Host& host) {
    const std::u16string& name = host.name;
    if (name.empty()) return false;
    if (name[0] == u'[') {
        const std::u16string inner = name.substr(1, name.size() - 2);
        return inner.find(u':') != std::u16string::npos &&
               std::all_of(inner.begin(), inner.end(),
                           [](char16_t c) { return IsHexDigit(c) || c == u':' || c == u'.'; });
    }
    if (name[0] == u'.' || name.find(u"..") != std::u16string::npos) return false;
    return std::all_of(name.begin(), name.end(), [](char16_t c) {
        return c >= 0x80 || IsDigit(c) || (c >= u'a' && c <= u'z') || c == u'-' || c == u'_' || c == u'.';
    });
}

std::optional<SiteList::Pattern> ParsePattern(std::u16string entry) {
    SiteList::Pattern pattern;
    if (entry.compare(0, 2, u"*.") == 0) {
        pattern.subdomains = true;
        entry.erase(0, 2);
    }
    // An IPv6 address may be written without brackets when it has no port.
    if (std::count(entry.begin(), entry.end(), u':') > 1 && entry[0] != u'[') entry = u"[" + entry + u"]";
    const std::optional<Host> host = SplitHostPort(entry, 0);
    if (!host || !IsPatternHost(*host)) return std::nullopt;
    // An address has no subdomains.
    if (pattern.subdomains && host->ip) return std::nullopt;
    pattern.host = pattern.subdomains ? u"." + host->name : host->name;
    pattern.port = host->port;
    return pattern;
}

const std::u16string kSeparators = u", \t\r\n";

// The patterns of a list, separated by commas and blanks.
std::vector<SiteList::Pattern> ParseList(const std::u16string& text) {
    std::vector<SiteList::Pattern> patterns;
    size_t start = text.find_first_not_of(kSeparators);
    while (start != std::u16string::npos) {
        size_t end = text.find_first_of(kSeparators, start);
        if (end == std::u16string::npos) end = text.size();
        if (auto pattern = ParsePattern(text.substr(start, end - start))) patterns.push_back(*pattern);
        start = text.find_first_not_of(kSeparators, end);
    }
    return patterns;
}

bool Matches(const SiteList::Pattern& pattern, const Host& host) {
    if (pattern.port != 0 && pattern.port != host.port) return false;
    if (!pattern.subdomains) return host.name == pattern.host;
    const size_t size = pattern.host.size();
    return !host.ip && host.name.size() > size && host.name.compare(host.name.size() - size, size, pattern.host) == 0;
}

bool AnyMatches(const std::vector<SiteList::Pattern>& patterns, const Host& host) {
    return std::any_of(patterns.begin(), patterns.end(), [&](const auto& p) { return Matches(p, host); });
}

}  // namespace

// An allowed list of nothing but mistakes limits the seat all the same: its
// writer meant a limit.
SiteList::SiteList(const std::u16string& allowed, const std::u16string& blocked)
    : m_allowed(ParseList(allowed)),
      m_blocked(ParseList(blocked)),
      m_limited(allowed.find_first_not_of(kSeparators) != std::u16string::npos) {}

void SiteList::AlwaysAllow(const std::u16string& url) {
    const std::optional<Host> host = WebHostOf(url);
    if (host && !host->name.empty()) m_always.push_back(host->name);
}

bool SiteList::Allows(const std::u16string& url) const {
    if (!m_limited && m_blocked.empty()) return true;
    const std::optional<Host> host = WebHostOf(url);
    if (!host) return true;
    if (std::find(m_always.begin(), m_always.end(), host->name) != m_always.end()) return true;
    if (AnyMatches(m_blocked, *host)) return false;
    return !m_limited || AnyMatches(m_allowed, *host);
}

}  // namespace nilo
