// Files with share modes, as the Windows class library's CFile opens them,
// and their renaming. Paths are Windows paths: backslashes, optionally a
// drive letter; a backend maps them to its own file system.
#pragma once
#include "platform/wintypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace nilo {

// A file opened with a share mode, like CFile. Closing happens on destruction.
class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareExclusive = 0x0010,   // no other opener while this one is open
        shareDenyNone = 0x0040,
        modeNoTruncate = 0x0100,
        modeCreate = 0x1000,
        typeBinary = 0x8000,
    };

    CFile();
    ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Opens or creates path; on failure returns false and *error (when given)
    // holds the system error: ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
    // ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION and so on.
    bool Open(const std::u16string& path, UINT flags, LONG* error = nullptr);
    void Close();
    bool IsOpen() const;

    uint64_t GetLength() const;
    bool SetLength(uint64_t length);
    uint64_t SeekToEnd();
    // Returns the number of bytes read or written; a short write is a failure.
    size_t Read(void* buffer, size_t count);
    size_t Write(const void* buffer, size_t count);

    // Existence test without access check (CFileFind/GetFileAttributes).
    static bool Exists(const std::u16string& path);
    // Deletes a file; false when it could not.
    static bool Remove(const std::u16string& path);

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// MoveFileExW: renames from to to; with MOVEFILE_REPLACE_EXISTING a file at to
// is replaced in one step, so a reader sees the old file or the new one.
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
BOOL MoveFileExW(const std::u16string& from, const std::u16string& to, DWORD flags);

}  // namespace nilo
