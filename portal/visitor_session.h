// One visitor's session at the seat, and when it ends: at a new identity, or
// when nobody has touched the seat for reset_idle_minutes and no film the
// visitor asked for is playing (a paused film, one at its end, one that
// failed or never loaded, and one a page opened by itself hold nothing). A
// film that plays holds the seat at most for its own length after the
// visitor's last touch, and a stream of no known length for kLiveHoldIdles
// idle times, so that a film left looping or a live stream does not hold the
// seat for ever. The
// kiosk asks with its timer TIMER_VISITOR_IDLE and, at the end of a session,
// makes the seat forget the visitor.
//
// Times are GetTickCount readings, which wrap: only differences are taken.
#pragma once
#include "platform/wintypes.h"

#include <string>

namespace nilo {

class VisitorSession {
public:
    // idleMinutes 0 or less: a session never ends for want of input.
    explicit VisitorSession(int idleMinutes = 0);

    // A session begins (the kiosk's start, or the end of the last one) at
    // now; lastInput is the input reading then, so older input is not the
    // new visitor's.
    void Began(DWORD now, DWORD lastInput);
    // The player closed at now: the idle count starts again.
    void PlayerClosed(DWORD now);
    // The kiosk opened a film at now, lastInput the input reading then. One
    // opened within kFilmAskedMs of the visitor's input was the visitor's;
    // any other a page opened by itself.
    void FilmOpened(DWORD now, DWORD lastInput);

    struct Check {
        bool ends = false;
        std::u16string reason;  // "idle N min" when it ends
        UINT delay = 0;         // otherwise: ask again after this many ms
    };
    // Whether the session ends for want of input at now; filmPlaying: the
    // player shows a film that plays, filmSeconds long (0: not known, as a
    // live stream's).
    Check Idle(DWORD now, DWORD lastInput, bool filmPlaying, double filmSeconds = 0);

    // Whether nobody is at the seat at now, so that the kiosk may start again
    // (new settings, a new program) without cutting a visitor: nobody has
    // touched the seat since the session began (a film a page opened by
    // itself holds nothing); or, where sessions never end for want of input,
    // the player is put away and nobody has touched the seat for
    // kNobodyAtSeatMs. Where they do, the session's end is the boundary.
    bool NobodyAtSeat(DWORD now, DWORD lastInput, bool playerShown) const;

    bool IdleEnds() const { return m_nIdleMs != 0; }
    UINT IdlePeriod() const { return m_nIdleMs; }

private:
    UINT m_nIdleMs = 0;
    DWORD m_began = 0;        // when this session began
    DWORD m_inputAtBegin = 0; // the input reading when it began
    DWORD m_lastActive = 0;   // the latest activity seen besides input
    bool m_bTouched = false;  // a visitor has done anything since it began
    bool m_bFilmAsked = false;  // the film opened last was the visitor's
    DWORD m_filmOpened = 0;     // when it was opened

    bool FilmHolds(DWORD now, DWORD lastInput, double filmSeconds) const;
};

// A film opened this long after the visitor's last input was asked for by the
// visitor (the click, then the player's 200 ms timer).
constexpr DWORD kFilmAskedMs = 2000;
// How often a film that plays is looked at, so that the idle count starts
// within this of its stop.
constexpr UINT kFilmCheckMs = 5000;
// How long, in idle times after the visitor's last touch, a playing film of
// no known length holds the seat; the idle count then runs as after a film's
// end, so the seat is forgotten at most three idle times after the touch.
constexpr int kLiveHoldIdles = 2;

// Where sessions never end for want of input: how long nobody has touched the
// seat before it counts as free.
constexpr DWORD kNobodyAtSeatMs = 5 * 60000;

// The reasons of the log line, and the line itself: "[Reset] new identity".
std::u16string NewIdentityReason();
std::u16string ResetLogText(const std::u16string& reason);

}  // namespace nilo
