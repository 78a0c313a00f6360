#include "common/event_log.h"

#include "common/log_flood.h"
#include "common/log_text.h"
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

std::string StampedLine(const SYSTEMTIME& now, const std::u16string& text) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d/%02d %02d:%02d:%02d ", now.wMonth, now.wDay, now.wHour, now.wMinute,
                  now.wSecond);
    return ToAnsi(std::u16string(stamp, stamp + std::strlen(stamp)) + text + u"\r\n");
}

// What the log remembers from line to line. Its folding belongs to the file:
// a VOD.log that was written and is gone (staff removed it) begins again with
// every kind's whole burst. A log that was never written keeps its folding,
// so the system's log is not flooded when the folder cannot be written.
struct LogState {
    LogFlood flood;
    bool written = false;
};
}  // namespace

void WriteLog(std::u16string text, LogPriority priority) {
    if (!g_bEnableLog) return;
    // Built on the first enabled call and kept for the life of the process.
    static const std::u16string logPath = GetModuleFolder() + u"VOD.log";
    static const std::u16string oldLogPath = GetModuleFolder() + OLD_LOG_NAME;
    static LogState state;

    const bool exists = CFile::Exists(logPath);
    if (!exists && state.written) {
        state.flood.Clear();
        state.written = false;
    }
    // Part of the text comes from pages and film servers: nothing of it may
    // act on the terminal that shows the log.
    text = PrintableLogText(text);
    const LogFlood::Decision decision = state.flood.Take(text, GetTickCount());
    for (const auto& count : decision.counts) WriteSystemLog(LogPriority::Warning, count);
    if (decision.write) WriteSystemLog(priority, text);
    if (decision.counts.empty() && !decision.write) return;

    // Read as well as written: a full log is kept beside it before it is emptied.
    const UINT mode = CFile::modeReadWrite | CFile::typeBinary | CFile::shareExclusive |
                      (exists ? 0u : UINT(CFile::modeCreate));
    CFile file;
    if (!file.Open(logPath, mode)) return;
    // A log that cannot be kept grows on until it can, but never past twice
    // the limit.
    if (file.GetLength() > LOG_SIZE_LIMIT &&
        (KeepAsOldLog(file, oldLogPath) || file.GetLength() > 2 * LOG_SIZE_LIMIT))
        file.SetLength(0);
    const uint64_t lengthBefore = file.SeekToEnd();

    // A line is written whole however long it is: a long portal address,
    // which the kiosk builds itself, is exactly what staff look for. Text
    // from a page or a film server (a video link, a refused address) comes
    // here already cut (AddressForLog). The counts of folded lines go first,
    // in the same write.
    const SYSTEMTIME now = GetLocalTime();
    std::string lines;
    for (const auto& count : decision.counts) lines += StampedLine(now, count);
    if (decision.write) lines += StampedLine(now, text);
    if (file.Write(lines.data(), lines.size()) != lines.size()) {
        // Disk full: take the partial lines back rather than leave a torn one.
        file.SetLength(lengthBefore);
        return;
    }
    state.written = true;
}

}  // namespace nilo
