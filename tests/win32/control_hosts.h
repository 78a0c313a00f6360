// What the Windows backend's control tests share: a top-level window that
// records what reaches it, the loop run until a condition holds, and a
// loopback HTTP server polled from the loop.
#pragma once
#include "platform/backend.h"
#include "platform/control_contract.h"
#include "test_runner.h"

#include "platform/win32/win32_backend.h"

#include <winsock2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wintest {

using nilo::CWnd;

// A top-level window that records what reaches it.
class HostWindow : public CWnd {
public:
    HostWindow() {
        CreateWindowOfKind(nilo::WindowKind::Window, WS_POPUP | WS_VISIBLE, nilo::RECT{0, 0, 640, 480},
                           nullptr, 0, u"Nilo test host");
    }
    BOOL PreTranslateMessage(nilo::MSG* msg) override {
        if (msg->message == WM_KEYDOWN) keys.push_back(*msg);
        return msg->message == WM_KEYDOWN;
    }
    nilo::LRESULT WindowProc(nilo::UINT message, nilo::WPARAM wParam, nilo::LPARAM lParam) override {
        if (message == WM_TIMER) timers.push_back(wParam);
        if (message == WM_APP + 5) posted.push_back(wParam);
        if (message == WM_COMMAND || message == WM_SETCURSOR || message == WM_SYSCOMMAND)
            notes.push_back(nilo::MSG{this, message, wParam, lParam});
        if (onMessage) onMessage(message, wParam);
        return CWnd::WindowProc(message, wParam, lParam);
    }
    BOOL OnControlEvent(nilo::UINT id, nilo::DISPID dispid, nilo::DISPPARAMS& params) override {
        auto& a = params.rgvarg;  // the last parameter first
        Event event{dispid, {}, {}, nullptr};
        for (auto it = a.rbegin(); it != a.rend(); ++it) {
            event.types.push_back(it->vt);
            const nilo::Variant* v = it->vt == (nilo::VT_BYREF | nilo::VT_VARIANT) ? it->pvarVal : &*it;
            event.args.push_back(v ? *v : nilo::Variant());
        }
        if (!a.empty() && a.back().vt == nilo::VT_DISPATCH) event.pDisp = a.back().pdispVal;
        events.push_back(event);
        if (onEvent) onEvent(event);
        // Cancel: the last parameter of both navigation events.
        const bool cancellable = !a.empty() && a[0].vt == (nilo::VT_BYREF | nilo::VT_BOOL);
        using namespace nilo::webbrowser;
        if (dispid == DISPID_NAVIGATEERROR && cancellable && cancelErrors) *a[0].pboolVal = nilo::VARIANT_TRUE;
        if (dispid != DISPID_BEFORENAVIGATE2 || a.size() != 7) return FALSE;
        const std::u16string text = event.args[1].vt == nilo::VT_BSTR ? event.args[1].bstrVal : u"";
        navigations.push_back(text);
        eventControls.push_back(id);
        if (cancellable && text.find(u"cancel") != std::u16string::npos) *a[0].pboolVal = nilo::VARIANT_TRUE;
        return TRUE;
    }
    HWND Handle() const { return nilo::win32::Peer::Of(*this)->Handle(); }

    std::vector<nilo::MSG> keys, notes;
    std::vector<nilo::WPARAM> timers, posted;
    std::vector<std::u16string> navigations;
    std::vector<nilo::UINT> eventControls;
    // Every event with its arguments in their natural order (references followed).
    struct Event {
        nilo::DISPID dispid;
        std::vector<nilo::Variant> args;
        std::vector<nilo::VARTYPE> types;  // as raised, references not followed
        std::shared_ptr<nilo::IDispatch> pDisp;  // the first argument, when it is a dispatch
    };
    std::vector<Event> events;
    bool cancelErrors = false;
    std::function<void(nilo::UINT, nilo::WPARAM)> onMessage;
    // Called for every event once it is recorded, as the program's handler.
    std::function<void(const Event&)> onEvent;
};

// Runs the loop until done() holds. The limit only keeps a broken control
// from hanging the run; no test depends on how fast anything is.
inline bool g_expired = false;
inline void CALLBACK Expire(HWND, UINT, UINT_PTR, DWORD) { g_expired = true; }
inline bool RunUntil(const std::function<bool()>& done, UINT limitMs = 20000) {
    g_expired = false;
    const UINT_PTR timer = ::SetTimer(nullptr, 0, limitMs, Expire);
    nilo::backend::RunLoop([&] { return done() || g_expired; });
    ::KillTimer(nullptr, timer);
    return done();
}

// A loopback HTTP server polled from the loop: it records the path and the
// Cookie header of every request and answers 204, or a small page for
// "/page", or for "/cookie-NAME" a small page that sets two cookies: a
// session cookie visitor=NAME and a persistent one kept=NAME.
class LoopbackServer {
public:
    LoopbackServer() {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
        m_socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int len = sizeof addr;
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&addr), len);
        ::listen(m_socket, 8);
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        s_active = this;
        m_timer = ::SetTimer(nullptr, 0, 20, Poll);
    }
    ~LoopbackServer() {
        ::KillTimer(nullptr, m_timer);
        s_active = nullptr;
        ::closesocket(m_socket);
        ::WSACleanup();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    std::u16string Url(const std::string& path) const {
        const std::string url = "http://127.0.0.1:" + std::to_string(m_port) + path;
        return std::u16string(url.begin(), url.end());
    }
    std::vector<std::string> paths;
    std::vector<std::string> cookies;  // each request's Cookie header, empty when it had none

private:
    static void CALLBACK Poll(HWND, UINT, UINT_PTR, DWORD) {
        if (s_active) s_active->Accept();
    }
    void Accept() {
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(m_socket, &ready);
        timeval none{0, 0};
        if (::select(0, &ready, nullptr, nullptr, &none) != 1) return;
        SOCKET client = ::accept(m_socket, nullptr, nullptr);
        if (client == INVALID_SOCKET) return;
        char request[2048] = {};
        const int n = ::recv(client, request, sizeof request - 1, 0);
        const std::string line(request, n > 0 ? size_t(n) : 0);
        const size_t start = line.find(' '), stop = line.find(' ', start + 1);
        std::string path;
        if (start != std::string::npos && stop != std::string::npos) {
            paths.push_back(path = line.substr(start + 1, stop - start - 1));
            cookies.push_back(Header(line, "Cookie"));
        }
        const std::string page = "<html><body>page</body></html>";
        std::string reply = "HTTP/1.0 204 No Content\r\nContent-Length: 0\r\n\r\n";
        if (path == "/page" || path.rfind("/cookie-", 0) == 0) {
            reply = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(page.size()) + "\r\n";
            if (path != "/page") {
                const std::string name = path.substr(8);
                reply += "Set-Cookie: visitor=" + name + "; path=/\r\n";
                reply += "Set-Cookie: kept=" + name + "; path=/; expires=Wed, 01 Jan 2031 00:00:00 GMT\r\n";
            }
            reply += "\r\n" + page;
        }
        ::send(client, reply.data(), int(reply.size()), 0);
        ::closesocket(client);
    }
    // A header's value in a request head; empty when it is not there.
    static std::string Header(const std::string& head, const std::string& name) {
        const size_t at = head.find("\r\n" + name + ": ");
        if (at == std::string::npos) return {};
        const size_t from = at + name.size() + 4, to = head.find("\r\n", from);
        return head.substr(from, to == std::string::npos ? std::string::npos : to - from);
    }
    static inline LoopbackServer* s_active = nullptr;
    SOCKET m_socket = INVALID_SOCKET;
    unsigned short m_port = 0;
    UINT_PTR m_timer = 0;
};

// "http://127.0.0.1:port" for a loopback port nobody listens on.
inline std::u16string ClosedPortUrl() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    ::bind(probe, reinterpret_cast<sockaddr*>(&addr), len);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
    ::closesocket(probe);  // nothing listens there now
    ::WSACleanup();
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    return std::u16string(url.begin(), url.end());
}

inline BOOL CALLBACK FindForeignChild(HWND hwnd, LPARAM found) {
    if (nilo::win32::Peer::FromHandle(hwnd)) return TRUE;
    *reinterpret_cast<HWND*>(found) = hwnd;
    return FALSE;
}


}  // namespace wintest
