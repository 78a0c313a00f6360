// The application object and the start-up services it calls.
#include "platform/backend.h"

namespace nilo {

namespace {
// Keeps a pointer to the application object and passes start-up, message box, cursor and
// input-time calls on to the backend. The CWinApp constructor registers the object and AfxGetApp
// hands it out, so AfxGetApp gives null until one is constructed and again after the registered
// one is destroyed.
CWinApp* g_theApp = nullptr;  // the one application object, as the class library keeps it
}

CWinApp::CWinApp(const char16_t*) { g_theApp = this; }
CWinApp::~CWinApp() {
    // Only the registered object clears the pointer; destroying an earlier one leaves a later
    // registration in place.
    if (g_theApp == this) g_theApp = nullptr;
}
BOOL CWinApp::InitInstance() { return TRUE; }
CWinApp* AfxGetApp() { return g_theApp; }

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc) {
    if (!icc) return FALSE;
    return backend::InitCommonControls(icc->dwSize, icc->dwICC);
}
BOOL AfxSocketInit() { return backend::SocketInit(); }
BOOL AfxOleInit() { return backend::OleInit(); }
void AfxEnableControlContainer() {}
int AfxMessageBox(UINT stringId, UINT type) { return backend::MessageBox(LoadResourceString(stringId), type); }

int GetSystemMetrics(int index) { return backend::GetSystemMetrics(index); }

BOOL GetLastInputInfo(LASTINPUTINFO* info) {
    // The caller must fill in cbSize first; a mismatch fails and leaves dwTime untouched.
    if (!info || info->cbSize != sizeof(LASTINPUTINFO)) return FALSE;
    info->dwTime = backend::LastInputTick();
    return TRUE;
}
HICON LoadIcon(UINT id) { return FindIconFile(id) ? HICON(id) : 0; }
HCURSOR LoadCursor(HCURSOR id) { return id; }
HCURSOR SetCursor(HCURSOR cursor) { return backend::SetCursor(cursor); }
void FetchVideoAhead(const std::u16string& url) { backend::FetchVideoAhead(url); }

}  // namespace nilo
