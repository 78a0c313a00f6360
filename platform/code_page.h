// The ANSI code pages and the conversions between them and UTF-16.
#pragma once
#include "platform/wintypes.h"

#include <string>

namespace nilo {

constexpr UINT CP_ACP = 0;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_UTF8 = 65001;

// The system ANSI code page (what CP_ACP and CP_THREAD_ACP stand for). It
// follows the system's locale; SetACP replaces it (tests, and seats whose
// locale does not name the code page the portal and certification file use).
UINT GetACP();
void SetACP(UINT codePage);

// MultiByteToWideChar: srcLen -1 means up to and including the terminating NUL.
// With destLen 0 the result is the length needed; a destination that is too
// small gives 0 (ERROR_INSUFFICIENT_BUFFER).
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int srcLen,
                        char16_t* dest, int destLen);
// WideCharToMultiByte: characters the code page lacks become its default
// character; otherwise as above.
int WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* src, int srcLen,
                        char* dest, int destLen);

// Convenience forms over the two calls.
std::string ToAnsi(const std::u16string& text, UINT codePage = CP_ACP);
std::u16string FromAnsi(const std::string& text, UINT codePage = CP_ACP);
std::string ToUtf8(const std::u16string& text);
std::u16string FromUtf8(const std::string& text);

}  // namespace nilo
