// A fresh headless machine for each test, with the executable in a real
// temporary folder where the INI files, the log and the certification file
// live.
#pragma once
#include "app/MORAVEL_PLAYERDlg.h"
#include "common/event_log.h"
#include "platform/headless/headless.h"
#include "platform/adapters.h"
#include "platform/code_page.h"
#include "support/files_and_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace nilo::test {

// One folder for the whole test process: the log path is fixed at the first
// logged line, as it is for the program.
inline const fs::path& TestFolder() {
    static const fs::path folder = MadeFolder("nilo-unit");
    return folder;
}

// A fresh machine whose executable lies in the test folder.
inline void ResetSeat() {
    headless::Reset();
    headless::SetModuleFileName(WindowsPath(TestFolder() / "Nilo-VOD.exe"));
}

class KioskTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSeat();
        for (const auto& entry : fs::directory_iterator(TestFolder())) fs::remove_all(entry.path());
        SetACP(CP_UTF8);
        g_bEnableLog = 0;
    }
    void TearDown() override {
        kiosk.reset();
        headless::Reset();
        g_bEnableLog = 0;
    }

    fs::path File(const std::string& name) const { return TestFolder() / name; }
    void WriteConfig(const std::string& text) { WriteBytes(File("config.ini"), text); }
    void WriteConfigUrl(const std::string& text) { WriteBytes(File("config_url.ini"), text); }
    std::string Log() const { return ReadBytes(File("VOD.log")); }

    // The certification file inside the test folder, and config.ini naming it.
    fs::path CertifyFile() const { return File("connect_certify.txt"); }
    void ConfigureCertifyType(int type, const std::string& extra = "") {
        WriteConfig("[CONFIG]\nenable_log=1\ncertify_type=" + std::to_string(type) +
                    "\ncertify_file_path=" + U8(WindowsPath(CertifyFile())) + "\n" + extra);
    }

    // Creates the kiosk window: its initialisation runs the start-up sequence.
    CMORAVEL_PLAYERDlg& StartKiosk() {
        kiosk = std::make_unique<CMORAVEL_PLAYERDlg>();
        kiosk->Create(CMORAVEL_PLAYERDlg::IDD, nullptr);
        headless::Pump();
        return *kiosk;
    }

    // The seat as it is made: the kiosk, the portal's browser control with
    // its scripted engine, and the player's window (null before the first film).
    Kiosk& Seat() const { return kiosk->Seat(); }
    CWeb_browser& Portal() const { return kiosk->Portal().Control(); }
    headless::ScriptedBrowser& Browser() const { return *headless::BrowserOf(Portal()); }
    CWMPDialog* FilmWindow() const { return kiosk->Player().Window(); }

    std::unique_ptr<CMORAVEL_PLAYERDlg> kiosk;
};

// The adapter a seat usually has: 00:1a:2b:3c:4d:5e at 10.0.0.7.
inline AdapterSpec SeatAdapter() { return AdapterSpec{"eth0", {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}, "10.0.0.7", 2}; }

}  // namespace nilo::test
