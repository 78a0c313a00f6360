// Which addresses a film may be opened at, in the kiosk and in the media
// process alike: the web's, http and https. A video link caught without a
// title reaches the player as it was, mms:, which is opened as http:, as
// the Windows control falls back from MMS to HTTP.
#pragma once

#include <string>

namespace nilo::media {

// The scheme in lower case; empty when the address has none.
std::string SchemeOf(const std::string& uri);
bool IsWebAddress(const std::string& uri);
// The address a film is opened at: mms: as http:, any other unchanged.
std::string FilmAddress(const std::string& url);

}  // namespace nilo::media
