// The two INI files: defaults, value rules, server choice and the
// re-certification timer they arm.
#include "app/configuration.h"
#include "common/module_paths.h"
#include "kiosk_fixture.h"
#include "platform/code_page.h"

namespace nilo::test {
namespace {

// Adds nothing to the common fixture; it only gives these tests a suite name of their own.
class ConfigurationTest : public KioskTest {};

// The two built-in addresses: url_num 1 selects the first, any other value the second.
const std::u16string kFirstServer = u"http://192.0.2.10:5560/authsvl";
const std::u16string kSecondServer = u"http://vod.example.org:5560/authsvl";

TEST_F(ConfigurationTest, WithoutEitherFileEverythingKeepsItsDefault) {
    // Neither file is written before this start, so each value below is a built-in default.
    CMORAVEL_PLAYERDlg& dlg = StartKiosk();
    EXPECT_EQ(dlg.m_bShowMinimize, 0);
    EXPECT_EQ(dlg.m_bShowClose, 0);
    EXPECT_EQ(g_bEnableLog, 0);
    EXPECT_EQ(dlg.m_bEnableCloseKey, 0);
    EXPECT_EQ(dlg.m_nCertifyType, 0);
    EXPECT_EQ(dlg.m_nCertifyInterval, 10);
    EXPECT_EQ(dlg.m_strCertifyFilePath, u"C:\\connect_certify.txt");
    EXPECT_EQ(dlg.m_nUrlNum, 0);
    EXPECT_EQ(dlg.m_strServerUrl, kSecondServer);
    // A period of 0 means that no timer is set, which is right for certify_type 0.
    EXPECT_EQ(headless::TimerPeriod(dlg, TIMER_RECERTIFY), 0u);
    EXPECT_FALSE(fs::exists(File("VOD.log")));
}

// The pointer to member lets one table cover different settings: each line names the field it
// should change.
struct IntegerCase {
    const char* line;
    int KioskConfiguration::*member;
    int expected;
};

TEST_F(ConfigurationTest, IntegerKeysFollowTheDecimalRule) {
    // The rule reads leading blanks, an optional sign and then digits up to the first other
    // character, so "5x" gives 5 and "0x20" gives 0. Values beyond the int range stop at its ends.
    // A key that is present but empty gives 0, not its default, so an empty certify_interval is 0
    // and not 10.
    const IntegerCase cases[] = {
        {"show_close=abc", &KioskConfiguration::showClose, 0},
        {"show_close=2", &KioskConfiguration::showClose, 2},
        {"show_minimize=1", &KioskConfiguration::showMinimize, 1},
        {"enable_closekey=-1", &KioskConfiguration::enableCloseKey, -1},
        {"certify_interval=5x", &KioskConfiguration::certifyInterval, 5},
        {"certify_interval=", &KioskConfiguration::certifyInterval, 0},
        {"certify_interval=  +12", &KioskConfiguration::certifyInterval, 12},
        {"certify_interval=-30", &KioskConfiguration::certifyInterval, -30},
        {"certify_interval=99999999999", &KioskConfiguration::certifyInterval, 2147483647},
        {"certify_interval=-99999999999", &KioskConfiguration::certifyInterval, -2147483647 - 1},
        {"certify_interval=0x20", &KioskConfiguration::certifyInterval, 0},
        {"certify_type=3", &KioskConfiguration::certifyType, 3},
        {"CERTIFY_TYPE=3", &KioskConfiguration::certifyType, 3},
        {"reset_idle_minutes=0", &KioskConfiguration::resetIdleMinutes, 0},
        {"reset_idle_minutes=30", &KioskConfiguration::resetIdleMinutes, 30},
        {"page_memory_limit_mb=300", &KioskConfiguration::pageMemoryLimitMb, 300},
        {"page_memory_limit_mb=", &KioskConfiguration::pageMemoryLimitMb, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        WriteConfig(std::string("[CONFIG]\n") + c.line + "\n");
        // The folder is passed with its closing backslash, the form in which GetModuleFolder() and
        // GetSettingsFolder() return it.
        EXPECT_EQ(ReadConfiguration(WindowsPath(TestFolder()) + u"\\").*c.member, c.expected);
    }
}

TEST_F(ConfigurationTest, ThePageMemoryCeilingFollowsTheMachinesMemory) {
    const struct {
        uint64_t memory;
        int expected;
    } cases[] = {{4ull << 30, 1024}, {24ull << 30, 6144}, {1ull << 30, 512}, {256ull << 20, 512}};
    // The default is a quarter of the memory in megabytes, but at least 512: 4 GB is 4096 MB and
    // gives 1024, while 1 GB would give 256 and is raised to 512.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.memory);
        headless::SetPhysicalMemory(c.memory);
        EXPECT_EQ(ReadConfiguration(WindowsPath(TestFolder()) + u"\\").pageMemoryLimitMb, c.expected);
    }
    WriteConfig("[CONFIG]\nreset_idle_minutes=5\nmetrics_file=/var/lib/prometheus/node-exporter/nilo-vod.prom\n");
    const KioskConfiguration config = ReadConfiguration(WindowsPath(TestFolder()) + u"\\");
    EXPECT_EQ(config.resetIdleMinutes, 5);
    // The value is taken as written; forward slashes are not turned into backslashes.
    EXPECT_EQ(config.metricsFile, u"/var/lib/prometheus/node-exporter/nilo-vod.prom");
}

TEST_F(ConfigurationTest, SectionNameMatchesWithoutRegardToCase) {
    WriteConfig("[config]\nShow_Close=1\n");
    // LoadConfiguration() is called on a dialog that was never shown, so reading the settings
    // needs no window.
    CMORAVEL_PLAYERDlg dlg;
    dlg.LoadConfiguration();
    EXPECT_EQ(dlg.m_bShowClose, 1);
}

TEST_F(ConfigurationTest, EnableLogSetsTheGlobalSwitch) {
    WriteConfig("[CONFIG]\nenable_log=7\n");
    CMORAVEL_PLAYERDlg dlg;
    dlg.LoadConfiguration();
    // The number is kept as read and not reduced to 0 or 1, so code that uses the switch has to
    // test for nonzero.
    EXPECT_EQ(g_bEnableLog, 7);
}

TEST_F(ConfigurationTest, PresentButEmptyCertifyFilePathIsEmpty) {
    WriteConfig("[CONFIG]\ncertify_file_path=\n");
    CMORAVEL_PLAYERDlg dlg;
    dlg.LoadConfiguration();
    // An empty value replaces the default path here, whereas an empty server_url below leaves the
    // chosen address alone.
    EXPECT_EQ(dlg.m_strCertifyFilePath, u"");
}

struct ServerCase {
    const char* name;
    std::string configUrl;
    std::string config;
    std::u16string expected;
};

TEST_F(ConfigurationTest, ServerAddressPrecedence) {
    // The prefix is 26 characters long, so the whole address comes to exactly 200, well past the
    // limit of 127.
    const std::string longUrl = "http://portal.example.org/" + std::string(200 - 26, 'a');
    // Each file has its own key: url_num counts in config_url.ini and server_url in config.ini. A
    // server_url that is not empty wins; otherwise url_num decides.
    const ServerCase cases[] = {
        {"url_num 1 selects the first server", "[CONFIG]\nurl_num=1\n", "", kFirstServer},
        {"url_num 0 selects the second", "[CONFIG]\nurl_num=0\n", "", kSecondServer},
        {"url_num 2 selects the second", "[CONFIG]\nurl_num=2\n", "", kSecondServer},
        {"url_num negative", "[CONFIG]\nurl_num=-1\n", "", kSecondServer},
        {"url_num letters", "[CONFIG]\nurl_num=one\n", "", kSecondServer},
        {"server_url wins over url_num", "[CONFIG]\nurl_num=1\n", "[CONFIG]\nserver_url=http://p.example.org/authsvl\n",
         u"http://p.example.org/authsvl"},
        {"server_url in config_url.ini is ignored", "[CONFIG]\nserver_url=http://x.example.org/\n", "", kSecondServer},
        {"empty server_url keeps the default", "[CONFIG]\nurl_num=1\n", "[CONFIG]\nserver_url=\n", kFirstServer},
        {"server_url is cut to 127 characters", "", "[CONFIG]\nserver_url=" + longUrl + "\n",
         FromUtf8(longUrl.substr(0, 127))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteConfigUrl(c.configUrl);
        WriteConfig(c.config);
        // A new dialog for each case, so no address from the case before can remain.
        CMORAVEL_PLAYERDlg dlg;
        dlg.LoadConfiguration();
        // Converted to UTF-8 so that a failure prints readable text.
        EXPECT_EQ(U8(dlg.m_strServerUrl), U8(c.expected));
    }
}

TEST_F(ConfigurationTest, LongValuesAreCutToTheBuffer) {
    const std::string path(5000, 'p');
    WriteConfig("[CONFIG]\ncertify_file_path=" + path + "\n");
    CMORAVEL_PLAYERDlg dlg;
    dlg.LoadConfiguration();
    // 4095 characters are what a buffer of 4096 holds beside its closing zero; the rest of the
    // 5000 is dropped without an error.
    EXPECT_EQ(dlg.m_strCertifyFilePath.size(), 4095u);
}

struct TimerCase {
    const char* config;
    UINT period;  // 0: not armed
};

TEST_F(ConfigurationTest, RecertifyTimerIsArmedOnlyForTheTwoSources) {
    // The interval is in seconds and the timer in milliseconds, so 5 becomes 5000. Anything under
    // one second is raised to 1000. 3000000 seconds would be 3000000000 ms, above 0x7FFFFFFF
    // (2147483647), so it is held at that limit and must not overflow on the way.
    const TimerCase cases[] = {
        {"certify_type=0", 0},
        {"certify_type=3", 0},
        {"certify_type=1", 10000},
        {"certify_type=2", 10000},
        {"certify_type=1\ncertify_interval=5", 5000},
        // A zero or negative interval must not become a busy loop.
        {"certify_type=1\ncertify_interval=0", 1000},
        {"certify_type=2\ncertify_interval=-4", 1000},
        {"certify_type=1\ncertify_interval=", 1000},
        // Past the window timer's range the longest period holds.
        {"certify_type=1\ncertify_interval=3000000", 0x7FFFFFFF},
        {"certify_type=1\ncertify_interval=2147483647", 0x7FFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        ResetSeat();
        // The path points into the test folder, so the kiosk does not look at the default file on
        // drive C.
        WriteConfig(std::string("[CONFIG]\n") + c.config + "\ncertify_file_path=" + U8(WindowsPath(CertifyFile())) + "\n");
        CMORAVEL_PLAYERDlg& dlg = StartKiosk();
        EXPECT_EQ(headless::TimerPeriod(dlg, TIMER_RECERTIFY), c.period);
        // Destroyed at the end of each round, so the next ResetSeat() does not run while a kiosk
        // still exists.
        kiosk.reset();
    }
}

TEST_F(ConfigurationTest, MissingCertificationFileStillArmsTheTimer) {
    WriteConfig("[CONFIG]\ncertify_type=1\ncertify_file_path=" + U8(WindowsPath(File("absent.txt"))) + "\n");
    CMORAVEL_PLAYERDlg& dlg = StartKiosk();
    // The period is the default interval of 10 seconds; whether the file exists at start-up has no
    // influence on it.
    EXPECT_EQ(headless::TimerPeriod(dlg, TIMER_RECERTIFY), 10000u);
}

TEST_F(ConfigurationTest, ModulePathHelpers) {
    struct Case {
        std::u16string module, folder, name;
    } cases[] = {
        {u"C:\\Nilo\\Nilo-VOD.exe", u"C:\\Nilo\\", u"Nilo-VOD.exe"},
        {u"Nilo-VOD.exe", u"", u"Nilo-VOD.exe"},
        {u"\\\\server\\share\\k.exe", u"\\\\server\\share\\", u"k.exe"},
        {u"C:\\Folder\\", u"C:\\Folder\\", u""},
    };
    // The path is split after its last backslash, which stays with the folder. Without a backslash
    // the folder is empty, and with one at the end the name is.
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.module));
        headless::SetModuleFileName(c.module);
        EXPECT_EQ(U8(GetModuleFolder()), U8(c.folder));
        EXPECT_EQ(U8(GetExecutableName()), U8(c.name));
    }
    // The module path is read into 1024 characters: its end is cut off.
    headless::SetModuleFileName(u"C:\\" + std::u16string(2000, u'x') + u"\\k.exe");
    // 1023 characters remain beside the closing zero. The cut removes the second backslash, so the
    // split falls after "C:\" and the name is the remaining 1023 - 3 = 1020 characters.
    EXPECT_EQ(GetModuleFolder(), u"C:\\");
    EXPECT_EQ(GetExecutableName(), std::u16string(1020, u'x'));
}

// A seat whose service shows the settings in a folder of their own (away
// from the page processes) is configured from there, not from beside the
// program.
TEST_F(ConfigurationTest, SettingsShownElsewhereAreReadFromThere) {
    // The file beside the program says the opposite of the one in the settings folder, so the
    // result shows which of them was read.
    WriteConfig("[CONFIG]\nshow_close=0\n");
    fs::create_directories(TestFolder() / "settings");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the kiosk reads it.
    std::ofstream(TestFolder() / "settings" / "config.ini") << "[CONFIG]\nshow_close=1\n";
    std::ofstream(TestFolder() / "settings" / "config_url.ini") << "[CONFIG]\nurl_num=1\n";
    headless::SetSettingsFolderElsewhere(WindowsPath(TestFolder() / "settings") + u"\\");
    EXPECT_EQ(U8(GetSettingsFolder()), U8(WindowsPath(TestFolder() / "settings") + u"\\"));
    CMORAVEL_PLAYERDlg& dlg = StartKiosk();
    EXPECT_EQ(dlg.m_bShowClose, 1);
    EXPECT_EQ(dlg.m_strServerUrl, kFirstServer);

    headless::SetSettingsFolderElsewhere(u"");
    EXPECT_EQ(GetSettingsFolder(), GetModuleFolder());
}

// Reading the files gives the settings and changes nothing else: no window
// and no log switch.
TEST_F(ConfigurationTest, ReadAsAValueWithoutAWindow) {
    WriteConfigUrl("[CONFIG]\nurl_num=1\n");
    WriteConfig("[CONFIG]\nshow_minimize=1\nshow_close=1\nenable_log=1\nenable_closekey=1\ncertify_type=2\n"
                "certify_interval=30\ncertify_file_path=D:\\seat.txt\n");
    const KioskConfiguration config = ReadConfiguration(WindowsPath(TestFolder()) + u"\\");
    EXPECT_EQ(config.urlNum, 1);
    EXPECT_EQ(config.serverUrl, kFirstServer);
    // Compared as one list, so a failure shows all six numbers together.
    EXPECT_EQ((std::vector<int>{config.showMinimize, config.showClose, config.enableLog, config.enableCloseKey,
                                config.certifyType, config.certifyInterval}),
              (std::vector<int>{1, 1, 1, 1, 2, 30}));
    EXPECT_EQ(config.certifyFilePath, u"D:\\seat.txt");
    // enable_log=1 was read into the value only; the global switch is set by LoadConfiguration(),
    // not by ReadConfiguration().
    EXPECT_EQ(g_bEnableLog, 0);

    // A folder that does not exist is no error: each setting falls back to its default.
    const KioskConfiguration defaults = ReadConfiguration(WindowsPath(TestFolder() / "absent") + u"\\");
    EXPECT_EQ(defaults.serverUrl, kSecondServer);
    EXPECT_EQ(defaults.certifyInterval, 10);
    EXPECT_EQ(defaults.certifyFilePath, u"C:\\connect_certify.txt");
}

}  // namespace
}  // namespace nilo::test
