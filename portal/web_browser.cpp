/*
 * Defines the one class id that Create passes to CreateControl.
 */
#include "portal/web_browser.h"

namespace nilo {

const CLSID CWeb_browser::clsid = webbrowser::ClassId();

}  // namespace nilo
