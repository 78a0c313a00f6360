// CWebPage, the bridge that calls a function of the page shown in the browser,
// and NotifyViewContent, which tells the page which content was watched.
#include "kiosk_fixture.h"
#include "portal/web_page.h"

#include <functional>
#include <memory>
#include <string>

namespace nilo::test {
namespace {

using headless::ScriptedDocument;

// The page knows just this one function name, so a call by another name fails as unknown. A
// failing `result` makes the call itself fail although the name is found.
std::shared_ptr<ScriptedDocument> PageWith(const std::u16string& function, HRESULT result = S_OK) {
    auto page = std::make_shared<ScriptedDocument>();
    page->script->Define(function, result);
    return page;
}

// A dispatch object that is not an HTML document.
std::shared_ptr<IDispatch> PlainDispatch() {
    return std::make_shared<headless::ScriptedDispatch>("plain", std::make_shared<headless::CallLog>());
}

// Several tests work with the same failure code: FailureTexts expects no system text for
// 0x80041234, while another test registers one. State must therefore not carry over from one test
// to the next.
class WebPageTest : public ::testing::Test {
protected:
    void SetUp() override { ResetSeat(); }
    void TearDown() override { ResetSeat(); }
};

// Follows the error text through both stages, attaching and then calling, with a fresh document
// and bridge for each case.
TEST_F(WebPageTest, FailureTexts) {
    struct Case {
        const char* situation;
        // A factory rather than a ready object, so the document is built inside the loop and lives
        // only as long as its case.
        std::function<std::shared_ptr<IDispatch>()> document;
        bool attached;
        std::u16string attachText;  // left by AttachDocument when it fails
        std::u16string invokeText;  // left by InvokeScript
    };
    const Case cases[] = {
        {"no document", [] { return std::shared_ptr<IDispatch>(); }, false, u"JSCall Error:\nNULL pointer",
         u"JSCall Error:\nCannot GetScript"},
        {"not an HTML document", PlainDispatch, false, u"JSCall Error:\nFailed to get HTML document COM object",
         u"JSCall Error:\nCannot GetScript"},
        {"document without script",
         [] {
             // The function is defined here on purpose: the call still fails, which shows that the
             // failure comes from fetching the script and not from looking up the name.
             auto page = PageWith(u"updateViewContent");
             page->scriptFails = true;
             return page;
         },
         true, u"", u"JSCall Error:\nCannot GetScript"},
        {"unknown function name", [] { return PageWith(u"otherFunction"); }, true, u"",
         u"JSCall Error:\nUnknown name.\r\n"},
        {"function that throws", [] { return PageWith(u"updateViewContent", DISP_E_EXCEPTION); }, true, u"",
         u"JSCall Error:\nException occurred.\r\n"},
        {"code without system text", [] { return PageWith(u"updateViewContent", HRESULT(0x80041234)); }, true,
         u"", u"JSCall Error:\nFormatMessage Netive Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        // Declared before the bridge, which is given only a raw pointer, so the document is
        // destroyed after it.
        auto document = c.document();
        CWebPage page;
        EXPECT_EQ(page.AttachDocument(document.get()), c.attached);
        EXPECT_EQ(page.LastErrorText(), c.attachText);
        // Called even when attaching failed. The new text replaces the old one: with no document,
        // "NULL pointer" gives way to "Cannot GetScript".
        EXPECT_FALSE(page.InvokeScript(u"updateViewContent", u"movie01", u"N", nullptr));
        EXPECT_EQ(page.LastErrorText(), c.invokeText);
    }
}

// The code that yields the fallback text in FailureTexts yields its own text once the system has
// one. The trailing line break is kept, not trimmed.
TEST_F(WebPageTest, SystemTextIsTakenAsTheSystemGivesIt) {
    headless::SetSystemMessage(0x80041234u, u"Custom failure text.\r\n");
    auto document = PageWith(u"updateViewContent", HRESULT(0x80041234));
    CWebPage page;
    ASSERT_TRUE(page.AttachDocument(document.get()));
    EXPECT_FALSE(page.InvokeScript(u"updateViewContent", u"a", u"N", nullptr));
    EXPECT_EQ(page.LastErrorText(), u"JSCall Error:\nCustom failure text.\r\n");
    // Asked directly, the formatter returns the bare text; the "JSCall Error:" prefix is added
    // only on the call path. A code with no text, such as 0x80047777, gets the fallback.
    EXPECT_EQ(page.FormatSystemError(0x80041234u), u"Custom failure text.\r\n");
    EXPECT_EQ(page.FormatSystemError(0x80047777u), u"FormatMessage Netive Error");
    EXPECT_EQ(page.FormatSystemError(DWORD(DISP_E_UNKNOWNNAME)), u"Unknown name.\r\n");
}

TEST_F(WebPageTest, ArgumentsArriveInNaturalOrderAsStrings) {
    auto document = PageWith(u"updateViewContent");
    CWebPage page;
    ASSERT_TRUE(page.AttachDocument(document.get()));
    // The list form takes any number of arguments; the form with two strings, used next, must
    // deliver them in the same way.
    EXPECT_TRUE(page.InvokeScript(u"updateViewContent", std::vector<std::u16string>{u"first", u"second", u"third"},
                                  nullptr));
    EXPECT_TRUE(page.InvokeScript(u"updateViewContent", u"movie01", u"N", nullptr));
    EXPECT_EQ(page.LastErrorText(), u"");

    // IDispatch::Invoke takes its arguments last first. Finding "first" at index 0 and "third" at
    // index 2 shows that the order was turned round correctly on the way.
    const auto& calls = document->script->functions[u"updateViewContent"].calls;
    ASSERT_EQ(calls.size(), 2u);
    ASSERT_EQ(calls[0].size(), 3u);
    EXPECT_EQ(calls[0][0].bstrVal, u"first");
    EXPECT_EQ(calls[0][2].bstrVal, u"third");
    ASSERT_EQ(calls[1].size(), 2u);
    for (const auto& arg : calls[1]) EXPECT_EQ(arg.vt, VT_BSTR);
    EXPECT_EQ(calls[1][0].bstrVal, u"movie01");
    EXPECT_EQ(calls[1][1].bstrVal, u"N");
    // Two calls leave two entries: the name is looked up again for each call, with the same
    // locale.
    EXPECT_EQ(document->script->lookupLocales, (std::vector<LCID>{0x0800, 0x0800}));
}

// A failed attach must not leave the bridge on the old page, or the next call would run in a
// document that is no longer the current one.
TEST_F(WebPageTest, FailedAttachLetsGoOfTheEarlierDocument) {
    auto first = PageWith(u"updateViewContent");
    auto plain = PlainDispatch();
    CWebPage page;
    ASSERT_TRUE(page.AttachDocument(first.get()));
    EXPECT_FALSE(page.AttachDocument(plain.get()));
    EXPECT_FALSE(page.InvokeScript(u"updateViewContent", u"a", u"N", nullptr));
    EXPECT_EQ(page.LastErrorText(), u"JSCall Error:\nCannot GetScript");
    EXPECT_TRUE(first->script->functions[u"updateViewContent"].calls.empty());
}

TEST_F(WebPageTest, BridgeReleasesTheDocumentAndScript) {
    auto document = PageWith(u"updateViewContent");
    // Both counts are taken before the bridge exists, so a reference it fails to give back shows
    // up as a difference.
    const long documentRefs = document.use_count();
    const long scriptRefs = document->script.use_count();
    {
        CWebPage page;
        ASSERT_TRUE(page.AttachDocument(document.get()));
        ASSERT_TRUE(page.InvokeScript(u"updateViewContent", u"a", u"N", nullptr));
        // Checked while the bridge is still alive: the script is held only during a call. The
        // document may stay held until the bridge is destroyed, so its count is compared after the
        // scope.
        EXPECT_EQ(document->script.use_count(), scriptRefs) << "the script is released after the call";
    }
    EXPECT_EQ(document.use_count(), documentRefs);
}

// ---- through the kiosk ------------------------------------------------------

class NotifyViewContentTest : public KioskTest {};

TEST_F(NotifyViewContentTest, PageReceivesContentIdThenN) {
    StartKiosk();
    auto document = PageWith(u"updateViewContent");
    Browser().SetDocument(document);
    // The navigation supplies the content id: the file name without its extension, so
    // "movie01.wmv" becomes "movie01". The part after # is the title and is not sent to the page.
    headless::FireBeforeNavigate2(Portal(), u"mms://media.example.invalid/vod/movie01.wmv#Autumn%20Rain");

    kiosk->NotifyViewContent();
    const auto& fn = document->script->functions[u"updateViewContent"];
    ASSERT_EQ(fn.calls.size(), 1u);
    ASSERT_EQ(fn.calls[0].size(), 2u);
    EXPECT_EQ(fn.calls[0][0].vt, VT_BSTR);
    EXPECT_EQ(fn.calls[0][0].bstrVal, u"movie01");
    EXPECT_EQ(fn.calls[0][1].vt, VT_BSTR);
    EXPECT_EQ(fn.calls[0][1].bstrVal, u"N");
    EXPECT_EQ(document->script->lookupLocales, std::vector<LCID>{0x0800});
}

// A link without a # part does not set the content id, so "movie02" never reaches the page. The
// function is still called, with an empty first argument.
TEST_F(NotifyViewContentTest, EmptyContentIdBeforeAnyTitledLink) {
    StartKiosk();
    auto document = PageWith(u"updateViewContent");
    Browser().SetDocument(document);
    headless::FireBeforeNavigate2(Portal(), u"mms://media.example.invalid/vod/movie02.wmv");

    kiosk->NotifyViewContent();
    const auto& calls = document->script->functions[u"updateViewContent"].calls;
    ASSERT_EQ(calls.size(), 1u);
    // The number of arguments is not asserted first here, so `at` turns a missing one into an
    // exception instead of undefined behaviour.
    EXPECT_EQ(calls[0].at(0).bstrVal, u"");
    EXPECT_EQ(calls[0].at(1).bstrVal, u"N");
}

TEST_F(NotifyViewContentTest, FailuresAreSilentAndLeaveNoReference) {
    struct Case {
        const char* situation;
        std::function<std::shared_ptr<IDispatch>()> document;
    };
    const Case cases[] = {
        {"no document", [] { return std::shared_ptr<IDispatch>(); }},
        {"not an HTML document", PlainDispatch},
        {"page without the function", [] { return PageWith(u"somethingElse"); }},
        {"function that throws", [] { return PageWith(u"updateViewContent", DISP_E_EXCEPTION); }},
    };
    // Logging has to be on, or the unchanged log checked at the end would prove nothing.
    WriteConfig("[CONFIG]\nenable_log=1\n");
    StartKiosk();
    // Read after the start, so that the start's own lines belong to the baseline.
    const std::string logBefore = Log();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        auto document = c.document();
        if (document) Browser().SetDocument(document);
        else Browser().properties.erase(webbrowser::DISPID_DOCUMENT);
        // Taken after the browser received the document, so its own reference is already counted.
        // For the case without a document the count is 0 before and after.
        const long refs = document.use_count();
        kiosk->NotifyViewContent();
        EXPECT_EQ(document.use_count(), refs);
    }
    // Compared once after the loop, so a line logged by any of the cases fails here, without the
    // name of its situation.
    EXPECT_EQ(Log(), logBefore) << "nothing is logged";
    EXPECT_TRUE(headless::MessageBoxes().empty()) << "nothing is shown";
}

}  // namespace
}  // namespace nilo::test
