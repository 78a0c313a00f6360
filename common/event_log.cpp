#include "common/event_log.h"

#include "common/module_paths.h"
#include "platform/clock.h"
#include "platform/code_page.h"
#include "platform/files.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace nilo {

int g_bEnableLog = 0;

namespace {
// The log as it stands goes to the old log, replacing the one there. False
// when it could not be kept whole (the old log held open elsewhere, a full
// disk).
bool KeepAsOldLog(CFile& log, const std::u16string& oldPath) {
    std::vector<char> content(size_t(log.GetLength()));
    if (log.Read(content.data(), content.size()) != content.size()) return false;
    CFile old;
    if (!old.Open(oldPath, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary | CFile::shareExclusive))
        return false;
    return old.Write(content.data(), content.size()) == content.size();
}
}  // namespace

void WriteLog(std::u16string text, LogPriority priority) {
    if (!g_bEnableLog) return;
    WriteSystemLog(priority, text);
    // Built on the first enabled call and kept for the life of the process.
    static const std::u16string logPath = GetModuleFolder() + u"VOD.log";
    static const std::u16string oldLogPath = GetModuleFolder() + OLD_LOG_NAME;

    // Read as well as written: a full log is kept beside it before it is emptied.
    const UINT mode = CFile::modeReadWrite | CFile::typeBinary | CFile::shareExclusive |
                      (CFile::Exists(logPath) ? 0u : UINT(CFile::modeCreate));
    CFile file;
    if (!file.Open(logPath, mode)) return;
    // A log that cannot be kept grows on until it can, but never past twice
    // the limit.
    if (file.GetLength() > LOG_SIZE_LIMIT &&
        (KeepAsOldLog(file, oldLogPath) || file.GetLength() > 2 * LOG_SIZE_LIMIT))
        file.SetLength(0);
    const uint64_t lengthBefore = file.SeekToEnd();

    const SYSTEMTIME now = GetLocalTime();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d/%02d %02d:%02d:%02d ", now.wMonth, now.wDay, now.wHour, now.wMinute,
                  now.wSecond);
    std::u16string line = std::u16string(stamp, stamp + std::strlen(stamp)) + text + u"\r\n";

    // A line is written whole however long it is: a long portal or video
    // address is exactly what staff look for. The text ends at a NUL, as a
    // C string does.
    std::string ansi = ToAnsi(line);
    ansi.resize(std::strlen(ansi.c_str()));
    if (file.Write(ansi.data(), ansi.size()) != ansi.size()) {
        // Disk full: take the partial line back rather than leave a torn one.
        file.SetLength(lengthBefore);
    }
}

}  // namespace nilo
