#include "portal/web_browser.h"

namespace nilo {

const CLSID CWeb_browser::clsid = GuidFromString(webbrowser::kClassId);

}  // namespace nilo
