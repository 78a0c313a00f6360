// The sites a library lets its seats show: host patterns as allowed_sites
// and blocked_sites give them, and the kiosk refusing a page or a frame on
// any other site as it refuses any address that is no web page.
#include "kiosk_fixture.h"
#include "portal/navigation.h"
#include "portal/site_list.h"

#include <string>

namespace nilo::test {
namespace {

TEST(SiteListValues, AnAddressIsAllowedByItsHostAlone) {
    // A leading *. stands for one or more whole labels: *.library.example takes a.library.example
    // and x.y.library.example, but not evillibrary.example, where no dot precedes the rest, nor
    // library.example, which needs an entry of its own. A blocked pattern wins over an allowed
    // one, and with an empty allowed list a host that is not blocked passes.
    struct Case {
        // A port counts only when the pattern gives one. A pattern ending in :443 takes an https
        // address without a port, since 443 is that scheme's default, while one ending in :8080
        // refuses an http address without a port, which means 80.
        const char* why;
        // allowed and blocked are raw setting texts, split at commas and blanks. An entry that is
        // no pattern is dropped, but a list holding nothing else still limits: with * alone
        // a.example is refused, where an empty list would let it through. An empty portal means
        // that no host is exempted.
        std::u16string allowed, blocked, portal, url;
        bool allows;
    } cases[] = {
        {"both lists empty", u"", u"", u"", u"http://anything.example/", true},
        {"an allowed host", u"vod.city.example", u"", u"", u"http://vod.city.example/list", true},
        {"any other host", u"vod.city.example", u"", u"", u"https://evil.example/", false},
        {"a host pattern takes no subdomain", u"vod.city.example", u"", u"", u"http://a.vod.city.example/", false},
        {"a subdomain", u"*.library.example", u"", u"", u"https://a.library.example/x", true},
        {"a deeper subdomain", u"*.library.example", u"", u"", u"http://x.y.library.example/", true},
        {"the bare domain is not its own subdomain", u"*.library.example", u"", u"", u"http://library.example/",
         false},
        {"the bare domain written too", u"*.library.example library.example", u"", u"", u"http://library.example/",
         true},
        {"a suffix that is no whole label", u"*.library.example", u"", u"", u"http://evillibrary.example/", false},
        {"an allowed name as another's start", u"library.example", u"", u"", u"http://library.example.evil.example/",
         false},
        {"a blocked host inside an allowed pattern", u"*.library.example", u"games.library.example", u"",
         u"http://games.library.example/", false},
        {"its sibling", u"*.library.example", u"games.library.example", u"", u"http://books.library.example/", true},
        {"blocked alone: the rest goes", u"", u"evil.example, *.evil.example", u"", u"http://good.example/", true},
        {"blocked alone: the blocked host", u"", u"evil.example, *.evil.example", u"", u"http://a.evil.example/",
         false},
        {"an IPv4 address", u"10.0.0.5", u"", u"", u"http://10.0.0.5:8080/", true},
        {"another IPv4 address", u"10.0.0.5", u"", u"", u"http://10.0.0.50/", false},
        {"an address has no subdomains", u"*.0.0.5", u"", u"", u"http://10.0.0.5/", false},
        {"an IPv6 address in brackets", u"[2001:db8::5]", u"", u"", u"http://[2001:db8::5]:8080/", true},
        {"an IPv6 address without brackets", u"2001:db8::5", u"", u"", u"http://[2001:DB8::5]/", true},
        {"another IPv6 address", u"[2001:db8::5]", u"", u"", u"http://[2001:db8::6]/", false},
        {"a host with a trailing dot", u"vod.library.example", u"", u"", u"http://vod.library.example./", true},
        {"a pattern with a trailing dot", u"vod.library.example.", u"", u"", u"http://vod.library.example/", true},
        {"upper case", u"VOD.Library.Example", u"", u"", u"HTTP://vod.LIBRARY.example/", true},
        {"an IDN host in punycode", u"*.xn--3e0b707e.example", u"", u"", u"http://vod.xn--3e0b707e.example/", true},
        {"an IDN host in letters, the pattern in punycode", u"*.xn--3e0b707e.example", u"", u"",
         u"http://vod.한국.example/", false},
        {"an IDN host in letters, the same letters", u"vod.한국.example", u"", u"", u"http://vod.한국.example/", true},
        {"a port pattern, its port", u"vod.library.example:8080", u"", u"", u"http://vod.library.example:8080/", true},
        {"a port pattern, the default port", u"vod.library.example:8080", u"", u"", u"http://vod.library.example/",
         false},
        {"a port pattern of the default port", u"vod.library.example:443", u"", u"", u"https://vod.library.example/",
         true},
        {"no port in the pattern: any", u"vod.library.example", u"", u"", u"http://vod.library.example:9999/", true},
        {"user info is no host", u"library.example", u"", u"", u"http://library.example@evil.example/", false},
        {"user and password are no host", u"library.example", u"", u"", u"http://library.example:80@evil.example/",
         false},
        {"the host after user info", u"library.example", u"", u"", u"http://evil.example@library.example/", true},
        {"a backslash ends the host as a browser reads it", u"library.example", u"", u"",
         u"http://library.example\\@evil.example/", true},
        {"a host without slashes", u"library.example", u"", u"", u"http:evil.example/", false},
        {"extra slashes, as a browser reads them", u"library.example", u"", u"", u"http:///library.example", true},
        {"no host", u"library.example", u"", u"", u"http://:8080/library.example", false},
        {"commas, blanks and blank entries", u" ,a.example,, b.example\t,  ,c.example  ", u"", u"",
         u"http://c.example/", true},
        {"garbage beside a pattern", u"http://a.example/, ?? a.example", u"", u"", u"http://a.example/", true},
        {"garbage alone still limits", u"* *. a.*.example a..example host: host:99999 host:x [::1", u"", u"",
         u"http://host/", false},
        {"garbage alone, any other host", u"*", u"", u"", u"http://a.example/", false},
        {"the portal's host, at any port", u"a.example", u"", u"http://portal.example:5560/authsvl",
         u"http://PORTAL.example/list", true},
        {"the portal's host, even blocked", u"a.example", u"portal.example", u"http://portal.example:5560/authsvl",
         u"https://portal.example/", true},
        {"only the portal's host, not its subdomains", u"a.example", u"", u"http://portal.example:5560/authsvl",
         u"http://x.portal.example/", false},
        {"other schemes are not judged here", u"a.example", u"", u"", u"javascript:location='http://evil.example/'",
         true},
        {"nor video links", u"a.example", u"", u"", u"mms://media.evil.example/a.wmv#T", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A new list for each case, so that a portal exempted in one case does not carry over to
        // the next.
        SiteList sites(c.allowed, c.blocked);
        // The exemption goes by host alone and comes before the blocked list: given with port
        // 5560, portal.example passes at the https port too, even when blocked, but
        // x.portal.example does not.
        if (!c.portal.empty()) sites.AlwaysAllow(c.portal);
        EXPECT_EQ(sites.Allows(c.url), c.allows) << U8(c.url);
    }
}

// The seat's portal lies outside the allowed sites: it still opens.
class SitesTest : public KioskTest {
protected:
    // The portal's host matches neither allowed entry, so it opens only through its exemption.
    // games.library.example lies inside the allowed pattern, which lets the cases below see the
    // block take precedence.
    void StartWithSites() {
        WriteConfig(
            "[CONFIG]\nenable_log=1\nserver_url=http://portal.city.example:5560/authsvl\n"
            "allowed_sites=*.library.example, 10.0.0.5\nblocked_sites=games.library.example\n");
        StartKiosk();
    }
    // An empty log gives an empty text, since back() on an empty vector is undefined.
    std::string LastLogText() {
        auto texts = LogTexts(Log());
        return texts.empty() ? std::string() : texts.back();
    }
};

TEST_F(SitesTest, ThePortalOpensThoughItsHostIsNotListed) {
    StartWithSites();
    ASSERT_EQ(Browser().navigations.size(), 1u);
    // The navigation begun was also completed, so the opening address was not cancelled on its
    // way.
    EXPECT_EQ(Browser().completed, Browser().navigations);
    EXPECT_EQ(Log().find("REFUSED"), std::string::npos);
}

TEST_F(SitesTest, APageOrFrameOnAnotherSiteIsRefusedAndLogged) {
    enum Where { Page, Frame };
    // Refused and Film are both cancelled in the browser; they differ in the log line and in the
    // video link that a film leaves behind. A script or blank page goes on because it names no
    // site, while a file address falls under the rule for addresses that are no web page.
    enum Outcome { GoesOn, Refused, Film };
    struct Case {
        std::u16string url;
        Where where;
        Outcome outcome;
    } cases[] = {
        {u"http://books.library.example/list", Page, GoesOn},
        {u"https://books.library.example/frame", Frame, GoesOn},
        {u"http://10.0.0.5/", Frame, GoesOn},
        {u"http://portal.city.example/news", Page, GoesOn},
        {u"http://portal.city.example:5560/authsvl?atype=0", Frame, GoesOn},
        {u"http://evil.example/", Page, Refused},
        {u"http://evil.example/ad", Frame, Refused},
        {u"http://library.example/", Page, Refused},
        {u"http://games.library.example/", Page, Refused},
        {u"http://games.library.example/", Frame, Refused},
        {u"http://library.example@evil.example/", Page, Refused},
        {u"javascript:void(0)", Page, GoesOn},
        {u"about:blank", Frame, GoesOn},
        {u"file:///etc/group", Page, Refused},
        // A film is caught whatever its host.
        {u"mms://media.evil.example/vod/a.wmv#T", Page, Film},
    };
    // One kiosk serves all the cases and its log grows, so each case looks at the last line or
    // compares with the log just before it.
    StartWithSites();
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.url) + (c.where == Frame ? " in a frame" : " as the page"));
        const std::string logBefore = Log();
        // Both calls return whether the kiosk cancelled the navigation. A frame raises its own
        // event, and the site rules must hold there too, or a refused site could be shown inside
        // an allowed page.
        const bool cancelled = c.where == Frame ? headless::FireFrameBeforeNavigate2(Portal(), c.url)
                                                : headless::FireBeforeNavigate2(Portal(), c.url);
        EXPECT_EQ(cancelled, c.outcome != GoesOn);
        if (c.outcome == GoesOn) {
            EXPECT_EQ(Log(), logBefore) << "nothing logged";
        } else if (c.outcome == Refused) {
            // Page and frame give the same log line, with the address as it came.
            EXPECT_EQ(LastLogText(), "[OnBeforeNavigate2] REFUSED " + U8(c.url));
        } else {
            // The log has the link as the page gave it, while the link kept for the player has
            // http in place of mms and has lost the #T.
            EXPECT_EQ(LastLogText(), U8(c.url));
            EXPECT_EQ(Seat().Link().url, u"http://media.evil.example/vod/a.wmv");
        }
    }
}

}  // namespace
}  // namespace nilo::test
