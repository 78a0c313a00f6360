// The dialog templates, string table, bitmaps and icon of the program: one
// description that every backend builds its windows from.
#include "platform/resources.h"

#include "platform/control_contract.h"
#include "res/resource.h"

#include <algorithm>

namespace nilo {

namespace {

// Built on the first call and kept until exit, because FindDialogTemplate hands out pointers into
// it; the vector is const, so it never reallocates and those pointers stay valid. Ids must be
// unique here, as the search stops at the first match. Only the ItemKind::Control item carries a
// class id; the others leave that field empty. IDC_TITLE_IMAGE and IDB_TITLE are both 139 without
// clashing, one being the item's id and the other the bitmap it refers to.
const std::vector<DialogTemplate>& Templates() {
    static const std::vector<DialogTemplate> templates = {
        // About box.
        {IDD_ABOUTBOX, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS, 0,
         0, 0, 170, 62, u"About MORAVEL_PLAYER", u"MS Shell Dlg", 8, 400,
         {
             {0xFFFF, ItemKind::Static, SS_ICON | WS_VISIBLE, 14, 14, 21, 20, u"", IDR_MAINFRAME, {}},
             {0xFFFF, ItemKind::Static, SS_NOPREFIX | WS_VISIBLE, 42, 14, 114, 8, u"MORAVEL_PLAYER, Version 1.0", 0, {}},
             {0xFFFF, ItemKind::Static, WS_VISIBLE, 42, 26, 114, 8, u"Nilo-VOD kiosk for library viewing seats", 0, {}},
             {IDOK, ItemKind::Button, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP | WS_VISIBLE, 113, 41, 50, 14, u"OK", 0, {}},
         }},
        // The kiosk window: borderless pop-up with a taskbar button.
        {IDD_MORAVEL_PLAYER_DIALOG, WS_POPUP | WS_VISIBLE | WS_SYSMENU | DS_SETFONT | DS_FIXEDSYS,
         WS_EX_APPWINDOW, 0, 0, 336, 272, u"", u"MS Shell Dlg", 8, 400,
         {
             {IDOK, ItemKind::Button, BS_OWNERDRAW | WS_TABSTOP | WS_VISIBLE, 310, 4, 11, 11, u"x", 0, {}},
             {IDC_WEB_BROWSER, ItemKind::Control, WS_VISIBLE | WS_TABSTOP, 0, 24, 75, 40, u"", 0, webbrowser::ClassId()},
             {IDC_TITLE_IMAGE, ItemKind::Static, SS_BITMAP, 0, 0, 181, 20, u"", IDB_TITLE, {}},
             {IDCANCEL, ItemKind::Button, BS_OWNERDRAW | WS_TABSTOP | WS_VISIBLE, 293, 4, 11, 11, u"-", 0, {}},
         }},
        // The player window, stretched over the screen at initialisation.
        {IDD_WMP_DIALOG, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS, 0,
         0, 0, 316, 183, u"Dialog", u"MS Shell Dlg", 8, 400, {}},
    };
    return templates;
}

// Held in a function static for the same reason as the templates: callers keep pointers to its
// elements. It stores file names only; no image is read here.
const std::vector<BitmapResource>& Bitmaps() {
    static const std::vector<BitmapResource> bitmaps = {
        {IDB_CLOSE, 16, 16, "close.bmp"},
        {IDB_CLOSE_SEL, 16, 16, "close_sel.bmp"},
        {IDB_TITLE, 271, 32, "title.bmp"},
        {IDB_MINIMIZE, 16, 16, "minimize.bmp"},
        {IDB_MINIMIZE_SEL, 16, 16, "minimize_sel.bmp"},
    };
    return bitmaps;
}

}  // namespace

// Searches in table order: 130 passes over 100 and 102 and gives the third entry. An id without a
// template, such as 128, gives null. The table owns the result, so the caller must not delete it.
const DialogTemplate* FindDialogTemplate(UINT id) {
    const auto& all = Templates();
    auto it = std::find_if(all.begin(), all.end(), [id](const DialogTemplate& t) { return t.id == id; });
    return it == all.end() ? nullptr : &*it;
}

const BitmapResource* FindBitmapResource(UINT id) {
    const auto& all = Bitmaps();
    auto it = std::find_if(all.begin(), all.end(), [id](const BitmapResource& b) { return b.id == id; });
    // Points at the table's own element, not at a copy, so the address outlives this call.
    return it == all.end() ? nullptr : &*it;
}

// String ids are separate from dialog ids: 100 is IDP_OLE_INIT_FAILED here but IDD_ABOUTBOX in
// Templates(). The labels come from two headers, and two of them with the same value would not
// compile, so a new string needs a value unused in this switch.
std::u16string LoadResourceString(UINT id) {
    switch (id) {
    case IDP_OLE_INIT_FAILED:
        return u"OLE initialization failed.  Make sure that the OLE libraries are the correct version.";
    case IDS_ABOUTBOX:
        return u"&About MORAVEL_PLAYER...";
    case IDP_SOCKETS_INIT_FAILED:
        return u"Windows sockets initialization failed.";
    case IDS_KIOSK_TITLE:
        return u"Nilo-VOD 주문형비디오솔루션";
    case IDS_PLAYER_CAPTION:
        return u"재생";
    case IDS_CANNOT_PLAY:
        return u"이 동영상을 재생할 수 없습니다\nThis video cannot be played";
    case IDS_MENU_MINIMIZE:
        return u"Minimize";
    case IDS_MENU_CLOSE:
        return u"Close";
    case IDS_APP_TITLE:
        return u"Nilo-VOD";
    case IDS_NO_SOUND:
        return u"소리를 낼 수 없습니다 · No sound";
    case IDS_SIGN_VOLUME:
        return u"음량";
    case IDS_SIGN_MUTE:
        return u"음소거";
    case IDS_SIGN_SOUND_ON:
        return u"소리 켬";
    case IDS_SIGN_PAUSE:
        return u"일시정지";
    case IDS_SIGN_PLAY:
        return u"재생";
    case IDS_SIGN_SUBTITLES_OFF:
        return u"자막 끔";
    case IDS_SIGN_SUBTITLES_ON:
        return u"자막 켬";
    case IDS_SIGN_AUDIO_TRACK:
        return u"음성";
    // An unknown id is no error: it gives an empty string.
    default:
        return {};
    }
}

// The name is a string literal, valid for the whole run; test for null before using it.
const char* FindIconFile(UINT id) { return id == IDR_MAINFRAME ? "MORAVEL_PLAYER.ico" : nullptr; }

}  // namespace nilo
