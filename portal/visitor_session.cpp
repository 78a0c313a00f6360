#include "portal/visitor_session.h"

#include "common/wide_text.h"

#include <algorithm>

namespace nilo {

namespace {
// The window timer's longest period, in minutes, is well above any idle time
// a seat wants; longer ones are cut to it.
constexpr int kLongestIdleMinutes = 0x7FFFFFFF / 60000;
}  // namespace

VisitorSession::VisitorSession(int idleMinutes)
    : m_nIdleMs(idleMinutes > 0 ? UINT(std::min(idleMinutes, kLongestIdleMinutes)) * 60000u : 0) {}

void VisitorSession::Began(DWORD now, DWORD lastInput) {
    m_began = m_lastActive = now;
    m_inputAtBegin = lastInput;
    m_bTouched = m_bFilmAsked = false;
}

void VisitorSession::PlayerClosed(DWORD now) {
    m_lastActive = now;
    m_bTouched = true;
}

void VisitorSession::FilmOpened(DWORD now, DWORD lastInput) {
    m_bFilmAsked = lastInput != m_inputAtBegin && now - lastInput <= kFilmAskedMs;
    m_filmOpened = now;
}

// Whether a film that plays still holds the seat: for its own length after
// the visitor's last touch (the film's opening counts as one), which is as
// long as it can play from there unless it loops or lies.
bool VisitorSession::FilmHolds(DWORD now, DWORD lastInput, double filmSeconds) const {
    const DWORD sinceOpened = now - m_filmOpened, sinceInput = now - lastInput;
    const DWORD sinceTouch = lastInput != m_inputAtBegin ? std::min(sinceOpened, sinceInput) : sinceOpened;
    const double holdMs = filmSeconds > 0 ? filmSeconds * 1000.0 : double(kLiveHoldIdles) * m_nIdleMs;
    return double(sinceTouch) < holdMs;
}

VisitorSession::Check VisitorSession::Idle(DWORD now, DWORD lastInput, bool filmPlaying, double filmSeconds) {
    Check check;
    if (!IdleEnds()) return check;
    // A film the visitor asked for is a visitor at the seat while it plays,
    // for as long as it runs; its stop starts the count.
    if (filmPlaying && m_bFilmAsked && FilmHolds(now, lastInput, filmSeconds)) {
        m_lastActive = now;
        m_bTouched = true;
        check.delay = std::min(m_nIdleMs, kFilmCheckMs);
        return check;
    }
    DWORD quiet = now - m_lastActive;
    if (lastInput != m_inputAtBegin) {
        m_bTouched = true;
        quiet = std::min<DWORD>(quiet, now - lastInput);
    }
    // Nobody came since the last session ended: there is nothing to forget.
    if (!m_bTouched || quiet < m_nIdleMs) {
        check.delay = m_bTouched ? m_nIdleMs - quiet : m_nIdleMs;
        return check;
    }
    check.ends = true;
    check.reason = u"idle " + DecimalText(int(m_nIdleMs / 60000)) + u" min";
    return check;
}

bool VisitorSession::NobodyAtSeat(DWORD now, DWORD lastInput, bool playerShown) const {
    const bool touched = m_bTouched || lastInput != m_inputAtBegin;
    if (!touched) return true;
    if (IdleEnds() || playerShown) return false;
    const DWORD quiet = std::min<DWORD>(now - m_lastActive, now - lastInput);
    return quiet >= kNobodyAtSeatMs;
}

std::u16string NewIdentityReason() { return u"new identity"; }

std::u16string ResetLogText(const std::u16string& reason) { return u"[Reset] " + reason; }

}  // namespace nilo
