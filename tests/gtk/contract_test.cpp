// The controls' contract cases (tests/contract) against the GTK backend's
// real controls, WebKitGTK's browser and the GStreamer player, each case a
// test of its own.
#include "tests/contract/control_cases.h"
#include "platform/gtk/gtk_peer.h"
#include "tests/gtk/loopback_server.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace nilo::contract {
// For GoogleTest's messages: a case by its name.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }
}  // namespace nilo::contract

namespace nilo::gtk {
namespace {

using contract::Case;

// Generous: a slow machine must not fail a test, and passing ones never wait.
constexpr unsigned kTimeoutMs = 20000;

std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Answers "/page" with a small page and everything else with 204.
std::optional<std::string> AnswerContractPage(const std::string& path) {
    if (path != "/page") return std::string("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    const std::string body = "<html><body>page</body></html>";
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

class ControlContract : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() { s_display = gtk_init_check(nullptr, nullptr); }
    static inline bool s_display = false;
};

TEST_P(ControlContract, Holds) {
    if (!s_display) GTEST_SKIP() << "no display; run under Xvfb";
    RecordingServer server(AnswerContractPage);
    contract::Rig rig;
    rig.fail = [](const char* file, int line, const char* what) { ADD_FAILURE_AT(file, line) << what; };
    rig.runUntil = [](const std::function<bool()>& done) { return WaitUntil(done, kTimeoutMs); };
    rig.serverUrl = [&](const std::string& path) { return U16(server.Url(path)); };
    rig.served = [&] { return server.Requests(); };
    rig.closedPortUrl = [] { return U16(ClosedPortUrl("")); };
    GetParam().run(rig);
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Player, ControlContract, ::testing::ValuesIn(contract::PlayerCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Browser, ControlContract, ::testing::ValuesIn(contract::BrowserCases()), CaseName);

}  // namespace
}  // namespace nilo::gtk
