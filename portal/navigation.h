// Video links in the portal: caught before the browser follows them and
// taken apart into title, address and content identifier.
#pragma once
#include "portal/navigation_policy.h"
#include "portal/site_list.h"

#include <string>

namespace nilo {

// A video link is a URL with the scheme "mms" (lower case).
bool IsVideoLink(const std::u16string& url);
// The text after the last "#", with every "%20" made a blank; empty when
// there is no "#" or it is the first character.
std::u16string GetTitleFromUrl(const std::u16string& url);
// The URL without its "#" title; unchanged when there is no "#" or it is the
// first character.
std::u16string GetUrlWithoutTitle(const std::u16string& url);
// The file name without extension of the URL's path (query and fragment left
// out): the text before the path's last ".", after its last "/". Empty when
// the path has no ".".
std::u16string GetContentIdFromUrl(const std::u16string& url);
// The URL with its "mms" scheme made "http"; host, path and file stay.
std::u16string ToHttpScheme(const std::u16string& url);

// A caught video link taken apart. A link with a title is cut to its
// address, made http and names its content; one without stays as it is and
// names none, so the content last named stays.
struct VideoLink {
    std::u16string url;
    std::u16string title;
    bool namesContent = false;
    std::u16string contentId;
};
VideoLink ParseVideoLink(const std::u16string& url);

// What the kiosk does with a navigation of the portal's browser: a video
// link is cancelled and played; an address the policy refuses, or on a site
// the library does not allow, is cancelled and logged; an opening of the
// authentication servlet goes ahead and puts the player away; anything else
// goes ahead.
enum class NavigationAction { Proceed, PlayVideo, Refuse, OpenServlet };
NavigationAction DecideNavigation(const std::u16string& url, NavigationTarget target,
                                  const SiteList& sites = SiteList());

}  // namespace nilo
