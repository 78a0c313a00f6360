// The WebKitGTK browser control between visitors and against pages that
// misbehave: what ForgetVisitor leaves of the last visitor (nothing), script
// dialogs that do not end, and a page process that is ended, stops
// answering or grows past its ceiling.
#include "tests/gtk/browser_fixture.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace nilo::gtk {
namespace {

// The newest process named WebKitWebProcess below this test, or 0. The
// engine starts it under bubblewrap when its sandbox is on, so it is a
// grandchild or further down, not a child.
int NewestPageProcess() {
    struct Process {
        int parent = 0;
        unsigned long long started = 0;
        bool page = false;
    };
    std::map<int, Process> processes;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream file(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // "pid (comm) state ppid ...", comm may hold anything but ends at the last ')'.
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        Process p;
        std::string field;
        rest >> field >> p.parent;
        for (int i = 5; i < 22 && rest >> field; ++i) {}  // up to starttime, field 22
        rest >> p.started;
        p.page = stat.substr(open + 1, close - open - 1) == "WebKitWebProces";
        processes[std::stoi(name)] = p;
    }
    auto below = [&](int pid) {
        for (int depth = 0; pid > 1 && depth < 64; ++depth) {
            auto it = processes.find(pid);
            if (it == processes.end()) return false;
            pid = it->second.parent;
            if (pid == getpid()) return true;
        }
        return false;
    };
    int newest = 0;
    for (const auto& [pid, p] : processes)
        if (p.page && below(pid) && (!newest || p.started >= processes.at(newest).started)) newest = pid;
    return newest;
}

class BrowserSessionTest : public BrowserControlTest {
protected:
    HRESULT ForgetVisitor() {
        const HRESULT hr = InvokeDispatch(m_control.get(), DISPID_FORGETVISITOR, DISPATCH_METHOD, VT_EMPTY, nullptr);
        CountLoads();
        return hr;
    }
    HRESULT SetMemoryLimit(int32_t mebibytes) {
        const HRESULT hr = InvokeDispatch(m_control.get(), DISPID_PAGEMEMORYLIMIT, DISPATCH_PROPERTYPUT, VT_EMPTY,
                                          nullptr, {Variant::I4(mebibytes)});
        CountLoads();
        return hr;
    }

    // The title the page sets when its script is done.
    std::string WaitForTitle(const std::function<bool(const std::string&)>& done, unsigned timeoutMs = kLoadTimeoutMs) {
        std::string title;
        WaitUntil(
            [&] {
                const char* t = webkit_web_view_get_title(View());
                title = t ? t : "";
                return done(title);
            },
            timeoutMs);
        return title;
    }
    std::string Probe() {
        Load("/probe");
        return WaitForTitle([](const std::string& t) { return t.rfind("{", 0) == 0; });
    }
};

TEST_F(BrowserSessionTest, ANewVisitorFindsNothingOfTheLastOne) {
    Load("/store");
    ASSERT_EQ(WaitForTitle([](const std::string& t) { return t == "stored"; }), "stored");
    // The same visitor finds what was stored: the probe sees each kind.
    const std::string same = Probe();
    EXPECT_NE(same.find("\"cookie\":\"visitor=kim\""), std::string::npos) << same;
    EXPECT_NE(same.find("\"local\":\"kim\""), std::string::npos) << same;
    EXPECT_NE(same.find("\"indexedDB\":true"), std::string::npos) << same;
    EXPECT_NE(same.find("\"history\":2"), std::string::npos) << same;
    EXPECT_NE(same.find("\"cache\":true"), std::string::npos) << same;
    EXPECT_NE(same.find("\"workers\":1"), std::string::npos) << same;
    std::shared_ptr<IDispatch> oldDocument = Document();
    ASSERT_TRUE(oldDocument);

    ASSERT_EQ(ForgetVisitor(), S_OK);
    EXPECT_EQ(std::string(webkit_web_view_get_uri(View()) ? webkit_web_view_get_uri(View()) : ""), "")
        << "a blank view until the next page";
    const size_t requestsBefore = m_server.Heads().size();
    EXPECT_EQ(Probe(), "{\"cookie\":\"\",\"local\":null,\"session\":null,\"history\":1,\"indexedDB\":false,"
                       "\"cache\":false,\"workers\":0}");
    const std::vector<std::string> heads = m_server.Heads();
    for (size_t i = requestsBefore; i < heads.size(); ++i) {
        std::string lower = heads[i];
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(lower.find("\ncookie:"), std::string::npos) << "no cookie sent: " << heads[i];
    }
    EXPECT_FALSE(webkit_web_view_can_go_back(View())) << "no earlier page to go back to";

    // The last visitor's document answers nothing any more.
    std::shared_ptr<IUnknown> html;
    ASSERT_EQ(oldDocument->QueryInterface(IID_IHTMLDocument2, &html), S_OK);
    std::shared_ptr<IDispatch> script;
    EXPECT_NE(std::dynamic_pointer_cast<IHTMLDocument2>(html)->get_Script(&script), S_OK);
}

TEST_F(BrowserSessionTest, ForgettingTheVisitorEmptiesTheClipboards) {
    for (GdkAtom selection : {GDK_SELECTION_CLIPBOARD, GDK_SELECTION_PRIMARY})
        gtk_clipboard_set_text(gtk_clipboard_get(selection), "password of the last visitor", -1);
    ASSERT_EQ(ForgetVisitor(), S_OK);
    for (GdkAtom selection : {GDK_SELECTION_CLIPBOARD, GDK_SELECTION_PRIMARY}) {
        GText text(gtk_clipboard_wait_for_text(gtk_clipboard_get(selection)));
        EXPECT_TRUE(!text || !*text.get()) << text.get();
    }
}

TEST_F(BrowserSessionTest, APageGetsAFewDialogsInARowAndNoMore) {
    std::vector<std::string> shown;
    // Stands for the visitor answering each dialog shown: OK, or yes.
    g_signal_connect(View(), "script-dialog", G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
                         static_cast<std::vector<std::string>*>(data)->push_back(
                             webkit_script_dialog_get_message(dialog));
                         if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
                             webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
                         return TRUE;
                     }),
                     &shown);
    Load("/alerts");
    EXPECT_EQ(WaitForTitle([](const std::string& t) { return t.rfind("confirmed", 0) == 0; }), "confirmed 0")
        << "the confirms came in the same row and were answered no";
    EXPECT_EQ(shown, (std::vector<std::string>{"alert 0", "alert 1", "alert 2"}));
}

TEST_F(BrowserSessionTest, APageThatHoldsTheProgramsNavigationLosesItsProcess) {
    // The visitor never answers the page's alert: it stays open, and the
    // page's process waits on it.
    std::vector<WebKitScriptDialog*> held;
    g_signal_connect(View(), "script-dialog", G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
                         static_cast<std::vector<WebKitScriptDialog*>*>(data)->push_back(webkit_script_dialog_ref(dialog));
                         return TRUE;
                     }),
                     &held);
    Load("/page");
    Eval("setTimeout(function () { alert('wait for me'); }, 0); 'armed'");
    ASSERT_TRUE(WaitUntil([&] { return !held.empty(); }, kLoadTimeoutMs));
    ASSERT_EQ(Navigate(m_server.Url("/opened")), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return !m_host.processesGone.empty(); }, kLoadTimeoutMs));
    EXPECT_EQ(m_host.processesGone[0].reason, PAGE_PROCESS_HELD_NAVIGATION);
    Load("/opened");
    EXPECT_EQ(Eval("document.body.textContent"), "opened");
    for (WebKitScriptDialog* dialog : held) webkit_script_dialog_unref(dialog);
}

TEST_F(BrowserSessionTest, APageProcessSlowToStartIsWaitedFor) {
    // Its start takes twice the time a running page has to let a navigation
    // through; ending it would only start another as slow.
    webkit_web_context_set_web_extensions_directory(webkit_web_view_get_context(View()), NILO_SLOW_PAGE_START_FOLDER);
    Load("/page");
    EXPECT_TRUE(m_host.processesGone.empty()) << "the starting process was ended";
    // Started, it answers as any page must.
    Load("/opened");
    EXPECT_EQ(Eval("document.body.textContent"), "opened");
    EXPECT_TRUE(m_host.processesGone.empty());
}

TEST_F(BrowserSessionTest, NoPageTakesTheScreen) {
    Load("/page");
    EXPECT_EQ(Eval("String(!!(document.fullscreenEnabled || document.webkitFullscreenEnabled))"), "false");
}

TEST_F(BrowserSessionTest, AnEndedPageProcessIsToldAndTheNextNavigationHasANewOne) {
    Load("/page");
    ASSERT_EQ(InvokeDispatch(m_control.get(), DISPID_ENDPAGEPROCESS, DISPATCH_METHOD, VT_EMPTY, nullptr), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return !m_host.processesGone.empty(); }, kLoadTimeoutMs));
    EXPECT_EQ(m_host.processesGone[0].url, U16(m_server.Url("/page")));
    EXPECT_EQ(m_host.processesGone[0].reason, PAGE_PROCESS_ENDED);
    Load("/opened");
    EXPECT_EQ(Eval("document.body.textContent"), "opened");
    EXPECT_EQ(m_host.processesGone.size(), 1u);
}

TEST_F(BrowserSessionTest, AKilledPageProcessIsToldAsACrash) {
    Load("/page");
    const int pid = NewestPageProcess();
    ASSERT_GT(pid, 0) << "no page process below the test";
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    ASSERT_TRUE(WaitUntil([&] { return !m_host.processesGone.empty(); }, kLoadTimeoutMs));
    EXPECT_EQ(m_host.processesGone[0].reason, PAGE_PROCESS_CRASHED);
    EXPECT_TRUE(m_host.failures.empty()) << "a dead page is no failed load";
    Load("/opened");
    EXPECT_EQ(Eval("document.body.textContent"), "opened");
}

TEST_F(BrowserSessionTest, APageOverItsMemoryCeilingIsEndedByTheEngine) {
    ASSERT_EQ(SetMemoryLimit(400), S_OK);
    Load("/page");
    // 40 MB more every tenth of a second, each byte written so it is really taken.
    Eval("window.hoard = []; setInterval(function () { var a = new Uint8Array(40 << 20); a.fill(7);"
         " window.hoard.push(a); }, 100); 'started'");
    ASSERT_TRUE(WaitUntil([&] { return !m_host.processesGone.empty(); }, 60000));
    EXPECT_EQ(m_host.processesGone[0].reason, PAGE_PROCESS_OVER_MEMORY_LIMIT);
}

TEST_F(BrowserSessionTest, APageThatSpinsIsToldAsNotAnswering) {
    Load("/page");
    // The script never returns; the next navigation is what the page does not
    // answer. It tells the server as it enters the loop, so that a failure
    // says whether the page spun at all or the engine did not tell of it.
    webkit_web_view_evaluate_javascript(View(),
                                        "var r = new XMLHttpRequest(); r.open('GET', '/spinning', false); r.send();"
                                        " for (;;) {}",
                                        -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return m_server.Saw("/spinning"); }, kLoadTimeoutMs)) << "the page never spun";
    // Asked of the engine itself: the control's own Navigate would also start
    // its hold clock, which ends a held page after as long as the engine
    // takes to call it silent, and the two would race.
    webkit_web_view_load_uri(View(), m_server.Url("/opened").c_str());
    ASSERT_TRUE(WaitUntil([&] { return !m_host.responsiveness.empty(); }, kLoadTimeoutMs));
    EXPECT_FALSE(m_host.responsiveness[0]);
    ASSERT_EQ(InvokeDispatch(m_control.get(), DISPID_ENDPAGEPROCESS, DISPATCH_METHOD, VT_EMPTY, nullptr), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return !m_host.processesGone.empty(); }, kLoadTimeoutMs));
    Load("/opened");
    EXPECT_EQ(Eval("document.body.textContent"), "opened");
}

}  // namespace
}  // namespace nilo::gtk
