// The web browser control on WebKitGTK: a view that answers the browser's
// dispatch ids (Navigate, Document, the kiosk's alternate page, forgetting a
// visitor, the page process's ceiling and end), raises BeforeNavigate2
// before every navigation, DocumentComplete when the page has loaded,
// NavigateError when its load failed, and the kiosk's PageProcessGone and
// PageResponsive for the page's process, which it does not trust; each
// event in plain values (BrowserEvent), as the engine gives them. The
// page's document and script are in page_script, the view's lock-down in
// browser_view, the control's dispatch in browser_dispatch, what a load's
// response and error mean in load_terms.
#include "platform/control_contract.h"
#include "platform/gtk/browser_dispatch.h"
#include "platform/gtk/browser_view.h"
#include "platform/gtk/gtk_peer.h"
#include "platform/gtk/hangul_input.h"
#include "platform/gtk/load_terms.h"
#include "platform/gtk/media_process.h"
#include "platform/gtk/page_script.h"
#include "platform/gtk/utf8_text.h"

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

namespace nilo::gtk {

namespace {

using namespace webbrowser;

// An address as the events give it: UTF-16, escapes of UTF-8 decoded.
std::u16string Address(const char* uri) { return Utf16(DecodeUtf8Escapes(uri ? uri : "").c_str()); }

class BrowserPeer : public GtkPeer, public ViewOwner {
public:
    // The peer's widget holds the view, so that a new visitor gets a new one.
    explicit BrowserPeer(CWnd& wnd)
        : GtkPeer(wnd, gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)),
          m_state(std::make_shared<ViewState>()),
          m_dispatch(std::make_shared<BrowserDispatch>(m_state, *this)) {
        ShowNewView();
    }

    ~BrowserPeer() override {
        StopLoadClock();
        StopHoldClock();
        g_signal_handlers_disconnect_by_data(View(), this);
        // Documents and scripts still held by the program fail from now on.
        m_state->view = nullptr;
    }

    std::shared_ptr<IDispatch> Control() const override { return m_dispatch; }

private:
    WebKitWebView* View() const { return m_view; }

    // A new view in place of the one shown: nothing of the old one (its page,
    // its process, its dialogs, its history, its website data) is left.
    void ShowNewView() {
        const bool replacing = m_view != nullptr;
        StopHoldClock();
        m_endingHeldPage = m_processAnswered = false;
        if (m_view) {
            StopLoadClock();
            // A syllable half typed is the page's, and the page has it
            // before the view goes.
            if (CommitComposition(m_view)) WaitForPage(m_view);
            g_signal_handlers_disconnect_by_data(m_view, this);
            gtk_widget_destroy(GTK_WIDGET(m_view));
        }
        m_view = NewLockedView(m_memoryLimitMb);
        gtk_box_pack_start(GTK_BOX(Widget()), GTK_WIDGET(m_view), TRUE, TRUE, 0);
        gtk_widget_show(GTK_WIDGET(m_view));
        // The new page takes the keys at once, wherever the focus was (the
        // player, which the kiosk has just put away).
        if (replacing) gtk_widget_grab_focus(GTK_WIDGET(m_view));
        g_signal_connect(m_view, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
        g_signal_connect(m_view, "create", G_CALLBACK(OnCreate), this);
        g_signal_connect(m_view, "load-changed", G_CALLBACK(OnLoadChanged), this);
        g_signal_connect(m_view, "load-failed", G_CALLBACK(OnLoadFailed), this);
        g_signal_connect(m_view, "mouse-target-changed", G_CALLBACK(OnMouseTargetChanged), this);
        g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(OnProcessTerminated), this);
        g_signal_connect(m_view, "notify::is-web-process-responsive", G_CALLBACK(OnResponsiveChanged), this);

        ViewState& state = *m_state;
        state.view = m_view;
        ++state.page;
        state.committed = false;
        state.dispids.clear();
        state.requested.reset();
        state.reportingFailure = state.alternatePending = false;
        m_approved.clear();
        m_loadIsAlternate = m_loadFailed = m_loadReported = m_loadCommitted = false;
    }

    void ForgetVisitor() override {
        ShowNewView();
        ForgetClipboards();
    }

    // The ceiling belongs to the view's context, made with the view.
    void SetPageMemoryLimit(int mebibytes) override {
        m_memoryLimitMb = mebibytes > 0 ? mebibytes : 0;
        ShowNewView();
    }

    void EndPageProcess() override { webkit_web_view_terminate_web_process(View()); }

    // The program's own navigation goes through decide-policy, so it raises
    // BeforeNavigate2 like a click. The page's process has to let it start:
    // one that holds it (a script that never returns, a dialog left open)
    // is ended, and the program's next Navigate has a new one.
    void Navigate(const std::string& uri) override {
        StopHoldClock();
        m_holdClock = g_timeout_add(m_processAnswered ? kNavigationHoldMs : kPageStartHoldMs, OnNavigationHeld, this);
        webkit_web_view_load_uri(View(), uri.c_str());
    }
    void StopHoldClock() {
        if (m_holdClock) g_source_remove(m_holdClock);
        m_holdClock = 0;
    }
    static gboolean OnNavigationHeld(gpointer data) {
        auto* self = static_cast<BrowserPeer*>(data);
        self->m_holdClock = 0;
        self->m_endingHeldPage = true;
        webkit_web_view_terminate_web_process(self->View());
        return G_SOURCE_REMOVE;
    }

    // The page's process is gone: the view shows nothing until the program
    // navigates, which starts a new process.
    static void OnProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
        auto* self = static_cast<BrowserPeer*>(data);
        self->StopLoadClock();
        self->m_loadReported = true;  // the load under way, if any, ends here
        self->m_state->committed = false;
        self->StopHoldClock();
        int32_t why = PAGE_PROCESS_CRASHED;
        if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) why = PAGE_PROCESS_OVER_MEMORY_LIMIT;
        else if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
            why = self->m_endingHeldPage ? PAGE_PROCESS_HELD_NAVIGATION : PAGE_PROCESS_ENDED;
        self->m_endingHeldPage = self->m_processAnswered = false;
        BrowserEvent gone{DISPID_PAGEPROCESSGONE, false, Address(webkit_web_view_get_uri(view)), why};
        RaiseBrowserEvent(self->Window(), gone);
    }

    static void OnResponsiveChanged(WebKitWebView* view, GParamSpec*, gpointer data) {
        auto* self = static_cast<BrowserPeer*>(data);
        BrowserEvent answer;
        answer.dispid = DISPID_PAGERESPONSIVE;
        answer.responsive = webkit_web_view_get_is_web_process_responsive(view);
        RaiseBrowserEvent(self->Window(), answer);
    }

    // Asks the program whether a navigation to uri may go ahead; frame tells
    // it the navigation is a frame's rather than the page's.
    bool BeforeNavigate2(const char* uri, bool frame = false) {
        BrowserEvent navigation{DISPID_BEFORENAVIGATE2, frame, Address(uri)};
        RaiseBrowserEvent(Window(), navigation);
        return !navigation.cancel;
    }

    // The page's load of uri has finished.
    void DocumentComplete(const char* uri) {
        BrowserEvent complete{DISPID_DOCUMENTCOMPLETE, false, Address(uri)};
        RaiseBrowserEvent(Window(), complete);
    }

    enum class Answer { Cancelled, EnginePage, Gone };

    // Tells the program that the page's load of uri failed with status. What
    // it asks to show meanwhile waits in m_state->requested until the caller
    // has stopped the failed load. Gone: the program destroyed the control.
    Answer ReportFailure(const char* uri, int32_t status) {
        m_loadReported = true;
        BrowserEvent failure{DISPID_NAVIGATEERROR, false, Address(uri), status};
        std::weak_ptr<ViewState> alive = m_state;
        m_state->requested.reset();
        m_state->reportingFailure = true;
        RaiseBrowserEvent(Window(), failure);
        if (alive.expired()) return Answer::Gone;
        m_state->reportingFailure = false;
        if (failure.cancel) return Answer::Cancelled;
        m_state->requested.reset();
        return Answer::EnginePage;
    }

    // The page the program asked for while its failure was told, if any.
    void ShowRequestedPage() {
        std::optional<AlternatePage> page = std::move(m_state->requested);
        m_state->requested.reset();
        if (page) LoadAlternate(*m_state, *page);
    }

    void StartLoadClock() {
        StopLoadClock();
        m_loadClock = g_timeout_add(kLoadTimeoutMs, OnLoadTimeout, this);
    }
    void StopLoadClock() {
        if (m_loadClock) g_source_remove(m_loadClock);
        m_loadClock = 0;
    }

    // The page's load has run kLoadTimeoutMs. A page already shown is kept
    // and counts as loaded, whatever on it still hangs; a page that never
    // came is a time-out.
    static gboolean OnLoadTimeout(gpointer data) {
        auto* self = static_cast<BrowserPeer*>(data);
        self->m_loadClock = 0;
        std::string uri = webkit_web_view_get_uri(self->View()) ? webkit_web_view_get_uri(self->View()) : "";
        if (self->m_loadCommitted) {
            self->m_loadReported = true;
            webkit_web_view_stop_loading(self->View());
            self->DocumentComplete(uri.c_str());
            return G_SOURCE_REMOVE;
        }
        const Answer answer = self->ReportFailure(uri.c_str(), INET_E_CONNECTION_TIMEOUT);
        if (answer == Answer::Gone) return G_SOURCE_REMOVE;
        webkit_web_view_stop_loading(self->View());
        if (answer == Answer::Cancelled) self->ShowRequestedPage();
        return G_SOURCE_REMOVE;
    }

    // A page asked for a new window: the kiosk has one window, so the address
    // opens in this view when the program lets it.
    void OpenHere(WebKitNavigationAction* action) {
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (!uri || !*uri || g_str_equal(uri, "about:blank")) return;
        std::string target = uri;
        std::weak_ptr<ViewState> alive = m_state;
        if (!BeforeNavigate2(target.c_str())) return;
        if (alive.expired()) return;
        // Asked already: the load this starts is not asked about again.
        m_approved = target;
        webkit_web_view_load_uri(View(), target.c_str());
    }

    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
        auto* self = static_cast<BrowserPeer*>(data);
        switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            self->StopHoldClock();  // the page answers
            self->m_processAnswered = true;
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            std::string approved = std::move(self->m_approved);
            self->m_approved.clear();
            if (uri && approved == uri) {
                webkit_policy_decision_use(decision);
                return TRUE;
            }
            // WebKit does not tell which frame a navigation is for. Frames load
            // about:blank, so it is asked about as a frame's; should the page
            // itself commit it, OnLoadChanged asks again.
            if (self->BeforeNavigate2(uri ? uri : "", IsBlankPage(uri))) webkit_policy_decision_use(decision);
            else webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* responseDecision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            WebKitURIResponse* response = webkit_response_policy_decision_get_response(responseDecision);
            const guint status = webkit_uri_response_get_status_code(response);
            if (status >= 400 && webkit_response_policy_decision_is_main_frame_main_resource(responseDecision)) {
                // The server refused the page. Cancelled, the program's page
                // comes in place of the server's error text.
                const Answer answer = self->ReportFailure(webkit_uri_response_get_uri(response), int32_t(status));
                if (answer != Answer::EnginePage) {
                    webkit_policy_decision_ignore(decision);
                    if (answer == Answer::Cancelled) self->ShowRequestedPage();
                    return TRUE;
                }
            }
            if (IsShowablePage(response)) webkit_policy_decision_use(decision);
            else webkit_policy_decision_ignore(decision);  // the current page stays
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            self->OpenHere(
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
            return TRUE;
        default:
            webkit_policy_decision_use(decision);
            return TRUE;
        }
    }

    static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
        static_cast<BrowserPeer*>(data)->OpenHere(action);
        return nullptr;
    }

    static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<BrowserPeer*>(data);
        if (event == WEBKIT_LOAD_STARTED) {
            // The program's own pages are shown, not loaded: no clock, no event.
            self->m_loadIsAlternate = self->m_state->alternatePending;
            self->m_state->alternatePending = false;
            self->m_loadFailed = self->m_loadReported = self->m_loadCommitted = false;
            if (self->m_loadIsAlternate) self->StopLoadClock();
            else self->StartLoadClock();
            return;
        }
        if (event == WEBKIT_LOAD_FINISHED) {
            self->StopLoadClock();
            if (!self->m_loadIsAlternate && !self->m_loadFailed && !self->m_loadReported)
                self->DocumentComplete(webkit_web_view_get_uri(view));
            // Once a page is up, the player is made ready for the first film,
            // not at the click.
            if (!self->m_preparedPlayback) self->m_preparedPlayback = PreparePlayback();
            return;
        }
        if (event != WEBKIT_LOAD_COMMITTED) return;
        self->m_state->committed = true;
        self->m_loadCommitted = true;
        // The page itself, not a frame, went to an address that was asked
        // about as a frame's: asked again as the page's and refused, the view
        // goes back to the page it left.
        const char* uri = webkit_web_view_get_uri(view);
        if (IsBlankPage(uri) && !self->BeforeNavigate2(uri)) {
            if (webkit_web_view_can_go_back(view)) webkit_web_view_go_back(view);
            else webkit_web_view_stop_loading(view);
        }
    }

    // The pointer rests on a link: a visitor is about to choose, so the
    // film's process starts now (ready by the click) and the player too, if
    // the page has not loaded yet. Which links are videos is the program's to
    // say, and no video is asked for before the click (the portal's server
    // may count requests).
    static void OnMouseTargetChanged(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer data) {
        if (!webkit_hit_test_result_context_is_link(hit)) return;
        auto* self = static_cast<BrowserPeer*>(data);
        if (!self->m_preparedPlayback) self->m_preparedPlayback = PreparePlayback();
        PrepareMediaProcess();
    }

    // A load that failed is told to the program, unless the failure is the
    // program's own refusal or an interruption. Cancelled, the engine's error
    // page is not shown; the program's page, if it asked for one, is.
    static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer data) {
        auto* self = static_cast<BrowserPeer*>(data);
        self->StopLoadClock();
        self->m_loadFailed = true;
        if (self->m_loadIsAlternate || self->m_loadReported || IsOwnInterruption(error)) return FALSE;
        switch (self->ReportFailure(uri, StatusOf(error))) {
        case Answer::Gone:
            return TRUE;
        case Answer::EnginePage:
            // The engine shows its error page as an alternate page of its own.
            self->m_state->alternatePending = true;
            return FALSE;
        case Answer::Cancelled:
            self->ShowRequestedPage();
            return TRUE;
        }
        return FALSE;
    }

    WebKitWebView* m_view = nullptr;  // owned by the peer's widget
    int m_memoryLimitMb = 0;
    std::shared_ptr<ViewState> m_state;
    std::shared_ptr<BrowserDispatch> m_dispatch;
    std::shared_ptr<void> m_preparedPlayback;
    std::string m_approved;
    guint m_holdClock = 0;          // the program's navigation not yet let through
    bool m_endingHeldPage = false;  // the process is ended for holding it
    bool m_processAnswered = false; // the view's page process has started and answered
    // The page's load under way.
    guint m_loadClock = 0;          // the time-out's source, 0 when none runs
    bool m_loadIsAlternate = false; // one of the program's (or the engine's) own pages
    bool m_loadFailed = false;      // load-failed came for it
    bool m_loadReported = false;    // its end has been told already
    bool m_loadCommitted = false;   // its page has been shown
};

}  // namespace

std::unique_ptr<GtkPeer> CreateBrowserPeer(CWnd& wnd) { return std::make_unique<BrowserPeer>(wnd); }

}  // namespace nilo::gtk
