// The kiosk window's chrome and lock-down: the two bitmap buttons, the key
// filter and the two ways to end, the system menu and About box, the hand
// cursor, painting and the drag icon.
#include "app/MORAVEL_PLAYER.h"
#include "kiosk_fixture.h"

#include <string>

namespace nilo::test {
namespace {

// Compared with whole log entries, so the dashes and spaces must match the logged text exactly.
const std::string kEndLine = "------------------------------ END by Key ------------------------------------";

// Adds a restart helper to the common fixture, so that one test can loop over several
// configurations and start a new kiosk for each.
class ChromeTest : public KioskTest {
protected:
    // A fresh machine with this config.ini and screen, and the kiosk started.
    void StartWith(const std::string& config, int width = 1920, int height = 1080) {
        // The order matters: the old kiosk is destroyed before the seat is reset, and the screen
        // size and config.ini are in place before the new one starts, since start-up sizes the
        // window and applies the settings.
        kiosk.reset();
        ResetSeat();
        headless::SetScreenSize(width, height);
        // An END line left by an earlier round would make LogHasEndLine() true for a later case
        // that must not write one. Removing a file that does not exist is no error.
        fs::remove(File("VOD.log"));
        // Callers pass only the key lines, each with its own line break, because the section
        // header is added here.
        WriteConfig("[CONFIG]\n" + config);
        StartKiosk();
    }

    // Posts the message and runs the queue instead of sending it. In MFC only queued messages pass
    // through PreTranslateMessage, so a key given to SendMessage would miss the key filter.
    void Deliver(CWnd* target, UINT message, WPARAM wParam, LPARAM lParam = 0) {
        headless::Post(target, message, wParam, lParam);
        headless::Pump();
    }

    // The kiosk as start-up left it: shown, not minimized, not ending.
    void ExpectKioskUntouched() {
        EXPECT_NE(kiosk->GetSafeHwnd(), nullptr);
        EXPECT_TRUE(kiosk->IsWindowVisible());
        EXPECT_FALSE(kiosk->IsIconic());
        EXPECT_FALSE(QuitRequested());
    }

    // Looks at every entry, so the END line is found even if something was logged after it; tests
    // that need it to be last check back() as well.
    bool LogHasEndLine() {
        for (const auto& text : LogTexts(Log()))
            if (text == kEndLine) return true;
        return false;
    }
};

// The right and bottom edges of a RECT lie one past the last pixel, which is why the expected
// values below are one larger than the last column or row covered.
RECT Rect(const CWnd& wnd) {
    RECT r;
    wnd.GetWindowRect(&r);
    return r;
}

// ---- buttons ----------------------------------------------------------------

struct Screen {
    int width, height;
};

// ChromeTest already brings in the test base class, so only the parameter interface is added;
// TestWithParam would bring in a second one.
class ButtonGeometryTest : public ChromeTest, public ::testing::WithParamInterface<Screen> {};

TEST_P(ButtonGeometryTest, ButtonsSitInTheTopRightCornerAboveTheBrowser) {
    const int w = GetParam().width, h = GetParam().height;
    StartWith("show_minimize=1\nshow_close=1\n", w, h);

    EXPECT_EQ(Rect(*kiosk), (RECT{0, 0, w, h}));
    // The browser covers the whole kiosk, so the buttons can be seen only if they lie above it in
    // the z-order, as checked below.
    EXPECT_EQ(Rect(Portal()), (RECT{0, 0, w, h}));
    // Minimize covers x W-59..W-44, close W-33..W-18, both y 6..21.
    EXPECT_EQ(Rect(kiosk->m_btnMinimize), (RECT{w - 59, 6, w - 43, 22}));
    // With W = 1920 the close button spans 1887 to 1903, so its last column is 1902, or W-18. The
    // minimize button ends at 1877, leaving a gap of 10 pixels.
    EXPECT_EQ(Rect(kiosk->m_btnClose), (RECT{w - 33, 6, w - 17, 22}));
    EXPECT_LT(kiosk->m_btnMinimize.ZOrderIndex(), Portal().ZOrderIndex());
    EXPECT_LT(kiosk->m_btnClose.ZOrderIndex(), Portal().ZOrderIndex());

    // A click arrives as a WM_COMMAND with the button's ID, so minimizing is IDCANCEL and closing
    // is IDOK. The tests further down post these IDs in place of real clicks.
    EXPECT_EQ(kiosk->m_btnMinimize.GetDlgCtrlID(), UINT(IDCANCEL));
    EXPECT_EQ(kiosk->m_btnClose.GetDlgCtrlID(), UINT(IDOK));
    // Only state 1 has a picture of its own; the other three share one.
    const HBITMAP minimize[4] = {141, 142, 141, 141}, close[4] = {136, 137, 136, 136};
    for (int state = 0; state < 4; ++state) {
        SCOPED_TRACE("bitmap state " + std::to_string(state));
        EXPECT_EQ(kiosk->m_btnMinimize.Bitmap(state), minimize[state]);
        EXPECT_EQ(kiosk->m_btnClose.Bitmap(state), close[state]);
    }
}

// Two widths and heights show that the buttons keep their distance from the right edge and do not
// sit at fixed coordinates.
INSTANTIATE_TEST_SUITE_P(Screens, ButtonGeometryTest, ::testing::Values(Screen{1920, 1080}, Screen{1280, 1024}),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                             // The name becomes part of the test's name, where only letters,
                             // digits and underscores are allowed, hence the plain "x" between the
                             // numbers.
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

TEST_F(ChromeTest, ButtonsShowAsConfigured) {
    struct Case {
        int showMinimize, showClose;
    };
    // The last case shows that any nonzero value counts as on, not just 1.
    const Case cases[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("show_minimize=" + std::to_string(c.showMinimize) + " show_close=" + std::to_string(c.showClose));
        StartWith("show_minimize=" + std::to_string(c.showMinimize) + "\nshow_close=" + std::to_string(c.showClose) +
                  "\n");
        EXPECT_EQ(bool(kiosk->m_btnMinimize.IsWindowVisible()), c.showMinimize != 0);
        EXPECT_EQ(bool(kiosk->m_btnClose.IsWindowVisible()), c.showClose != 0);
        // The position is checked for hidden buttons too: the settings change visibility, not
        // layout.
        EXPECT_EQ(Rect(kiosk->m_btnMinimize), (RECT{1920 - 59, 6, 1920 - 43, 22}));
        EXPECT_EQ(Rect(kiosk->m_btnClose), (RECT{1920 - 33, 6, 1920 - 17, 22}));
    }
}

// Calls StartKiosk() directly and writes no config.ini, so the built-in defaults decide.
TEST_F(ChromeTest, ButtonsAreHiddenWithoutConfiguration) {
    StartKiosk();
    EXPECT_FALSE(kiosk->m_btnMinimize.IsWindowVisible());
    EXPECT_FALSE(kiosk->m_btnClose.IsWindowVisible());
}

// ---- keys and ending --------------------------------------------------------

TEST_F(ChromeTest, EnterEscapeAndAltF4AreSwallowedOnTheKioskAndTheBrowser) {
    struct Key {
        const char* name;
        UINT message;
        WPARAM vk;
        LPARAM lParam;
    };
    // In the Alt+F4 entry, bit 29 of lParam says that Alt is held down, as Windows sets it for
    // WM_SYSKEYDOWN.
    const Key keys[] = {
        {"Enter", WM_KEYDOWN, VK_RETURN, 0},
        {"Escape", WM_KEYDOWN, VK_ESCAPE, 0},
        {"Alt+F4", WM_SYSKEYDOWN, VK_F4, 0x20000000},
    };
    // Everything that could end or minimize the kiosk is switched on, so the keys are seen to be
    // blocked by the filter and not by a setting.
    StartWith("show_minimize=1\nshow_close=1\nenable_closekey=1\n");
    // A key message goes to the window with the focus, which may be the browser, so the filter has
    // to catch it there as well.
    CWnd* targets[] = {kiosk.get(), &Portal()};
    for (CWnd* target : targets) {
        for (const auto& key : keys) {
            SCOPED_TRACE(std::string(key.name) + (target == kiosk.get() ? " on the kiosk" : " on the browser"));
            MSG msg{target, key.message, key.vk, key.lParam};
            // TRUE means the message was used up and is not dispatched. A dialog would otherwise
            // turn Enter into IDOK and Escape into IDCANCEL, the commands of the close and
            // minimize buttons.
            EXPECT_TRUE(kiosk->PreTranslateMessage(&msg));
            // The same key then takes the real route through the queue, to show that swallowing it
            // has no side effect either.
            Deliver(target, key.message, key.vk, key.lParam);
            ExpectKioskUntouched();
        }
    }
}

// The system's input method keeps its keys: the Hangul and Hanja keys, and
// every key it takes while composing (which arrives as VK_PROCESSKEY, Enter
// included), go on to the page.
TEST_F(ChromeTest, TheInputMethodsKeysGoOnToThePage) {
    constexpr WPARAM kHangul = 0x15, kHanja = 0x19, kProcessKey = 0xE5;
    StartWith("show_minimize=1\nshow_close=1\nenable_closekey=1\n");
    // Space and G stand for ordinary typing, which has to pass just like the input method's keys.
    for (WPARAM vk : {kHangul, kHanja, kProcessKey, WPARAM(VK_SPACE), WPARAM('G')}) {
        SCOPED_TRACE("virtual key " + std::to_string(vk));
        MSG msg{&Portal(), WM_KEYDOWN, vk, 0};
        // FALSE lets the message go on to normal dispatch.
        EXPECT_FALSE(kiosk->PreTranslateMessage(&msg));
    }
}

TEST_F(ChromeTest, F9EndsTheProgramOnlyWhenTheCloseKeyIsEnabled) {
    struct Case {
        int enableCloseKey;
        bool onBrowser;
    };
    const Case cases[] = {{1, false}, {1, true}, {0, false}, {0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("enable_closekey=" + std::to_string(c.enableCloseKey) + (c.onBrowser ? " on the browser" : " on the kiosk"));
        // Logging is on in every case, otherwise a missing END line would prove nothing.
        StartWith("enable_log=1\nenable_closekey=" + std::to_string(c.enableCloseKey) + "\n");
        // The cast gives both branches of the conditional the common type CWnd*.
        Deliver(c.onBrowser ? static_cast<CWnd*>(&Portal()) : kiosk.get(), WM_KEYDOWN, VK_F9);
        EXPECT_EQ(QuitRequested(), c.enableCloseKey != 0);
        EXPECT_EQ(LogHasEndLine(), c.enableCloseKey != 0);
        if (c.enableCloseKey) {
            // The END line must also be the last entry, so nothing may be logged after it on this
            // path.
            EXPECT_EQ(LogTexts(Log()).back(), kEndLine);
        }
    }
}

// A modal box disables the window that owns it, so this is the state of the kiosk behind one. The
// key goes to the browser, yet the disabled kiosk must not act on it.
TEST_F(ChromeTest, DisabledKioskTakesNoKeys) {
    StartWith("enable_log=1\nenable_closekey=1\n");
    kiosk->EnableWindow(FALSE);
    Deliver(&Portal(), WM_KEYDOWN, VK_F9);
    EXPECT_FALSE(QuitRequested());
    EXPECT_FALSE(LogHasEndLine());
    // Repeating the same key after enabling shows that the disabled state alone held it back.
    kiosk->EnableWindow(TRUE);
    Deliver(&Portal(), WM_KEYDOWN, VK_F9);
    EXPECT_TRUE(QuitRequested());
}

TEST_F(ChromeTest, F9EndsTheModalKioskWithTheEndLine) {
    WriteConfig("[CONFIG]\nenable_log=1\nenable_closekey=1\n");
    // Built by hand and not through StartKiosk(), because DoModal() creates the window and runs
    // the message loop itself.
    kiosk = std::make_unique<CMORAVEL_PLAYERDlg>();
    int idle = 0;
    headless::SetIdleHandler([&] {
        // The first idle call posts the key and keeps the loop running. A second call would return
        // false, which stops the loop and keeps a failing test from hanging.
        if (idle++ > 0) return false;
        headless::Post(kiosk.get(), WM_KEYDOWN, VK_F9);
        return true;
    });
    EXPECT_EQ(kiosk->DoModal(), -1) << "ended by the quit message";
    // A count of 1 means that F9 ended the loop before it became idle again; had the key done
    // nothing, the count would be 2.
    EXPECT_EQ(idle, 1);
    EXPECT_EQ(LogTexts(Log()).back(), kEndLine);
}

TEST_F(ChromeTest, CloseButtonEndsTheModalKioskWithoutAnEndLine) {
    WriteConfig("[CONFIG]\nenable_log=1\nenable_closekey=1\nshow_close=1\n");
    kiosk = std::make_unique<CMORAVEL_PLAYERDlg>();
    int idle = 0;
    headless::SetIdleHandler([&] {
        if (idle++ > 0) return false;
        // The command that a click on the close button sends.
        headless::Post(kiosk.get(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return true;
    });
    // Unlike F9, which ends the loop with a quit message and gives -1, the button ends the dialog
    // with its own result and leaves no quit request behind.
    EXPECT_EQ(kiosk->DoModal(), IDOK);
    EXPECT_EQ(idle, 1);
    EXPECT_FALSE(QuitRequested());
    const auto texts = LogTexts(Log());
    ASSERT_FALSE(texts.empty());
    // The START entry proves that logging worked, so the missing END line below means something.
    EXPECT_EQ(texts.front(), "------------------------------ START ------------------------------------");
    EXPECT_FALSE(LogHasEndLine());
}

TEST_F(ChromeTest, CloseRequestsOnlyMinimize) {
    struct Case {
        const char* request;
        UINT message;
        WPARAM wParam;
    };
    // Three routes that would normally close or cancel a dialog; here all of them have to end in a
    // minimized window.
    const Case cases[] = {
        {"system menu Close", WM_SYSCOMMAND, SC_CLOSE},
        {"close request", WM_CLOSE, 0},
        {"minimize button", WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        StartWith("show_minimize=1\nshow_close=1\nenable_closekey=1\n");
        int idle = 0;
        // A modal box would run its own loop and call this when idle. Counting the calls reveals
        // such a box, and returning false ends it.
        headless::SetIdleHandler([&] {
            ++idle;
            return false;
        });
        Deliver(kiosk.get(), c.message, c.wParam);
        EXPECT_NE(kiosk->GetSafeHwnd(), nullptr) << "not destroyed";
        EXPECT_TRUE(kiosk->IsIconic());
        EXPECT_TRUE(kiosk->IsWindowVisible());
        EXPECT_FALSE(QuitRequested());
        EXPECT_EQ(idle, 0) << "no About box";
    }
}

// ---- system menu and About box ------------------------------------------------

TEST_F(ChromeTest, SystemMenuEndsWithSeparatorAndAbout) {
    StartKiosk();
    // FALSE returns the window's own copy of the menu, with the added items; TRUE would restore
    // the standard menu and drop them.
    CMenu* menu = kiosk->GetSystemMenu(FALSE);
    ASSERT_NE(menu, nullptr);
    const auto& items = menu->Items();
    // Stops the test here on a short menu, since size() - 2 is unsigned and would wrap to a huge
    // index.
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items[items.size() - 2].flags & MF_SEPARATOR, MF_SEPARATOR);
    EXPECT_EQ(items.back().flags & MF_SEPARATOR, 0u);
    EXPECT_EQ(items.back().id, 0x10u);
    EXPECT_EQ(items.back().text, u"&About MORAVEL_PLAYER...");
}

TEST_F(ChromeTest, AboutBoxOpensModallyAndLeavesTheKioskAsItWas) {
    // Windows uses the low four bits of a system command itself, so they have to be masked off
    // before comparing: 0x13 and 0x1F both become 0x10, the About item.
    for (WPARAM command : {WPARAM(0x10), WPARAM(0x13), WPARAM(0x1F)}) {
        SCOPED_TRACE("system command " + std::to_string(command));
        StartWith("show_minimize=1\nshow_close=1\n");
        const std::u16string title = kiosk->GetWindowText();
        const RECT rect = Rect(*kiosk);
        const size_t children = kiosk->Children().size();
        int idle = 0;
        // Starts as true so that the check below fails if the handler never runs.
        bool kioskTookInput = true;
        // MFC gives a modal dialog without a parent the application's main window as owner, and it
        // is the owner that gets disabled.
        theApp.m_pMainWnd = kiosk.get();
        headless::SetIdleHandler([&] {
            ++idle;
            // While the About box is up the kiosk behind it takes no keys.
            kioskTookInput = kiosk->IsWindowEnabled();
            return false;
        });  // ends the About box

        Deliver(kiosk.get(), WM_SYSCOMMAND, command);
        // Cleared before the next round destroys this kiosk, so the application keeps no dangling
        // pointer.
        theApp.m_pMainWnd = nullptr;
        EXPECT_EQ(idle, 1) << "one modal loop ran";
        EXPECT_FALSE(kioskTookInput);
        EXPECT_TRUE(kiosk->IsWindowEnabled());
        ExpectKioskUntouched();
        EXPECT_EQ(kiosk->GetWindowText(), title);
        EXPECT_EQ(Rect(*kiosk), rect);
        // An unchanged count shows that the box left no child window behind in the kiosk.
        EXPECT_EQ(kiosk->Children().size(), children);
        EXPECT_TRUE(kiosk->m_btnClose.IsWindowVisible());
        EXPECT_TRUE(Portal().IsWindowVisible());
    }
}

// ---- cursor, painting, drag icon ----------------------------------------------

TEST_F(ChromeTest, HandCursorOverTheButtonsOnly) {
    StartWith("show_minimize=1\nshow_close=1\n");
    struct Case {
        const char* over;
        CWnd* wnd;
        bool hand;
    };
    const Case cases[] = {
        {"close button", &kiosk->m_btnClose, true},
        {"minimize button", &kiosk->m_btnMinimize, true},
        {"browser", &Portal(), false},
        {"kiosk window", kiosk.get(), false},
        {"no window", nullptr, false},
    };
    // The low word is the hit-test code, 1 for the client area, and the high word is the mouse
    // message that caused the request.
    const LPARAM hitClientOnMouseMove = LPARAM(MAKEWPARAM(1, WORD(WM_MOUSEMOVE)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.over);
        // Starts each case from the arrow, so a hand left by the case before cannot count as a
        // result.
        SetCursor(IDC_ARROW);
        LRESULT handled = kiosk->SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(c.wnd), hitClientOnMouseMove);
        // A nonzero answer stops further cursor handling; without it the default processing could
        // replace the hand.
        EXPECT_EQ(handled != 0, c.hand);
        EXPECT_EQ(headless::CurrentCursor(), c.hand ? IDC_HAND : IDC_ARROW);
    }
}

TEST_F(ChromeTest, PaintFillsBlackOrDrawsTheIconCentredWhenMinimized) {
    struct Case {
        int width, height;
        int iconX, iconY;  // (w - 32 + 1) / 2, (h - 32 + 1) / 2
    };
    // The odd size shows the rounding: (1281 - 32 + 1) / 2 is 625, while without the + 1 it would
    // be 624. For the even widths both forms give the same number.
    const Case cases[] = {{1920, 1080, 944, 524}, {1281, 1025, 625, 497}, {1280, 1024, 624, 496}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        StartWith("", c.width, c.height);

        kiosk->SendMessage(WM_PAINT);
        auto ops = headless::PaintOps(*kiosk);
        ASSERT_EQ(ops.size(), 1u);
        EXPECT_EQ(ops[0].kind, headless::PaintOp::Fill);
        EXPECT_EQ(ops[0].rect, (RECT{0, 0, c.width, c.height}));
        EXPECT_EQ(ops[0].color, RGB(0, 0, 0));

        Deliver(kiosk.get(), WM_SYSCOMMAND, SC_MINIMIZE);
        ASSERT_TRUE(kiosk->IsIconic());
        RECT client;
        kiosk->GetClientRect(&client);
        // The minimized window still reports the full client area here, so the icon is centred on
        // the whole screen size.
        ASSERT_EQ(client, (RECT{0, 0, c.width, c.height}));
        kiosk->SendMessage(WM_PAINT);
        ops = headless::PaintOps(*kiosk);
        ASSERT_EQ(ops.size(), 1u);
        EXPECT_EQ(ops[0].kind, headless::PaintOp::Icon);
        EXPECT_EQ(ops[0].x, c.iconX);
        EXPECT_EQ(ops[0].y, c.iconY);
        EXPECT_EQ(ops[0].icon, kiosk->m_hIcon);
    }
}

TEST_F(ChromeTest, DragIconIsTheApplicationIcon) {
    StartKiosk();
    // Checked first, because the comparisons below would also hold if every handle were zero.
    ASSERT_NE(kiosk->m_hIcon, 0u);
    EXPECT_EQ(kiosk->m_hIcon, LoadIcon(IDR_MAINFRAME));
    EXPECT_EQ(kiosk->SendMessage(WM_QUERYDRAGICON), LRESULT(kiosk->m_hIcon));
    // TRUE asks for the large icon and FALSE for the small one; both are the same handle.
    EXPECT_EQ(kiosk->GetIcon(TRUE), kiosk->m_hIcon);
    EXPECT_EQ(kiosk->GetIcon(FALSE), kiosk->m_hIcon);
}

}  // namespace
}  // namespace nilo::test
