// What the browser control's automation objects share with its peer (the
// view while it lives, the page shown in it, the kiosk's alternate pages),
// and the page's document with its script, reached by name through
// JavaScript evaluation, as the kiosk's page script bridge expects.
#pragma once
#include "platform/dispatch.h"

#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace nilo::gtk {

// A page of the program's own, shown in place of a page whose load failed.
struct AlternatePage {
    std::string html, uri;
};

struct ViewState {
    WebKitWebView* view = nullptr;  // not owned; cleared when the peer goes
    unsigned page = 0;              // counts the views the control has shown
    bool committed = false;         // a page has been committed to the view
    std::map<std::u16string, DISPID> dispids;
    bool reportingFailure = false;          // NavigateError is being raised
    std::optional<AlternatePage> requested; // asked for meanwhile; shown after it
    bool alternatePending = false;          // the next load to start is an alternate page
};

// Shows page in the view at once. It is no navigation: WebKit asks no
// policy for it, and the load it makes raises no event of the control.
void LoadAlternate(ViewState& state, const AlternatePage& page);

// Waits until the page has handled what was sent to it before (one round
// trip through its script), or the script's time-out has passed.
void WaitForPage(WebKitWebView* view);

// The document shown in the view now. Once the control shows another view
// (a new visitor), it and its script answer nothing.
std::shared_ptr<IHTMLDocument2> CurrentDocument(const std::shared_ptr<ViewState>& state);

}  // namespace nilo::gtk
