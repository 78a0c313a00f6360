// The browser, the player and the clock the main dialog gives the kiosk: its
// browser control, its player window and the machine's own clock, behind the
// kiosk's narrow interfaces.
#pragma once
#include "app/kiosk.h"
#include "player/wmp_dialog.h"
#include "portal/web_browser.h"

#include <memory>

namespace nilo {

class PortalControl : public PortalBrowser {
public:
    explicit PortalControl(CWeb_browser& web) : m_web(web) {}
    CWeb_browser& Control() const { return m_web; }
    bool Present() const override;
    void Open(const std::u16string& url) override;
    void ShowOffline(const std::u16string& url) override;
    void ForgetVisitor() override;
    void EndPageProcess() override;
    void TellWatched(const std::u16string& contentId) override;

private:
    CWeb_browser& m_web;
};

// The player window is made for the first film and reused for every later one.
class PlayerWindow : public FilmPlayer {
public:
    PlayerWindow(CPlayerOwner& owner, std::unique_ptr<CWMPDialog>& dialog) : m_owner(owner), m_dialog(dialog) {}
    // The window, or null before the first film.
    CWMPDialog* Window() const { return m_dialog.get(); }
    bool Show(const VideoLink& link) override;
    bool HasWindow() const override { return m_dialog != nullptr; }
    bool Playing() const override { return m_dialog && m_dialog->Playing(); }
    double FilmSeconds() const override { return m_dialog ? m_dialog->FilmSeconds() : 0; }
    void FetchAhead(const std::u16string& url) override;
    void Hide() override;
    void RestoreDefaults() override;

private:
    CPlayerOwner& m_owner;
    std::unique_ptr<CWMPDialog>& m_dialog;
};

// The machine's tick count, and its last keyboard or mouse input.
class MachineClock : public SeatClock {
public:
    DWORD Now() const override;
    DWORD LastInput() const override;
};

}  // namespace nilo
