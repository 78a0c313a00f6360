// What the kiosk and every backend's two controls agree on: each control's
// class id, the dispatch ids of the members and events the kiosk uses, the
// browser's load-failure codes and time-out, and the player's play states.
// Ids and codes are the Windows controls' own wherever they have one, so the
// program cannot tell a backend's control from the Windows one.
#pragma once
#include "platform/dispatch.h"

#include <cstdint>
#include <string>

namespace nilo {

// The web browser control.
namespace webbrowser {

inline constexpr const char* kClassId = "{8856F961-340A-11D0-A96B-00C04FD705A2}";
inline const CLSID& ClassId() {
    static const CLSID id = GuidFromString(kClassId);
    return id;
}

// Members.
constexpr DISPID DISPID_NAVIGATE = 104;  // method: URL (BSTR), then four optional variants by reference
constexpr DISPID DISPID_DOCUMENT = 203;  // property get: the document's dispatch
// Not a member of the Windows control but the kiosk's own, outside the ids
// that control uses: shows an HTML text (BSTR, first argument) in place of
// the page whose load failed, under that page's address (BSTR, second). It
// is shown as it is: it raises no BeforeNavigate2, no NavigateError and no
// DocumentComplete, and it is not a load of that address.
constexpr DISPID DISPID_LOADALTERNATEHTML = 0x7001;
// The kiosk's own too. A method without arguments: forgets everything of the
// visitor's session: website data of every kind (cookies, storage, caches,
// service workers, HTTP authentication, form data), the back/forward list,
// open script dialogs, the zoom, and the clipboard. The view is blank until
// the next Navigate.
constexpr DISPID DISPID_FORGETVISITOR = 0x7002;
// The kiosk's own: property put, the most memory in MiB a page's process may
// take before the engine ends it (VT_I4; 0 leaves the engine's own rules).
// Applies to the page processes started after it.
constexpr DISPID DISPID_PAGEMEMORYLIMIT = 0x7003;
// The kiosk's own: a method without arguments that ends the page's process
// (a page that stopped answering). PageProcessGone follows.
constexpr DISPID DISPID_ENDPAGEPROCESS = 0x7004;

// Events, raised to the control's parent with the arguments in COM's order
// (the last first).
// pDisp, URL, Flags, TargetFrameName, PostData, Headers (variants by
// reference), Cancel (VARIANT_BOOL by reference): before every navigation.
constexpr DISPID DISPID_BEFORENAVIGATE2 = 250;
// pDisp, URL (variant by reference, BSTR): a load has finished, the page and
// everything on it. Only loads that did not fail raise it.
constexpr DISPID DISPID_DOCUMENTCOMPLETE = 259;
// pDisp, URL (variant by reference, BSTR), TargetFrameName (variant by
// reference), StatusCode (variant by reference, VT_I4), Cancel (VARIANT_BOOL
// by reference): a load failed. Cancel set to true keeps the control's own
// error page off the screen.
constexpr DISPID DISPID_NAVIGATEERROR = 271;
// Events of the kiosk's own, for a control whose pages run in a process of
// their own.
// pDisp, URL (variant by reference, BSTR: the page that was shown), Reason
// (variant by reference, VT_I4, one of the reasons below): the page's
// process ended. The view shows nothing until the next Navigate.
constexpr DISPID DISPID_PAGEPROCESSGONE = 0x7101;
// pDisp, Responsive (variant by reference, VT_BOOL): the page's process
// stopped answering the control, or answers again.
constexpr DISPID DISPID_PAGERESPONSIVE = 0x7102;

// Reason of PageProcessGone.
constexpr int32_t PAGE_PROCESS_CRASHED = 0;
constexpr int32_t PAGE_PROCESS_OVER_MEMORY_LIMIT = 1;
constexpr int32_t PAGE_PROCESS_ENDED = 2;  // by EndPageProcess
// Ended by the control: the page held a Navigate of the program's (a script
// that never returns, a dialog left open) for kNavigationHoldMs; the next
// Navigate has a new process.
constexpr int32_t PAGE_PROCESS_HELD_NAVIGATION = 3;
constexpr unsigned kNavigationHoldMs = 3000;
// A process still starting (the first Navigate of a view, or the first after
// its process ended) has longer: on a slow seat the engine's sandbox alone
// takes seconds, and ending it then only starts another that is as slow.
constexpr unsigned kPageStartHoldMs = 30000;
// Events of the Windows control that its backend answers itself, so that no
// page opens a window, closes the kiosk or starts a download there.
constexpr DISPID DISPID_NEWWINDOW2 = 251;    // ppDisp, Cancel
constexpr DISPID DISPID_WINDOWCLOSING = 263;  // IsChildWindow, Cancel
constexpr DISPID DISPID_FILEDOWNLOAD = 270;   // ActiveDocument, Cancel
constexpr DISPID DISPID_NEWWINDOW3 = 273;     // ppDisp, Cancel, dwFlags, bstrUrlContext, bstrUrl

// StatusCode of NavigateError: the HTTP status (400 and above) of a page the
// server refused, or one of these codes of the Windows control (VT_I4, so
// negative).
constexpr int32_t INET_E_CANNOT_CONNECT = int32_t(0x800C0004);       // connection refused, host unreachable
constexpr int32_t INET_E_RESOURCE_NOT_FOUND = int32_t(0x800C0005);   // the server's name was not resolved
constexpr int32_t INET_E_DOWNLOAD_FAILURE = int32_t(0x800C0008);     // any other failure of the connection
constexpr int32_t INET_E_CONNECTION_TIMEOUT = int32_t(0x800C000B);   // no page within kLoadTimeoutMs
constexpr int32_t INET_E_INVALID_CERTIFICATE = int32_t(0x800C0019);  // TLS failed: certificate or handshake

// A top-level load that has not brought its page within this time is
// stopped and reported as INET_E_CONNECTION_TIMEOUT.
constexpr unsigned kLoadTimeoutMs = 30000;

}  // namespace webbrowser

// An event of the browser control in plain values. The Windows control
// raises its events with COM's arguments, as above; a backend whose control
// is the system's own raises each as one of these (RaiseBrowserEvent), the
// same event with nothing left to decode.
struct BrowserEvent {
    DISPID dispid = 0;       // which: BeforeNavigate2, NavigateError, DocumentComplete, PageProcessGone, PageResponsive
    bool frame = false;      // a frame's navigation or failure, not the page's
    std::u16string url;      // the address; PageProcessGone's: the page that was shown
    int32_t code = 0;        // NavigateError's StatusCode, PageProcessGone's Reason
    bool responsive = true;  // PageResponsive's
    bool cancel = false;     // set by the parent: BeforeNavigate2's and NavigateError's Cancel
};

// The media player control and its three sub-objects.
namespace mediaplayer {

inline constexpr const char* kClassId = "{6BF52A52-394A-11D3-B153-00C04F79FAA6}";
inline const CLSID& ClassId() {
    static const CLSID id = GuidFromString(kClassId);
    return id;
}

// The player.
constexpr DISPID DISPID_URL = 1;                // property put: the media's address (BSTR); playing starts
constexpr DISPID DISPID_CLOSE = 3;              // method: closes the media
constexpr DISPID DISPID_CONTROLS = 4;           // property get: the controls object
constexpr DISPID DISPID_SETTINGS = 5;           // property get: the settings object
constexpr DISPID DISPID_CURRENTMEDIA = 6;       // property get: the media object
constexpr DISPID DISPID_PLAYSTATE = 10;         // property get: one of the play states below (VT_I4)
constexpr DISPID DISPID_FULLSCREEN = 21;        // property get and put (VT_BOOL)
constexpr DISPID DISPID_ENABLECONTEXTMENU = 22;  // property put (VT_BOOL)
constexpr DISPID DISPID_UIMODE = 23;            // property put: "full", "mini", "none", "invisible"
constexpr DISPID DISPID_STRETCHTOFIT = 24;      // property put (VT_BOOL)
// The controls object.
constexpr DISPID DISPID_PLAY = 51;             // method
constexpr DISPID DISPID_STOP = 52;             // method
constexpr DISPID DISPID_PAUSE = 53;            // method
constexpr DISPID DISPID_CURRENTPOSITION = 56;  // property get and put: seconds (VT_R8)
// The settings object.
constexpr DISPID DISPID_MUTE = 104;    // property get and put (VT_BOOL)
constexpr DISPID DISPID_VOLUME = 107;  // property get and put: 0 to 100 (VT_I4)
// The media object.
constexpr DISPID DISPID_DURATION = 757;  // property get: seconds (VT_R8)

// Not members of the Windows control but the kiosk's own, outside the ids
// that control uses; a Windows control answers them as members it does not
// have. The player: the device films play their sound on (property put,
// BSTR: an ALSA device, "pulse:" and a sound server's sink, empty for the
// system's).
constexpr DISPID DISPID_AUDIODEVICE = 0x7201;
// The kiosk's own too: subtitles shown (property get and put, VT_BOOL), and
// the next of a film's audio tracks (method).
constexpr DISPID DISPID_SHOWSUBTITLES = 0x7202;
constexpr DISPID DISPID_NEXTAUDIOTRACK = 0x7203;

// Events, raised to the control's parent.
// pMediaObject (the media's dispatch): the media cannot be played.
constexpr DISPID DISPID_MEDIAERROR = 5821;
// The kiosk's own. The film asked for an address that is not the web's
// (BSTR): refused before anything was opened; the film then fails.
constexpr DISPID DISPID_ADDRESSREFUSED = 0x7301;
// The kiosk's own. No sound can be played (BSTR, why); the film plays on.
constexpr DISPID DISPID_NOSOUND = 0x7302;

}  // namespace mediaplayer

// An event of the media player control in plain values, as every backend
// raises it (RaisePlayerEvent): MediaError with the player's own short text of
// why (empty where the control does not say), AddressRefused with the
// address, NoSound with why.
struct PlayerEvent {
    DISPID dispid = 0;
    std::u16string text;
};

namespace mediaplayer {

// The play states.
constexpr int32_t wmppsUndefined = 0;
constexpr int32_t wmppsStopped = 1;
constexpr int32_t wmppsPaused = 2;
constexpr int32_t wmppsPlaying = 3;
constexpr int32_t wmppsBuffering = 6;
constexpr int32_t wmppsMediaEnded = 8;
constexpr int32_t wmppsTransitioning = 9;
constexpr int32_t wmppsReady = 10;

}  // namespace mediaplayer

}  // namespace nilo
