// Every address the portal's pages can navigate to passes through link
// interception: any URL must be taken apart safely and get one decision.
#include "portal/navigation.h"
#include "portal/navigation_policy.h"
#include "tests/fuzz/fuzz_support.h"
#include "platform/code_page.h"

using namespace nilo;

namespace {

void CheckTheParts(const std::u16string& url) {
    FUZZ_CHECK(IsVideoLink(url) == (url.rfind(u"mms:", 0) == 0));

    const std::u16string title = GetTitleFromUrl(url);
    const std::u16string address = GetUrlWithoutTitle(url);
    const size_t mark = url.rfind(u'#');
    if (mark == std::u16string::npos || mark == 0) {
        FUZZ_CHECK(title.empty() && address == url);
    } else {
        FUZZ_CHECK(address == url.substr(0, mark));
        FUZZ_CHECK(title.find(u"%20") == std::u16string::npos);
        FUZZ_CHECK(title.size() <= url.size() - mark - 1);
    }

    const std::u16string contentId = GetContentIdFromUrl(url);
    FUZZ_CHECK(contentId.find_first_of(u"/?#") == std::u16string::npos);
    FUZZ_CHECK(contentId.size() <= url.size());

    // A frame may load whatever the page may, and more.
    if (IsAllowedNavigation(url, NavigationTarget::TopLevel))
        FUZZ_CHECK(IsAllowedNavigation(url, NavigationTarget::Frame));

    const std::u16string http = ToHttpScheme(url);
    if (IsVideoLink(url)) FUZZ_CHECK(http == u"http" + url.substr(3));
    else FUZZ_CHECK(http == url);
}

}  // namespace

// Input: the URL in UTF-8.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string url = FromUtf8(fuzz::Bytes(data, size));
    CheckTheParts(url);

    // What the kiosk does with it: a video link is cancelled and played, an
    // address the policy refuses is cancelled, anything else goes ahead.
    const NavigationAction action = DecideNavigation(url, NavigationTarget::TopLevel);
    const bool cancelled = action == NavigationAction::PlayVideo || action == NavigationAction::Refuse;
    const bool refused = !url.empty() && !IsAllowedNavigation(url, NavigationTarget::TopLevel);
    FUZZ_CHECK(cancelled == (IsVideoLink(url) || refused));
    if (IsVideoLink(url)) {
        const VideoLink link = ParseVideoLink(url);
        FUZZ_CHECK(link.url == (GetTitleFromUrl(url).empty() ? url : ToHttpScheme(GetUrlWithoutTitle(url))));
        FUZZ_CHECK(link.title == GetTitleFromUrl(url));
        FUZZ_CHECK(link.namesContent == !link.title.empty());
        if (link.namesContent) FUZZ_CHECK(link.contentId == GetContentIdFromUrl(link.url));
    }
    return 0;
}
