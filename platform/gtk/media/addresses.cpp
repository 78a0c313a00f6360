/*
 * Reads an address's scheme, on which both the web test and the film address rest.
 */
#include "platform/gtk/media/addresses.h"

#include <cctype>

namespace nilo::media {

std::string SchemeOf(const std::string& uri) {
    std::string scheme;
    for (char c : uri) {
        if (c == ':') return scheme;
        const bool letter = std::isalpha(static_cast<unsigned char>(c));
        const bool other = std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        // A digit or sign cannot come first: "3gp:x" has no scheme, nor has "/a:b".
        if (!letter && !(other && !scheme.empty())) return {};
        scheme += char(std::tolower(static_cast<unsigned char>(c)));
    }
    return {};
}

bool IsWebAddress(const std::string& uri) {
    const std::string scheme = SchemeOf(uri);
    return scheme == "http" || scheme == "https";
}

std::string FilmAddress(const std::string& url) {
    return SchemeOf(url) == "mms" ? "http" + url.substr(3) : url;
}

}  // namespace nilo::media
