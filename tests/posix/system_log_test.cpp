// The journal's stream: with standard error the stream JOURNAL_STREAM names,
// each line goes there with its syslog priority; otherwise nothing does.
#include "platform/system_log.h"
#include "tests/posix/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace nilo::test {
namespace {

TEST(Journal, EachLineWithItsPriorityOnTheJournalsStream) {
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    // Standard error is a file standing in for the journal's stream.
    const int saved = dup(STDERR_FILENO);
    const int stream = open(dir.Path("journal").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(stream, 0);
    dup2(stream, STDERR_FILENO);
    struct stat st {};
    fstat(stream, &st);
    setenv("JOURNAL_STREAM", (std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)).c_str(), 1);

    WriteSystemLog(LogPriority::Info, u"12/12 START");
    WriteSystemLog(LogPriority::Warning, u"[OnBeforeNavigate2] REFUSED ftp://x/");
    WriteSystemLog(LogPriority::Error, u"[OnPageProcessGone] crashed http://x/a\r\nb");
    WriteSystemLog(LogPriority::Info, u"포털");

    dup2(saved, STDERR_FILENO);
    close(saved);
    close(stream);
    unsetenv("JOURNAL_STREAM");
    EXPECT_EQ(ReadBytes(dir.Path("journal")),
              "<6>12/12 START\n<4>[OnBeforeNavigate2] REFUSED ftp://x/\n"
              "<3>[OnPageProcessGone] crashed http://x/a  b\n<6>\xED\x8F\xAC\xED\x84\xB8\n");
}

}  // namespace
}  // namespace nilo::test
