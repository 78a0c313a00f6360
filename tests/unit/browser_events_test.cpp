// The browser control's events are read once, into plain values: what a
// control sends that is not what it should gets a safe reading, never a crash.
#include "platform/control_contract.h"
#include "portal/browser_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nilo {
namespace {

using namespace webbrowser;

// Writes down what each event handed on.
class Recorder : public BrowserEvents {
public:
    // One entry for each event that reaches a handler, so an empty list shows that the dispatch
    // handed nothing on.
    std::vector<std::string> seen;

    // Writes through Cancel without a null check, so the dispatch has to supply a writable flag
    // even when the control's argument is missing. The case with a missing Cancel relies on this.
    void OnBeforeNavigate2(IDispatch*, Variant* URL, Variant*, Variant*, Variant*, Variant*,
                           VARIANT_BOOL* Cancel) override {
        *Cancel = VARIANT_TRUE;  // somewhere to write, whatever the control gave
        seen.push_back("before " + Narrow(TextOf(URL)));
    }
    void OnNavigateError(IDispatch*, Variant* URL, Variant*, Variant* StatusCode, VARIANT_BOOL* Cancel) override {
        *Cancel = VARIANT_TRUE;
        // A status that cannot be read as a number is recorded as -1, so the text stays comparable
        // instead of the read throwing.
        seen.push_back("error " + Narrow(TextOf(URL)) + " " + std::to_string(NumberOf(StatusCode).value_or(-1)));
    }
    void OnDocumentComplete(IDispatch*, Variant* URL) override { seen.push_back("complete " + Narrow(TextOf(URL))); }
    void OnPageProcessGone(const std::u16string& url, int32_t why) override {
        seen.push_back("gone " + Narrow(url) + " " + std::to_string(why));
    }
    void OnPageResponsive(bool responsive) override { seen.push_back(responsive ? "answers" : "silent"); }

private:
    // Cuts each UTF-16 unit down to one char, which is right for ASCII only. The addresses in
    // these cases keep to that.
    static std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }
};

TEST(BrowserEvents, EachEventIsReadIntoPlainValuesAndOddArgumentsGetASafeReading) {
    // These variants are passed by address through ref, so they have to outlive the cases that
    // point at them.
    Variant url = Variant::Str(u"http://a/"), reason = Variant::I4(PAGE_PROCESS_OVER_MEMORY_LIMIT);
    Variant no = Variant::Bool(false), yes = Variant::Bool(true), text = Variant::Str(u"no"), status = Variant::I4(404);
    VARIANT_BOOL cancel = VARIANT_FALSE;
    const auto ref = [](Variant& v) { return Variant::RefVariant(&v); };
    const Variant top = Variant::Dispatch(nullptr), missing = Variant::Missing();
    struct Case {
        const char* what;
        DISPID dispid;
        std::vector<Variant> arguments;  // the last first, as the control sends them
        // The expected return value. It is false for an unknown event and also for a known one
        // with the wrong argument count, such as three arguments for DISPID_PAGERESPONSIVE, which
        // takes two.
        bool known;
        std::string seen;
    };
    // Each list runs backwards against the handler's parameters: the failed load gives Cancel, the
    // status 404, a missing third parameter, the URL and then the browser object. Where the URL is
    // missing too, it reads as empty text, which is why that expected line has two spaces after
    // "gone".
    const Case cases[] = {
        {"a process gone, with its reason", DISPID_PAGEPROCESSGONE, {ref(reason), ref(url), top}, true,
         "gone http://a/ " + std::to_string(PAGE_PROCESS_OVER_MEMORY_LIMIT)},
        {"a process gone for no reason given counts as a crash", DISPID_PAGEPROCESSGONE, {missing, ref(url), top},
         true, "gone http://a/ " + std::to_string(PAGE_PROCESS_CRASHED)},
        {"a reason that is no number counts as a crash", DISPID_PAGEPROCESSGONE, {ref(text), missing, top}, true,
         "gone  " + std::to_string(PAGE_PROCESS_CRASHED)},
        {"a page that stops answering", DISPID_PAGERESPONSIVE, {ref(no), top}, true, "silent"},
        {"a page that answers again", DISPID_PAGERESPONSIVE, {ref(yes), top}, true, "answers"},
        {"only a plain no is silence", DISPID_PAGERESPONSIVE, {ref(text), top}, true, "answers"},
        {"a load that failed, with its status", DISPID_NAVIGATEERROR,
         {Variant::RefBool(&cancel), ref(status), missing, ref(url), top}, true, "error http://a/ 404"},
        {"a Cancel that is not the control's still has somewhere to go", DISPID_BEFORENAVIGATE2,
         {missing, missing, missing, missing, missing, ref(url), top}, true, "before http://a/"},
        {"a finished load", DISPID_DOCUMENTCOMPLETE, {ref(url), top}, true, "complete http://a/"},
        {"too few arguments", DISPID_PAGEPROCESSGONE, {ref(url), top}, false, ""},
        {"too many arguments", DISPID_PAGERESPONSIVE, {ref(no), ref(no), top}, false, ""},
        {"an event the kiosk does not know", 0x7fff, {}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new recorder for each case keeps the entries of earlier events out of the comparison.
        Recorder events;
        DISPPARAMS params;
        params.rgvarg = c.arguments;
        EXPECT_EQ(DispatchBrowserEvent(c.dispid, params, events), c.known);
        // The whole list is compared, so a refused event must not reach a handler, and an accepted
        // one must reach exactly one, once.
        EXPECT_EQ(events.seen, c.known ? std::vector<std::string>{c.seen} : std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace nilo
