// CWMPDialog: the full-screen player window, created for the first video
// and reused, hidden, for every later one.
#pragma once
#include "platform/window.h"
#include "player/wmp_player.h"
#include "res/resource.h"

#include <memory>
#include <string>

namespace nilo {

// The window that opens the player: its parent, and the one told, when the
// viewer closes the player, that the content was watched.
class CPlayerOwner : public CDialog {
public:
    using CDialog::CDialog;
    virtual void NotifyViewContent() = 0;
    // The video could not be played; the player shows why and stays.
    virtual void OnVideoFailed(const std::u16string& /*why*/) {}
    // The film asked for an address that is not the web's; it was refused.
    virtual void OnVideoAddressRefused(const std::u16string&) {}
    // The film plays without sound; why.
    virtual void OnNoSound(const std::u16string&) {}
    // The device films play their sound on; empty, the system's.
    virtual std::u16string AudioDevice() const { return {}; }
};

class CWMPDialog : public CDialog {
public:
    enum { IDD = IDD_WMP_DIALOG };

    CWMPDialog(CPlayerOwner* mainDlg, const std::u16string& url, const std::u16string& title);
    ~CWMPDialog() override;

    // Gives the window a new video: the control starts playing it.
    void SetMedia(const std::u16string& url, const std::u16string& title);
    // Closes the media and hides the window, without telling the owner: the
    // kiosk leaves the video for another reason than the viewer's.
    void CloseAndHide();
    // Back to what the control had when it was made: the volume, which the
    // last viewer may have changed.
    void RestoreDefaults();
    // The window shows a film that plays (not paused, ended, failed or loading).
    bool Playing() const;
    // The open film's length in seconds; 0 when not known (a live stream).
    double FilmSeconds() const;

    BOOL OnInitDialog() override;
    void OnCancel() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnPlayerEvent(UINT idCtrl, const PlayerEvent& event) override;

    BOOL OnEraseBkgnd(WPARAM dc);
    BOOL OnMouseWheel(UINT flags, short zDelta, POINT point);

    CPlayerOwner* m_pMainDlg;
    std::u16string m_strUrl;
    std::u16string m_strTitle;
    std::unique_ptr<CWMPPlayer4> m_pPlayer;
    int32_t m_nDefaultVolume = -1;  // -1 until the control told it

private:
    void ShowTitle();
    void SeekBack();
    void SeekForward();
    void VolumeUp();
    void VolumeDown();
};

}  // namespace nilo
