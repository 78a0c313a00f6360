// The journal: under systemd, standard error is a stream into the journal
// (JOURNAL_STREAM names it), which reads a line's syslog priority from a
// leading "<N>".
#include "platform/code_page.h"
#include "platform/system_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace nilo {

namespace {
// Standard error is the journal's stream when its device and inode are the
// ones JOURNAL_STREAM gives, not merely when the variable is set (a child
// may inherit it with standard error pointed elsewhere).
bool ErrorsGoToTheJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (!stream) return false;
    unsigned long long device = 0, inode = 0;
    if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
    struct stat st {};
    return ::fstat(STDERR_FILENO, &st) == 0 && st.st_dev == device && st.st_ino == inode;
}
}  // namespace

void WriteSystemLog(LogPriority priority, const std::u16string& text) {
    static const bool journal = ErrorsGoToTheJournal();
    if (!journal) return;
    std::string line = "<" + std::to_string(int(priority)) + ">" + ToUtf8(text);
    // One line per entry: a line break inside would start another.
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    line += '\n';
    // One write, so that lines of other processes never cut into it.
    const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    (void)written;
}

}  // namespace nilo
