// The kiosk itself, apart from any window: the parts that hold its state
// (the configuration, the seat's identity, the video link, the portal's
// recovery, the visitor's session, the page's supervision, what staff see of
// the seat) and what each of its events and timers means. It takes the
// browser's events as plain values and talks to the portal's browser, the
// player, its window and the seat's clock through the narrow interfaces
// below; the main dialog is the one that gives it real ones.
#pragma once
#include "app/configuration.h"
#include "app/seat_clock.h"
#include "app/seat_metrics.h"
#include "identity/identity_source.h"
#include "platform/control_contract.h"
#include "portal/navigation.h"
#include "portal/page_supervision.h"
#include "portal/portal_recovery.h"
#include "portal/visitor_session.h"

#include <cstdint>
#include <string>

namespace nilo {

// The kiosk's timers.
// A caught video link: 200 ms, stopped at its first tick; opens the player.
constexpr UINT_PTR TIMER_OPEN_PLAYER = 1;
// certify_type 1 and 2: certify_interval seconds, never stopped; re-reads the
// seat's identity and opens the portal again when it changed.
constexpr UINT_PTR TIMER_RECERTIFY = 2;
// A failed page load: 5, 10, 20, 40, then every 60 s after failures of the
// portal, 10 s after a failure of another page; and a page process lost again
// soon after its opening: 5, 10, 20, 40, 60 s. Stopped at each tick and once
// the portal has loaded. Opens the portal again.
constexpr UINT_PTR TIMER_RETRY_PORTAL = 3;
// reset_idle_minutes above 0: when the visitor's session may end for want of
// input, stopped at each tick and armed again for the time still left. Ends
// the session: the seat forgets the visitor and opens the portal afresh.
constexpr UINT_PTR TIMER_VISITOR_IDLE = 4;
// A page that stopped answering: 10 s, stopped at its tick and when the page
// answers again. Ends the page's process; the portal opens in a new one.
constexpr UINT_PTR TIMER_PAGE_HUNG = 5;
// metrics_file set: every 60 s, never stopped. Writes the seat's metrics
// again, so that a seat whose file grows old is known to be stuck.
constexpr UINT_PTR TIMER_WRITE_METRICS = 6;
// A restart asked by the service manager: every 5 s until nobody is at the
// seat, or the visitor's session ends. Ends the kiosk; its service starts it
// again with the new settings or program.
constexpr UINT_PTR TIMER_RESTART_WHEN_FREE = 7;

// What the kiosk asks of the portal's browser.
class PortalBrowser {
public:
    virtual ~PortalBrowser() = default;
    // A browser to open pages in: without one nothing is opened or logged as opened.
    virtual bool Present() const = 0;
    virtual void Open(const std::u16string& url) = 0;
    // The offline page, in place of the page at url.
    virtual void ShowOffline(const std::u16string& url) = 0;
    virtual void ForgetVisitor() = 0;
    virtual void EndPageProcess() = 0;
    // The page's script told which content was watched.
    virtual void TellWatched(const std::u16string& contentId) = 0;
};

// What the kiosk asks of the player.
class FilmPlayer {
public:
    virtual ~FilmPlayer() = default;
    // The player shown with the film; false when it has no window to show it in.
    virtual bool Show(const VideoLink& link) = 0;
    // The player's window, made for the first film and kept for every later one.
    virtual bool HasWindow() const = 0;
    // A film playing now (not paused, ended or failed).
    virtual bool Playing() const = 0;
    // The open film's length in seconds; 0 when not known (a live stream).
    virtual double FilmSeconds() const = 0;
    // A video link was caught and the player is about to be given it: a
    // player that fetches its films itself ignores this; another may start
    // fetching it now, so that the film is ready when the player shows.
    virtual void FetchAhead(const std::u16string& url) = 0;
    // Closes the media and hides the player, without telling the page.
    virtual void Hide() = 0;
    virtual void RestoreDefaults() = 0;
};

// What the kiosk asks of the window it runs in.
class KioskWindow {
public:
    virtual ~KioskWindow() = default;
    virtual void ArmTimer(UINT_PTR id, UINT elapse) = 0;
    virtual void StopTimer(UINT_PTR id) = 0;
    // The kiosk's own dialogs (the About box) closed.
    virtual void CloseDialogs() = 0;
    // The kiosk ends, as it does at F9, without a line of its own in the log.
    virtual void End() = 0;
    // The log written or not, as enable_log says (non-zero: written).
    virtual void SwitchLog(int enableLog) = 0;
};

class Kiosk {
public:
    Kiosk(PortalBrowser& browser, FilmPlayer& player, KioskWindow& window, SeatClock& clock);

    // The parts, for the documented members that show them.
    KioskConfiguration& Configuration() { return m_config; }
    const KioskConfiguration& Configuration() const { return m_config; }
    IdentitySource& Identity() { return m_identity; }
    VideoLink& Link() { return m_link; }
    const SeatMetrics& Metrics() const { return m_metrics; }

    // Start-up: the configuration of the settings folder, with it the
    // identity source read once (and TIMER_RECERTIFY armed for it).
    void Configure(const std::u16string& folder);
    // Then, once the window stands: the portal opened, the first visitor's
    // session begun, the metrics written.
    void Open();

    // A browser control's event as the controls that are not Windows' raise
    // it; false for one the kiosk does not handle.
    bool OnBrowserEvent(BrowserEvent& event);
    // The browser's events, in plain values. Each answers whether the
    // control is to be stopped (the navigation, its own error page).
    bool OnNavigation(const std::u16string& url, NavigationTarget target);
    bool OnLoadFailed(const std::u16string& url, NavigationTarget target, int32_t status);
    void OnLoaded(NavigationTarget target);
    void OnPageProcessGone(const std::u16string& url, int32_t why);
    void OnPageResponsive(bool responsive);

    // The player's.
    void OnPlayerClosed();
    void OnVideoFailed(const std::u16string& why);
    void OnVideoAddressRefused(const std::u16string& address);
    void OnNoSound(const std::u16string& why);

    // The service manager asks the kiosk to start again (a new program or new
    // settings are in place): it ends itself at the next visitor boundary
    // (nobody at the seat, or the visitor's session ended), never during a
    // visitor's film, and its service starts it again.
    void AskToRestart();

    // A tick of one of the kiosk's timers.
    void OnTimer(UINT_PTR id);

    // The portal opened at the seat's address, with its log line.
    void NavigatePortal();
    // TIMER_OPEN_PLAYER: the player shown with the video link.
    void OpenPlayer();

private:
    void Recertify();
    void NavigatePortal(const SeatAddress& address);
    void OpenPortal(const SeatAddress& address);
    void RetryPortal();
    void HidePlayer();
    void BeginVisitorSession();
    void CheckVisitorIdle();
    void EndVisitorSession(const std::u16string& reason, const SeatAddress& address);
    void RestartIfFree();
    void Restart();
    void EndHungPage();
    void ReplaceLostPage();

    PortalBrowser& m_browser;
    FilmPlayer& m_player;
    KioskWindow& m_window;
    SeatClock& m_clock;

    KioskConfiguration m_config;        // config.ini and config_url.ini
    IdentitySource m_identity;          // the seat's identity and its source
    VideoLink m_link;                   // the video link caught last
    PortalRecovery m_portalRecovery;    // the portal's recovery from a failed load
    VisitorSession m_visitorSession;    // the visitor at the seat
    PageSupervision m_pageSupervision;  // the page's process
    SiteList m_sites;                   // the sites pages may show, the portal's always
    SeatMetrics m_metrics{m_clock};     // what staff see of the seat from afar
    bool m_bToldNoSound = false;        // staff have read once that the seat plays no sound
    bool m_bRestartAsked = false;       // the service manager waits for the kiosk to end
};

}  // namespace nilo
