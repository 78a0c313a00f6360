// The process's web session over WinINet, and the clipboard.
#include "platform/last_error.h"
#include "platform/win32/web_session.h"

#include <wininet.h>

#include <vector>

namespace nilo::win32 {

namespace {

// INTERNET_OPTION_SUPPRESS_BEHAVIOR's value that keeps persistent cookies in
// memory (MinGW's wininet.h lacks it).
constexpr ::DWORD kSuppressCookiePersist = 3;

// The cache's search patterns: the content (pages, scripts, pictures), the
// cookies and the visited addresses.
const wchar_t* const kCacheContainers[] = {nullptr, L"cookie:", L"visited:"};

// Every entry of one container, by its address.
std::vector<std::wstring> CacheEntries(const wchar_t* pattern) {
    std::vector<std::wstring> urls;
    std::vector<BYTE> buffer(4096);
    auto entry = [&] { return reinterpret_cast<INTERNET_CACHE_ENTRY_INFOW*>(buffer.data()); };
    ::DWORD size = ::DWORD(buffer.size());
    HANDLE find = ::FindFirstUrlCacheEntryW(pattern, entry(), &size);
    if (!find && ::GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        buffer.resize(size);
        find = ::FindFirstUrlCacheEntryW(pattern, entry(), &size);
    }
    if (!find) return urls;
    for (bool more = true; more;) {
        if (entry()->lpszSourceUrlName) urls.emplace_back(entry()->lpszSourceUrlName);
        size = ::DWORD(buffer.size());
        more = ::FindNextUrlCacheEntryW(find, entry(), &size);
        if (!more && ::GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
            buffer.resize(size);
            more = ::FindNextUrlCacheEntryW(find, entry(), &size);
        }
    }
    ::FindCloseUrlCache(find);
    return urls;
}

void EmptyClipboard(HWND owner) {
    // Another program may hold the clipboard for a moment.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (::OpenClipboard(owner)) {
            ::EmptyClipboard();
            ::CloseClipboard();
            return;
        }
        ::Sleep(10);
    }
}

}  // namespace

void KeepCookiesInMemory() {
    ::DWORD behaviour = kSuppressCookiePersist;
    ::InternetSetOptionW(nullptr, INTERNET_OPTION_SUPPRESS_BEHAVIOR, &behaviour, sizeof behaviour);
}

void ForgetWebSession(HWND owner) {
    ::InternetSetOptionW(nullptr, INTERNET_OPTION_END_BROWSER_SESSION, nullptr, 0);
    // Collected first: deleting while enumerating may skip entries.
    for (const wchar_t* container : kCacheContainers)
        for (const std::wstring& url : CacheEntries(container)) ::DeleteUrlCacheEntryW(url.c_str());
    EmptyClipboard(owner);
}

}  // namespace nilo::win32
