#include "portal/navigation.h"

#include "common/wide_text.h"

namespace nilo {

namespace {
const std::u16string kVideoScheme = u"mms:";

// Position of the title's "#", or npos when the URL carries no title.
size_t TitleMark(const std::u16string& url) {
    size_t mark = url.rfind(u'#');
    return mark == 0 ? std::u16string::npos : mark;
}

// The path of a URL: after the scheme and authority, before query and fragment.
std::u16string PathOf(const std::u16string& url) {
    std::u16string rest = url.substr(0, url.find_first_of(u"?#"));
    size_t authority = rest.find(u"://");
    if (authority != std::u16string::npos) {
        size_t slash = rest.find(u'/', authority + 3);
        return slash == std::u16string::npos ? std::u16string() : rest.substr(slash);
    }
    size_t colon = rest.find(u':');
    return colon == std::u16string::npos ? rest : rest.substr(colon + 1);
}
}  // namespace

bool IsVideoLink(const std::u16string& url) { return url.compare(0, kVideoScheme.size(), kVideoScheme) == 0; }

std::u16string GetTitleFromUrl(const std::u16string& url) {
    size_t mark = TitleMark(url);
    if (mark == std::u16string::npos) return {};
    return ReplaceAll(url.substr(mark + 1), u"%20", u" ");
}

std::u16string GetUrlWithoutTitle(const std::u16string& url) {
    size_t mark = TitleMark(url);
    return mark == std::u16string::npos ? url : url.substr(0, mark);
}

std::u16string GetContentIdFromUrl(const std::u16string& url) {
    const std::u16string path = PathOf(url);
    size_t dot = path.rfind(u'.');
    if (dot == std::u16string::npos || dot == 0) return {};
    const std::u16string stem = path.substr(0, dot);
    size_t slash = stem.rfind(u'/');
    return slash == std::u16string::npos ? stem : stem.substr(slash + 1);
}

std::u16string ToHttpScheme(const std::u16string& url) {
    return IsVideoLink(url) ? u"http" + url.substr(kVideoScheme.size() - 1) : url;
}

VideoLink ParseVideoLink(const std::u16string& url) {
    VideoLink link;
    link.url = url;
    link.title = GetTitleFromUrl(url);
    if (!link.title.empty()) {
        link.url = ToHttpScheme(GetUrlWithoutTitle(url));
        link.namesContent = true;
        link.contentId = GetContentIdFromUrl(link.url);
    }
    return link;
}

NavigationAction DecideNavigation(const std::u16string& url, NavigationTarget target, const SiteList& sites) {
    // A video link is a film, whatever its host: caught before the sites.
    if (IsVideoLink(url)) return NavigationAction::PlayVideo;
    // The empty address comes with no page to leave: nothing happens.
    if (!url.empty() && !(IsAllowedNavigation(url, target) && sites.Allows(url))) return NavigationAction::Refuse;
    if (Contains(url, u"authsvl")) return NavigationAction::OpenServlet;
    return NavigationAction::Proceed;
}

}  // namespace nilo
