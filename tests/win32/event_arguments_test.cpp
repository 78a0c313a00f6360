// The two controls' events are taken out of COM's arguments once, at the
// Windows edge: what a control sends that is not what it should gets a safe
// reading, never a crash.
#include "platform/win32/event_arguments.h"
#include "test_runner.h"

#include <string>
#include <vector>

namespace {

using namespace nilo;
using namespace nilo::webbrowser;
using wintest::Narrow;

// Writes down what each event handed on.
class Recorder : public BrowserEvents {
public:
    // One line for each handler call, in the order of the calls; an event that is refused leaves
    // it empty.
    std::vector<std::string> seen;

    // The handler writes through Cancel without looking at it, so a row whose Cancel is missing
    // would crash the run if the dispatcher passed a null on. The address of the page is recorded
    // through TextOf, which has to cope with whatever variant arrives.
    void OnBeforeNavigate2(IDispatch*, Variant* URL, Variant*, Variant*, Variant*, Variant*,
                           VARIANT_BOOL* Cancel) override {
        *Cancel = VARIANT_TRUE;  // somewhere to write, whatever the control gave
        seen.push_back("before " + Narrow(TextOf(URL)));
    }
    void OnNavigateError(IDispatch*, Variant* URL, Variant*, Variant* StatusCode, VARIANT_BOOL* Cancel) override {
        *Cancel = VARIANT_TRUE;
        // A status that yields no number is written down as -1, so it shows up in the comparison
        // instead of passing for a real status.
        seen.push_back("error " + Narrow(TextOf(URL)) + " " + std::to_string(NumberOf(StatusCode).value_or(-1)));
    }
    void OnDocumentComplete(IDispatch*, Variant* URL) override { seen.push_back("complete " + Narrow(TextOf(URL))); }
    void OnPageProcessGone(const std::u16string& url, int32_t why) override {
        seen.push_back("gone " + Narrow(url) + " " + std::to_string(why));
    }
    void OnPageResponsive(bool responsive) override { seen.push_back(responsive ? "answers" : "silent"); }
};

}  // namespace

TEST(EachBrowserEventIsReadOnceAndOddArgumentsGetASafeReading) {
    // These variants are named locals, declared ahead of the table, because the rows refer to them
    // by address through ref and must not outlive them.
    Variant url = Variant::Str(u"http://a/"), reason = Variant::I4(PAGE_PROCESS_OVER_MEMORY_LIMIT);
    Variant no = Variant::Bool(false), yes = Variant::Bool(true), text = Variant::Str(u"no"), status = Variant::I4(404);
    VARIANT_BOOL cancel = VARIANT_FALSE;
    const auto ref = [](Variant& v) { return Variant::RefVariant(&v); };
    const Variant top = Variant::Dispatch(nullptr), missing = Variant::Missing();
    struct Case {
        const char* what;
        DISPID dispid;
        std::vector<Variant> arguments;  // the last first, as the control sends them
        // What DispatchBrowserEvent has to return. For a row with false here the seen text is not
        // compared; the recorder must have stayed empty.
        bool known;
        std::string seen;
    };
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
        // A new recorder for each row, so that seen holds what this row alone caused.
        Recorder events;
        DISPPARAMS params;
        params.rgvarg = c.arguments;
        const bool known = DispatchBrowserEvent(c.dispid, params, events);
        if (known != c.known) wintest::Fail(__FILE__, __LINE__, std::string("known: ") + c.what);
        // A known event must reach exactly one handler, once; a refused one must reach none, even
        // though the return value alone would already say so.
        const std::vector<std::string> expected = c.known ? std::vector<std::string>{c.seen} : std::vector<std::string>{};
        if (events.seen != expected) wintest::Fail(__FILE__, __LINE__, std::string("seen: ") + c.what);
    }
}

// Windows' player raises MediaError with the media object and no reason; the
// kiosk's own events are never the Windows control's.
TEST(OnlyThePlayersMediaErrorIsReadAndItCarriesNoReason) {
    // The function takes the dispid alone, so the text can only be empty; both ids below must give
    // no event at all.
    const std::optional<PlayerEvent> failed = PlayerEventOf(mediaplayer::DISPID_MEDIAERROR);
    CHECK(failed && failed->dispid == mediaplayer::DISPID_MEDIAERROR && failed->text.empty());
    CHECK(!PlayerEventOf(mediaplayer::DISPID_ADDRESSREFUSED));
    CHECK(!PlayerEventOf(0x7fff));
}
