// The headless window system: windows without pixels, a virtual clock for the
// timers, and a modal loop that runs the posted messages and then the test's
// idle handler.
#include "platform/backend.h"
#include "platform/headless/state.h"

#include <algorithm>

namespace nilo {


namespace headless {

// Holds the machine's one State and runs windows, timers and modal loops on it without a screen.
// Advance steps the clock from one due timer to the next, delivering WM_TIMER and emptying the
// queue each time; SetTimer and KillTimer change the list it works from. RunLoop does not move the
// clock itself, so during a modal loop timers fire only if a handler calls Advance. Painting,
// message boxes and start-up calls are recorded for the test to read.
State& TheState() {
    static State state;
    return state;
}

namespace {

class RecordingSurface : public PaintSurface {
public:
    explicit RecordingSurface(std::vector<PaintOp>& ops) : m_ops(ops) {}
    void FillSolidRect(const RECT& rect, COLORREF color) override {
        m_ops.push_back(PaintOp{PaintOp::Fill, rect, color, 0, 0, 0});
    }
    void DrawIcon(int x, int y, HICON icon) override {
        m_ops.push_back(PaintOp{PaintOp::Icon, RECT{}, 0, x, y, icon});
    }

private:
    // Refers to the window's entry in paintOps. Adding other windows does not move it, but the
    // peer's destructor erases it, so a surface must not outlive the peer.
    std::vector<PaintOp>& m_ops;
};

class HeadlessPeer : public WindowPeer {
public:
    using WindowPeer::WindowPeer;
    // The entry is keyed by the window's address, so a later window at the same address would
    // otherwise show old paint operations.
    ~HeadlessPeer() override { TheState().paintOps.erase(&Window()); }
    RECT ClientRect() const override {
        RECT r;
        Window().GetWindowRect(&r);
        // WS_CAPTION is made of two style bits, so the whole mask is compared; a window with only
        // a border has no caption. With a caption of 23, a 300 x 200 window has a 300 x 177 client
        // area.
        int caption = (Window().GetStyle() & WS_CAPTION) == WS_CAPTION ? TheState().captionHeight : 0;
        return RECT{0, 0, r.Width(), std::max(0, r.Height() - caption)};
    }
    std::unique_ptr<PaintSurface> BeginPaint() override {
        auto& ops = TheState().paintOps[&Window()];
        // Each paint starts afresh, so PaintOps shows the latest one only.
        ops.clear();
        return std::make_unique<RecordingSurface>(ops);
    }
};

}  // namespace

void Reset() {
    State& s = TheState();
    // Assigned in place, so references to the State stay good. The message queue lives outside it
    // and is emptied separately.
    s = State();
    ResetMessageQueue();
}

void Post(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_MOUSEWHEEL:
    case WM_LBUTTONDOWN:
        // Input counts from the moment of posting, not of delivery, and also when wnd is null.
        Input();
        break;
    }
    if (wnd) wnd->PostMessage(message, wParam, lParam);
}

void Input() { TheState().lastInput = TheState().now; }

size_t Pump() {
    // Messages posted by handlers meanwhile are delivered and counted too, so a handler that keeps
    // posting would keep this from returning.
    size_t n = 0;
    while (PumpMessage()) ++n;
    return n;
}

void Advance(uint64_t milliseconds) {
    State& s = TheState();
    const uint64_t end = s.now + milliseconds;
    for (;;) {
        // Searched anew each round, because a handler may have added or removed timers. Timers due
        // together fire in arming order.
        auto next = std::min_element(s.timers.begin(), s.timers.end(), [](const Timer& a, const Timer& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (next == s.timers.end() || next->due > end) break;
        s.now = next->due;
        Timer fired = *next;
        // Moved on before delivery, so a handler that kills or resets this timer has the last
        // word; next may be invalid afterwards. A 100 ms timer set at 0 fires at 100 and 200
        // during Advance(250) and is next due at 300.
        next->due += std::max<UINT>(fired.period, 1);
        DeliverMessage(MSG{fired.wnd, WM_TIMER, fired.id, 0});
        Pump();
    }
    s.now = end;
    // Delivers messages already waiting even if no timer fell due.
    Pump();
}

uint64_t Now() { return TheState().now; }

UINT TimerPeriod(const CWnd& wnd, UINT_PTR id) {
    for (const Timer& t : TheState().timers)
        if (t.wnd == &wnd && t.id == id) return t.period;
    return 0;
}

void SetIdleHandler(std::function<bool()> handler) { TheState().idle = std::move(handler); }
void SetScreenSize(int width, int height) { TheState().screenWidth = width, TheState().screenHeight = height; }
void SetStartupResults(bool commonControls, bool sockets, bool ole) {
    State& s = TheState();
    s.commonControlsOk = commonControls, s.socketsOk = sockets, s.oleOk = ole;
}
StartupCalls Startup() { return TheState().startup; }
std::vector<std::u16string> MessageBoxes() { return TheState().messageBoxes; }
HCURSOR CurrentCursor() { return TheState().cursor; }
std::vector<std::u16string> VideosFetchedAhead() { return TheState().videosAhead; }
// A window that has not painted gets an empty list.
const std::vector<PaintOp>& PaintOps(const CWnd& wnd) { return TheState().paintOps[&wnd]; }

}  // namespace headless

namespace backend {

using headless::TheState;

std::unique_ptr<WindowPeer> CreateWindowPeer(CWnd& wnd) { return std::make_unique<headless::HeadlessPeer>(wnd); }

void RunLoop(const std::function<bool()>& ended) {
    while (!ended()) {
        if (PumpMessage()) continue;
        auto& idle = TheState().idle;
        // Asked only when the queue is empty. A handler that returns true has to bring the end
        // nearer, by posting or closing something, or the loop spins.
        if (!idle || !idle()) break;
    }
}

// RunLoop does not sleep while waiting, so there is nothing to wake.
void WakeLoop() {}

bool SetTimer(CWnd& wnd, UINT_PTR id, UINT elapse) {
    auto& s = TheState();
    // Windows keeps a timer's period between 10 ms and about 24.8 days.
    UINT period = std::clamp<UINT>(elapse, 10, 0x7FFFFFFF);
    for (auto& t : s.timers) {
        // Setting a running timer restarts it and puts it last among timers due together. One
        // entry per window and id is what lets KillTimer stop after the first match.
        if (t.wnd == &wnd && t.id == id) {
            t.period = period;
            t.due = s.now + period;
            t.order = ++s.timerOrder;
            return true;
        }
    }
    s.timers.push_back(headless::Timer{&wnd, id, period, s.now + period, ++s.timerOrder});
    return true;
}

bool KillTimer(CWnd& wnd, UINT_PTR id) {
    auto& timers = TheState().timers;
    auto it = std::find_if(timers.begin(), timers.end(), [&](const headless::Timer& t) { return t.wnd == &wnd && t.id == id; });
    if (it == timers.end()) return false;
    timers.erase(it);
    return true;
}

// Timers hold plain window pointers, so a window's timers must go before it does, or Advance would
// deliver to a destroyed window.
void KillTimers(CWnd& wnd) {
    auto& timers = TheState().timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const headless::Timer& t) { return t.wnd == &wnd; }),
                 timers.end());
}

int MessageBox(const std::u16string& text, UINT) {
    TheState().messageBoxes.push_back(text);
    // Answers at once, so a test does not wait for a click.
    return IDOK;
}

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXSCREEN: return TheState().screenWidth;
    case SM_CYSCREEN: return TheState().screenHeight;
    case SM_CXICON:
    case SM_CYICON: return 32;
    default: return 0;
    }
}

// Cut to 32 bits like GetTickCount, so an unsigned difference of the two stays right when the
// count wraps.
DWORD LastInputTick() { return DWORD(TheState().lastInput); }

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR old = TheState().cursor;
    TheState().cursor = cursor;
    return old;
}

void FetchVideoAhead(const std::u16string& url) { TheState().videosAhead.push_back(url); }

BOOL InitCommonControls(DWORD size, DWORD classes) {
    auto& s = TheState();
    // Counted whatever the answer, so failed start-ups show in Startup as well.
    s.startup.iccSize = size, s.startup.iccClasses = classes, ++s.startup.commonControls;
    return s.commonControlsOk;
}
BOOL SocketInit() { ++TheState().startup.sockets; return TheState().socketsOk; }
BOOL OleInit() { ++TheState().startup.ole; return TheState().oleOk; }

}  // namespace backend
}  // namespace nilo
