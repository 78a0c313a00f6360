// The web sites a library lets its seats show (allowed_sites and
// blocked_sites of config.ini). A pattern is a host name ("vod.city.example"),
// its subdomains ("*.library.example", not library.example itself) or an IP
// address, optionally with a port ("vod.city.example:8080"). Host names are
// compared as ASCII without regard to case; an IDN host is written in its
// punycode form. The portal's own server is always allowed.
#pragma once
#include <string>
#include <vector>

namespace nilo {

class SiteList {
public:
    // No limit: every web address is allowed.
    SiteList() = default;
    // Patterns separated by commas and/or blanks. An entry that is no pattern
    // is ignored; allowed text with entries, even only such ones, still limits
    // the seat to its sites (and the portal's).
    SiteList(const std::u16string& allowed, const std::u16string& blocked);

    // The host of url (a portal address) allowed whatever the lists say.
    void AlwaysAllow(const std::u16string& url);

    // Whether a page or frame may show url. Only http and https addresses are
    // judged here; any other scheme is the navigation policy's to judge.
    bool Allows(const std::u16string& url) const;

    // One entry of a list, as read.
    struct Pattern {
        std::u16string host;  // lower case; for "*.", the suffix from the "."
        bool subdomains = false;
        int port = 0;  // 0: any port
    };

private:
    std::vector<Pattern> m_allowed;
    std::vector<Pattern> m_blocked;
    std::vector<std::u16string> m_always;  // hosts, any port
    bool m_limited = false;                // allowed_sites named any entry
};

}  // namespace nilo
