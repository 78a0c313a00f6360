// The portal address with the seat's identity, and re-certification.
#include "identity/portal_address.h"
#include "kiosk_fixture.h"
#include "platform/adapters.h"

namespace nilo::test {
namespace {

class PortalAddressTest : public KioskTest {
protected:
    void SetUp() override {
        KioskTest::SetUp();
        // The outer list answers successive adapter queries, and a single entry serves them all.
        // The seat's MAC and address are therefore the same in each test that does not replace the
        // list.
        headless::SetAdapterLists({{SeatAdapter()}});
        headless::SetOsVersion(5, 1);
    }
    // The two values that make up the identity under type 2. The number is stored as a DWORD and
    // appears in the address in decimal, as in pcno=7.
    void SetRegistryIdentity(const std::u16string& name, DWORD number) {
        headless::SetRegistryString(HKEY_CURRENT_USER, u"SOFTWARE\\Orvane\\Client", u"PCName", name);
        headless::SetRegistryDword(HKEY_CURRENT_USER, u"SOFTWARE\\Orvane\\Client", u"PCNo", number);
    }
    // Opens a video and lets the player come up.
    void PlayVideo() {
        headless::FireBeforeNavigate2(Portal(), u"mms://media.example.org/vod/movie01.wmv#Autumn%20Rain");
        headless::Advance(200);
        // A failed ASSERT leaves only this helper, not the test that called it; the test goes on
        // with its next line.
        ASSERT_NE(FilmWindow(), nullptr);
        ASSERT_TRUE(FilmWindow()->IsWindowVisible());
    }
    // Counts from the control's creation, as this fixture does not clear the log. It needs a film
    // window, so a video has to have been opened first.
    size_t PlayerCloses() { return headless::PlayerOf(*FilmWindow()->m_pPlayer)->Log().Count("player", mediaplayer::DISPID_CLOSE, DISPATCH_METHOD); }

    // The address expected when a test gives no server_url line.
    const std::string server = "http://vod.example.org:5560/authsvl";
};

TEST_F(PortalAddressTest, AddressCarriesTheIdentityOfEachCertifyType) {
    // Type 1 adds the four fields of the certification file, empty if there is no file. The other
    // types listed add nothing, and atype repeats the configured number as it is, even -5. A line
    // break at the end of the file does not get into the age.
    struct Case {
        int type;
        std::string certifyFile;
        std::string query;
    } cases[] = {
        {0, "", "?macaddr=001A2B3C4D5E&ipaddr=10.0.0.7&atype=0"},
        {3, "", "?macaddr=001A2B3C4D5E&ipaddr=10.0.0.7&atype=3"},
        {-5, "", "?macaddr=001A2B3C4D5E&ipaddr=10.0.0.7&atype=-5"},
        {1, "T1,kim01,M,25", "?macaddr=001A2B3C4D5E&ipaddr=10.0.0.7&ltime=T1&id=kim01&gender=M&age=25&atype=1"},
        {1, "T1,kim01,M,25\r\n", "?macaddr=001A2B3C4D5E&ipaddr=10.0.0.7&ltime=T1&id=kim01&gender=M&age=25&atype=1"},
        {1, "", "?macaddr=001A2B3C4D5E&ipaddr=10.0.0.7&ltime=&id=&gender=&age=&atype=1"},
        // Nothing is escaped: the values go as they are.
        {1, "a b,&x=1,성,?", "?macaddr=001A2B3C4D5E&ipaddr=10.0.0.7&ltime=a b&id=&x=1&gender=성&age=?&atype=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // The cases share one test, so what the last one left must go: the seat is reset and given
        // its adapter again, and the old log and certification file are removed before the next
        // kiosk starts.
        ResetSeat();
        headless::SetAdapterLists({{SeatAdapter()}});
        fs::remove(File("VOD.log"));
        fs::remove(CertifyFile());
        if (!c.certifyFile.empty()) WriteBytes(CertifyFile(), c.certifyFile);
        ConfigureCertifyType(c.type);
        StartKiosk();
        ASSERT_EQ(Browser().navigations.size(), 1u);
        EXPECT_EQ(U8(Browser().navigations[0]), server + c.query);
        EXPECT_EQ(LogTexts(Log()).back(), server + c.query);
        // Ends this case's kiosk before the next round resets the seat and deletes its files.
        kiosk.reset();
    }
}

TEST_F(PortalAddressTest, RegistryIdentityGoesIntoTheAddress) {
    SetRegistryIdentity(u"SEAT-A", 7);
    ConfigureCertifyType(2);
    StartKiosk();
    EXPECT_EQ(U8(Browser().navigations.at(0)),
              server + "?macaddr=001A2B3C4D5E&ipaddr=10.0.0.7&pcname=SEAT-A&pcno=7&atype=2");
}

TEST_F(PortalAddressTest, NoUsableAdapterLeavesBothAddressesEmpty) {
    // With no adapter the portal is still opened, and both parameters stay in the query without a
    // value.
    headless::SetAdapterLists({});
    ConfigureCertifyType(0);
    StartKiosk();
    EXPECT_EQ(U8(Browser().navigations.at(0)), server + "?macaddr=&ipaddr=&atype=0");
}

TEST_F(PortalAddressTest, ServerUrlIsUsedAsItStands) {
    ConfigureCertifyType(0, "server_url=https://portal.example.org/vod/authsvl\n");
    StartKiosk();
    EXPECT_EQ(U8(Browser().navigations.at(0)),
              "https://portal.example.org/vod/authsvl?macaddr=001A2B3C4D5E&ipaddr=10.0.0.7&atype=0");
}

TEST_F(PortalAddressTest, UnchangedCertificationIdOpensThePortalOnce) {
    WriteBytes(CertifyFile(), "T1,kim01,M,25");
    ConfigureCertifyType(1);
    StartKiosk();
    // Six ticks of 10 seconds, each finding the same id.
    headless::Advance(60000);
    EXPECT_EQ(Browser().navigations.size(), 1u);
}

TEST_F(PortalAddressTest, MissingCertificationFileReopensThePortalAtEveryTick) {
    ConfigureCertifyType(1);
    StartKiosk();
    headless::Advance(30000);
    // One opening at the start and one at each of the ticks at 10, 20 and 30 seconds. Without a
    // file there is no id to match, so every tick counts as a change.
    EXPECT_EQ(Browser().navigations.size(), 4u);
}

TEST_F(PortalAddressTest, ChangedIdClosesThePlayerAndReopensThePortal) {
    WriteBytes(CertifyFile(), "T1,kim01,M,25");
    ConfigureCertifyType(1);
    StartKiosk();
    PlayVideo();
    // Kept so that the end of the test can show that re-certification hides the window and does
    // not destroy it.
    CWMPDialog* player = FilmWindow();

    WriteBytes(CertifyFile(), "T2,lee02,F,31");
    headless::Advance(10000);
    ASSERT_EQ(Browser().navigations.size(), 2u);
    EXPECT_EQ(U8(Browser().navigations[1]),
              server + "?macaddr=001A2B3C4D5E&ipaddr=10.0.0.7&ltime=T2&id=lee02&gender=F&age=31&atype=1");
    EXPECT_FALSE(player->IsWindowVisible());
    // Closed by re-certification, and again by the servlet address it opens.
    EXPECT_EQ(PlayerCloses(), 2u);
    // The next video reuses the hidden player.
    PlayVideo();
    EXPECT_EQ(FilmWindow(), player);
}

TEST_F(PortalAddressTest, RecertificationNeverTellsThePage) {
    WriteBytes(CertifyFile(), "T1,kim01,M,25");
    ConfigureCertifyType(1);
    StartKiosk();
    auto document = std::make_shared<headless::ScriptedDocument>();
    // The reference stays valid because the test holds its own share of the document until the
    // end.
    auto& update = document->script->Define(u"updateViewContent");
    Browser().SetDocument(document);
    PlayVideo();
    WriteBytes(CertifyFile(), "T2,lee02,F,31");
    headless::Advance(10000);
    EXPECT_TRUE(update.calls.empty());
}

TEST_F(PortalAddressTest, RegistryChangeRecertifiesUnderType2) {
    SetRegistryIdentity(u"SEAT-A", 7);
    ConfigureCertifyType(2);
    StartKiosk();
    PlayVideo();
    // Three ticks with the same registry values must neither open the portal again nor disturb the
    // video.
    headless::Advance(30000);
    EXPECT_EQ(Browser().navigations.size(), 1u);
    EXPECT_TRUE(FilmWindow()->IsWindowVisible());

    // Only the number changes, from 7 to 8: either value alone is enough to count as a new
    // identity.
    SetRegistryIdentity(u"SEAT-A", 8);
    headless::Advance(10000);
    ASSERT_EQ(Browser().navigations.size(), 2u);
    EXPECT_EQ(U8(Browser().navigations[1]),
              server + "?macaddr=001A2B3C4D5E&ipaddr=10.0.0.7&pcname=SEAT-A&pcno=8&atype=2");
    EXPECT_FALSE(FilmWindow()->IsWindowVisible());

    // A value that goes away is a change too, and the address carries it empty.
    headless::DeleteRegistryValue(HKEY_CURRENT_USER, u"SOFTWARE\\Orvane\\Client", u"PCNo");
    headless::Advance(10000);
    ASSERT_EQ(Browser().navigations.size(), 3u);
    EXPECT_EQ(U8(Browser().navigations[2]), server + "?macaddr=001A2B3C4D5E&ipaddr=10.0.0.7&pcname=SEAT-A&pcno=&atype=2");
}

TEST_F(PortalAddressTest, AdapterListIsReadAtEveryNavigation) {
    // Type 1 without a certification file opens the portal again at every tick. That gives a
    // second navigation with the identity unchanged, so the new MAC and address can only come from
    // a fresh reading of the adapters.
    ConfigureCertifyType(1);
    StartKiosk();
    headless::SetAdapterLists({{AdapterSpec{"eth1", {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}, "10.9.9.9", 3}}});
    headless::Advance(10000);
    EXPECT_EQ(U8(Browser().navigations.at(1)),
              server + "?macaddr=AABBCCDDEEFF&ipaddr=10.9.9.9&ltime=&id=&gender=&age=&atype=1");
}

// The address is built from the values alone: no window, no adapter list.
TEST(PortalAddressValue, BuiltFromTheServerTheHostAndTheIdentity) {
    struct Case {
        const char* name;
        SeatIdentity seat;
        std::u16string mac, ip, expected;
    };
    // none keeps its default certifyType, which the expected addresses show as atype=0.
    SeatIdentity none, file, registry, unknown;
    file.certifyType = 1;
    file.certify = {u"T1", u"kim&01", u"M", u""};
    registry.certifyType = 2;
    registry.pcName = u"좌석 3";
    registry.pcNo = u"17";
    unknown.certifyType = 7;
    const std::u16string server = u"http://vod.example.org:5560/authsvl";
    // The MAC goes in as lower-case hex and comes out in upper case. Type 7 has no identity
    // fields, so only its number is added.
    const Case cases[] = {
        {"no source", none, u"001a2b3c4d5e", u"10.0.0.7", server + u"?macaddr=001A2B3C4D5E&ipaddr=10.0.0.7&atype=0"},
        {"no adapter", none, u"", u"", server + u"?macaddr=&ipaddr=&atype=0"},
        // Field values go into the query as they stand.
        {"certification file", file, u"a0b1c2d3e4f5", u"10.0.0.7",
         server + u"?macaddr=A0B1C2D3E4F5&ipaddr=10.0.0.7&ltime=T1&id=kim&01&gender=M&age=&atype=1"},
        {"registry", registry, u"001a2b3c4d5e", u"10.0.0.7",
         server + u"?macaddr=001A2B3C4D5E&ipaddr=10.0.0.7&pcname=좌석 3&pcno=17&atype=2"},
        {"unknown type", unknown, u"001a2b3c4d5e", u"10.0.0.7", server + u"?macaddr=001A2B3C4D5E&ipaddr=10.0.0.7&atype=7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The address comes before the MAC here, the reverse of their order in Case and in the
        // query. Both are plain strings, so a swap would compile.
        EXPECT_EQ(U8(BuildPortalAddress(server, c.ip, c.mac, c.seat)), U8(c.expected));
    }
}

}  // namespace
}  // namespace nilo::test
