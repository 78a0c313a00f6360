// The controls' contract cases (tests/contract) against the system's own
// controls, each as a test of this runner. Under Wine some cannot be asked of
// Wine's controls: those are skipped there, each with its reason, and run on
// Windows.
#include "tests/contract/control_cases.h"
#include "control_hosts.h"

#include <cstring>
#include <string>

namespace {

using nilo::contract::Case;

bool UnderWine() {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

// Why Wine's control cannot answer a case; null when it can.
const char* WineCannot(const char* name) {
    if (std::strncmp(name, "Player", 6) == 0) return "Wine's media player answers no IDispatch";
    if (std::strcmp(name, "BrowserDocumentIsAnObjectOnceAPageIsShown") == 0)
        return "Wine's browser has no HTML engine here: a served page ends in NavigateError, with no document";
    return nullptr;
}

void Run(const Case& c) {
    if (const char* reason = UnderWine() ? WineCannot(c.name) : nullptr) {
        wintest::Skip(reason);
        return;
    }
    wintest::LoopbackServer server;
    nilo::contract::Rig rig;
    rig.fail = [](const char* file, int line, const char* what) { wintest::Fail(file, line, what); };
    rig.runUntil = [](const std::function<bool()>& done) { return wintest::RunUntil(done); };
    rig.serverUrl = [&](const std::string& path) { return server.Url(path); };
    rig.served = [&] { return server.paths; };
    rig.closedPortUrl = [] { return wintest::ClosedPortUrl(); };
    c.run(rig);
}

// Every case of both tables, registered before the runner starts.
struct Registration {
    Registration() {
        for (const auto* cases : {&nilo::contract::PlayerCases(), &nilo::contract::BrowserCases()})
            for (const Case& c : *cases) wintest::Registrar(c.name, [c] { Run(c); });
    }
} registration;

}  // namespace
