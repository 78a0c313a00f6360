// Windows media reference files as film portals serve them (.asx, .wvx,
// .wax): the XML form in its many hand-written spellings, the INI form,
// UTF-16, and files a hostile server could send.
#include "platform/gtk/media/reference_file.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nilo::media {
namespace {

const std::string kBase = "http://films.example/lib/list.asx?seat=4";

// The explicit names UTF-16LE and UTF-16BE make the converter write no byte-order mark, so the
// cases that need one put it in front themselves. A failed conversion gives an empty string rather
// than a test failure of its own.
std::string Utf16(const std::string& utf8, const char* to) {
    gsize written = 0;
    gchar* converted = g_convert(utf8.data(), gssize(utf8.size()), to, "UTF-8", nullptr, &written, nullptr);
    // The length has to come from written, because UTF-16 text holds zero bytes: the letter A is
    // 41 00 in little-endian order, and a string built from the pointer alone would stop after its
    // first byte.
    std::string bytes = converted ? std::string(converted, written) : std::string();
    g_free(converted);
    return bytes;
}

// Numbering starts at 0, so the first 64 entries are 0.wmv to 63.wmv, the same addresses that
// sixtyFour is built from.
std::string Entries(int count) {
    std::string asx = "<ASX version=\"3.0\">";
    for (int i = 0; i < count; ++i) asx += "<ENTRY><REF HREF=\"http://a/" + std::to_string(i) + ".wmv\"/></ENTRY>";
    return asx + "</ASX>";
}

// A file may hold zero bytes, hence std::string. One built from a bare literal still stops at the
// first zero, so such cases give an explicit length or append the zero. The unnamed namespace
// keeps this type apart from the Case of the subtitle tests, which is also in nilo::media.
struct Case {
    const char* what;
    std::string bytes;
    ReferenceEntries entries;
};

// The size check is an ASSERT so that a mismatch leaves this function before the loop can index
// past the end of the shorter list. The caller still goes on with its next case.
void ExpectEntries(const ReferenceEntries& read, const ReferenceEntries& expected) {
    ASSERT_EQ(read.size(), expected.size());
    for (size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i].address, expected[i].address);
        EXPECT_EQ(read[i].isReferenceFile, expected[i].isReferenceFile);
        // Fallbacks are compared in order, so a swapped pair fails too.
        EXPECT_EQ(read[i].fallbacks, expected[i].fallbacks);
    }
}

TEST(ReferenceFile, EntriesAreReadInOrder) {
    // The Korean letters make the encoding matter: each takes three bytes in UTF-8 and two in
    // UTF-16. The three byte-order mark cases wrap this same text and must all give koreanEntries.
    const std::string korean = "<ASX version=\"3.0\"><ENTRY><REF HREF=\"http://a/영화.wmv\"/></ENTRY>"
                               "<ENTRY><REF HREF=\"http://a/2.wmv\"/></ENTRY></ASX>";
    // Addresses come out as UTF-8 with their letters as written, not percent-encoded.
    const ReferenceEntries koreanEntries = {{"http://a/영화.wmv", false, {}}, {"http://a/2.wmv", false, {}}};
    // In the entity case &#65;, &#x42; and &#xAC00; become A, B and 가, while an unknown name, a
    // surrogate number, an empty number and a lone & stay as they were typed. In the broken UTF-16
    // case the bytes 00 D8 read as D800, half of a surrogate pair with no second half after it, so
    // what follows is lost and the first entry is kept. Those two bytes need their explicit
    // length, since the literal starts with a zero.
    const Case cases[] = {
        {"plain, two entries",
         "<ASX version=\"3.0\">\r\n  <TITLE>Library films</TITLE>\r\n"
         "  <ENTRY>\r\n    <TITLE>One</TITLE>\r\n    <REF HREF=\"http://films.example/one.wmv\"/>\r\n  </ENTRY>\r\n"
         "  <ENTRY><REF HREF=\"https://films.example/two.wmv\" /></ENTRY>\r\n</ASX>\r\n",
         {{"http://films.example/one.wmv", false, {}}, {"https://films.example/two.wmv", false, {}}}},
        {"names in any case",
         "<asx VERSION=\"3.0\"><Entry><rEf hReF=\"http://a/1.wmv\"></rEf></Entry>"
         "<entry><ref href=\"http://a/2.wmv\"></ENTRY></asx>",
         {{"http://a/1.wmv", false, {}}, {"http://a/2.wmv", false, {}}}},
        {"single quotes and bare values",
         "<ASX><ENTRY><REF HREF='http://a/1.wmv?t=\"x\"'/></ENTRY><ENTRY><REF HREF=http://a/2.wmv></ENTRY>"
         "<ENTRY><REF TITLE HREF = http://a/3.wmv /></ENTRY></ASX>",
         {{"http://a/1.wmv?t=\"x\"", false, {}}, {"http://a/2.wmv", false, {}}, {"http://a/3.wmv", false, {}}}},
        {"entities, and white space around the address",
         "<ASX><ENTRY><REF HREF=\"http://a/f.wmv?a=1&amp;b=&lt;2&gt;&amp;c=&quot;&apos;&#65;&#x42;&#xAC00;"
         "&bogus;&#xD800;&#;&\"/></ENTRY><ENTRY><REF HREF=\"  \r\n http://a/t.wmv \t\"/></ENTRY></ASX>",
         {{"http://a/f.wmv?a=1&b=<2>&c=\"'AB가&bogus;&#xD800;&#;&", false, {}}, {"http://a/t.wmv", false, {}}}},
        {"comments hide a REF and an ENTRY",
         "<ASX><ENTRY><!-- <REF HREF=\"http://a/hidden.wmv\"/> --><REF HREF=\"http://a/shown.wmv\"/></ENTRY>"
         "<!--<ENTRY><REF HREF=\"http://a/gone.wmv\"/></ENTRY>--></ASX>",
         {{"http://a/shown.wmv", false, {}}}},
        {"an ENTRY's further REFs are its fallbacks",
         "<ASX><ENTRY><REF/><REF HREF=\"\"/><REF HREF=\"http://a/main.wmv\"/><REF HREF=\"mms://a/backup.wmv\"/>"
         "</ENTRY><REF HREF=\"http://a/outside.wmv\"/></ASX>",
         {{"http://a/main.wmv", false, {"mms://a/backup.wmv"}}}},
        {"ENTRYREF is an entry of its own",
         "<ASX><ENTRYREF HREF=\"http://a/more.asx\"/><ENTRY><REF HREF=\"http://a/1.wmv\"/></ENTRY>"
         "<EntryRef href='next.wvx'></ASX>",
         {{"http://a/more.asx", true, {}}, {"http://a/1.wmv", false, {}}, {"http://films.example/lib/next.wvx", true, {}}}},
        {"the INI form",
         "[Reference]\r\nRef1=http://a/1.wmv\r\nREF2 = http://a/2.wmv?MSWMExt=.asf\r\nTitle=x\r\nRefX=http://a/no.wmv\r\n"
         "ref3=three.wmv\r\n[Other]\r\nRef4=http://a/no.wmv\r\n",
         {{"http://a/1.wmv", false, {}},
          {"http://a/2.wmv?MSWMExt=.asf", false, {}},
          {"http://films.example/lib/three.wmv", false, {}}}},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + korean, koreanEntries},
        {"UTF-16LE with its byte-order mark", "\xFF\xFE" + Utf16(korean, "UTF-16LE"), koreanEntries},
        {"UTF-16BE with its byte-order mark", "\xFE\xFF" + Utf16(korean, "UTF-16BE"), koreanEntries},
        {"UTF-16 broken after its first entry",
         "\xFF\xFE" + Utf16("<ASX><ENTRY><REF HREF=\"http://a/1.wmv\"/></ENTRY>", "UTF-16LE") + std::string("\x00\xD8", 2) +
             Utf16("<ENTRY><REF HREF=\"http://a/2.wmv\"/></ENTRY></ASX>", "UTF-16LE"),
         {{"http://a/1.wmv", false, {}}}},
        {"INI form in UTF-16", "\xFF\xFE" + Utf16("[Reference]\nRef1=http://a/1.wmv\n", "UTF-16LE"),
         {{"http://a/1.wmv", false, {}}}},
        {"other schemes are read, not judged, in order",
         "<ASX><ENTRY><REF HREF=\"file:///etc/passwd\"/></ENTRY><ENTRY><REF HREF=\"http://a/1.wmv\"/></ENTRY>"
         "<ENTRY><REF HREF=\"data:video/x-ms-wmv;base64,AAAA\"/></ENTRY><ENTRY><REF HREF=\"ftp://a/2.wmv\"/></ENTRY>"
         "<ENTRY><REF HREF=\"javascript:alert(1)\"/></ENTRY></ASX>",
         {{"file:///etc/passwd", false, {}},
          {"http://a/1.wmv", false, {}},
          {"data:video/x-ms-wmv;base64,AAAA", false, {}},
          {"ftp://a/2.wmv", false, {}},
          {"javascript:alert(1)", false, {}}}},
        {"relative addresses against the file's own",
         "<ASX><ENTRY><REF HREF=\"one.wmv\"/></ENTRY><ENTRY><REF HREF=\"/root.wmv\"/></ENTRY>"
         "<ENTRY><REF HREF=\"//cdn.example/x.wmv\"/></ENTRY><ENTRY><REF HREF=\"sub/x.wmv?a=b\"/></ENTRY></ASX>",
         {{"http://films.example/lib/one.wmv", false, {}},
          {"http://films.example/root.wmv", false, {}},
          {"http://cdn.example/x.wmv", false, {}},
          {"http://films.example/lib/sub/x.wmv?a=b", false, {}}}},
        {"an XML declaration and a doctype before",
         "<?xml version=\"1.0\"?><!DOCTYPE asx><ASX><ENTRY><REF HREF=\"http://a/1.wmv\"/></ENTRY></ASX>",
         {{"http://a/1.wmv", false, {}}}},
        {"the text ends inside a tag",
         "<ASX><ENTRY><REF HREF=\"http://a/1.wmv\"/></ENTRY><ENTRY><REF HREF=\"http://a/2.wmv\"", {{"http://a/1.wmv", false, {}}}},
        {"the text ends inside a quoted value",
         "<ASX><ENTRY><REF HREF=\"http://a/1.wmv\"/></ENTRY><ENTRY><REF HREF='http://a/2.wmv/></ENTRY></ASX>",
         {{"http://a/1.wmv", false, {}}}},
        {"the text ends inside a comment",
         "<ASX><ENTRY><REF HREF=\"http://a/1.wmv\"/></ENTRY><!-- <ENTRY><REF HREF=\"http://a/2.wmv\"/></ENTRY>",
         {{"http://a/1.wmv", false, {}}}},
        {"garbage", std::string("\x89PNG\r\n\x1a\n") + '\0' + "<<>>&&;;\"'=/<a b='c'>", {}},
        {"a web page", "<html><body><a href=\"http://a/1.wmv\">film</a></body></html>", {}},
        {"nothing", "", {}},
        {"white space only", " \r\n\t", {}},
        {"an ASX without entries", "<ASX version=\"3.0\"><TITLE>none</TITLE></ASX>", {}},
    };
    for (const Case& c : cases) {
        // The label is the one thing that tells which row failed, as the checks themselves are in
        // ExpectEntries.
        SCOPED_TRACE(c.what);
        ExpectEntries(ReadReferenceFile(c.bytes, kBase), c.entries);
    }
}

// What a hostile server could send: all of it is read in one pass, so each
// of these ends at once rather than after minutes.
TEST(ReferenceFile, CapsAndHostileFiles) {
    // This is 1,048,576 letters. Put after other text it makes a file longer than the 1 MiB that
    // is read, so whatever would close the tag could not be seen anyway.
    const std::string mib(1 << 20, 'a');
    // This whole entry, 48 bytes long, stands before the filler in most cases. Finding it in the
    // result shows that the bad part after it does not cost the entries already read. The ASX
    // element stays open so that more can follow.
    const std::string first = "<ASX><ENTRY><REF HREF=\"http://a/1.wmv\"/></ENTRY>";
    const ReferenceEntries one = {{"http://a/1.wmv", false, {}}};
    // The cap is 64 entries, counted from the start of the file: 0.wmv to 63.wmv stay and 64.wmv
    // to 9999.wmv are left out. The XML and the INI case share this list, so both must number from
    // 0.
    ReferenceEntries sixtyFour;
    for (int i = 0; i < 64; ++i) sixtyFour.push_back({"http://a/" + std::to_string(i) + ".wmv", false, {}});
    // REF 0 gives the entry its address, REFs 1 to 8 fill the fallbacks, and REFs 9 to 9999 are
    // dropped.
    ReferenceEntries eightFallbacks = {{"http://a/0.wmv", false, {}}};
    for (int i = 1; i <= 8; ++i) eightFallbacks[0].fallbacks.push_back("http://a/" + std::to_string(i) + ".wmv");
    // The ENTRY is not closed. At about 300 KB the whole text is read, so this case also shows
    // that an entry still open at the end of the text counts once it has an address.
    std::string manyRefs = "<ASX><ENTRY>";
    for (int i = 0; i < 10000; ++i) manyRefs += "<REF HREF=\"http://a/" + std::to_string(i) + ".wmv\"/>";
    std::string manyIni = "[Reference]\n";
    // The first key is Ref0, so zero has to be accepted as a number for the result to start at
    // 0.wmv.
    for (int i = 0; i < 10000; ++i) manyIni += "Ref" + std::to_string(i) + "=http://a/" + std::to_string(i) + ".wmv\n";

    const Case cases[] = {
        {"10,000 entries, of which 64 are read", Entries(10000), sixtyFour},
        {"10,000 INI entries, of which 64 are read", manyIni, sixtyFour},
        {"10,000 REFs in one entry: 8 fallbacks kept", manyRefs, eightFallbacks},
        {"a 1 MiB line without '>'", first + "<ENTRY><REF HREF=" + mib, one},
        {"1 MiB of '<'", first + std::string(1 << 20, '<'), one},
        {"1 MiB of unterminated tags", first + [] {
             // 262,144 tags open and none closes. A reader that searched for the closing bracket
             // afresh from each of them would run to the end of the text every time.
             std::string tags;
             while (tags.size() < (1 << 20)) tags += "<a b";
             return tags;
         }(), one},
        {"1 MiB of opened comments", first + [] {
             // The same trap for comments: no end mark follows any of the 262,144 openings, so a
             // search for it must not be repeated.
             std::string comments;
             while (comments.size() < (1 << 20)) comments += "<!--";
             return comments;
         }(), one},
        {"1 MiB of attributes without values", first + "<ENTRY><REF " + std::string(1 << 20, ' ') + mib, one},
        {"1 MiB of '&' in an address", first + "<ENTRY><REF HREF=\"" + std::string((1 << 20) - 100, '&') + "\"/></ENTRY>",
         one},
        {"1 MiB of '&#1' in an address", first + [] {
             // These references have digits but no semicolon, so each has to be given up on after
             // a short look ahead.
             std::string entities = "<ENTRY><REF HREF=\"";
             while (entities.size() < (1 << 20) - 100) entities += "&#1";
             // Stopping 100 bytes short leaves room for the 48 bytes of first and the 11 that
             // close the entry. The address is therefore complete within the first MiB and is
             // dropped for its length, not for being cut off.
             return entities + "\"/></ENTRY>";
         }(), one},
        {"a 1 MiB INI line", "[Reference]\nRef1=http://a/1.wmv\nRef2=" + mib, one},
        {"an address over 4 KiB is dropped, its fallback taken",
         "<ASX><ENTRY><REF HREF=\"http://a/" + std::string(4096, 'x') + "\"/><REF HREF=\"http://a/1.wmv\"/></ENTRY>", one},
        {"an address of 4 KiB is kept",
         "<ASX><ENTRY><REF HREF=\"http://a/" + std::string(4096 - 9, 'x') + "\"/></ENTRY>",
         {{"http://a/" + std::string(4096 - 9, 'x'), false, {}}}},
        {"a relative address over 4 KiB once resolved",
         "<ASX><ENTRY><REF HREF=\"" + std::string(4090, 'x') + "\"/></ENTRY>", {}},
        {"only the first MiB is read", first + std::string(1 << 20, ' ') + Entries(1), one},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectEntries(ReadReferenceFile(c.bytes, kBase), c.entries);
    }
}

// An entry is judged by its first address alone: the file: entry is refused although its fallback
// is an http one. Only http, https and mms pass here, in any case of letters; mmsh does not.
TEST(ReferenceFile, EntriesSplitIntoPlayedAndRefused) {
    // The entries come from the real reader, which passes all schemes through, so this also checks
    // that the two steps fit together. All addresses are absolute and kBase has no effect on them.
    const ReferenceEntries entries = ReadReferenceFile(
        "<ASX><ENTRY><REF HREF=\"file:///etc/passwd\"/><REF HREF=\"http://a/0.wmv\"/></ENTRY>"
        "<ENTRY><REF HREF=\"http://a/1.wmv\"/><REF HREF=\"ftp://a/1.wmv\"/><REF HREF=\"MMS://a/1b.wmv\"/></ENTRY>"
        "<ENTRY><REF HREF=\"data:video/x-ms-wmv;base64,AAAA\"/></ENTRY><ENTRY><REF HREF=\"mms://a/2.wmv\"/></ENTRY>"
        "<ENTRY><REF HREF=\"ftp://a/3.wmv\"/></ENTRY><ENTRYREF HREF=\"HTTPS://a/more.asx\"/>"
        "<ENTRY><REF HREF=\"javascript:alert(1)\"/></ENTRY><ENTRY><REF HREF=\"https://a/4.wmv\"/></ENTRY>"
        "<ENTRY><REF HREF=\"mmsh://a/5.wmv\"/></ENTRY></ASX>",
        kBase);
    const SplitEntries split = SplitPlayable(entries);
    ExpectEntries(split.play, {{"http://a/1.wmv", false, {"http://a/1b.wmv"}},
                               {"http://a/2.wmv", false, {}},
                               {"HTTPS://a/more.asx", true, {}},
                               {"https://a/4.wmv", false, {}}});
    // Refused entries keep their order, their addresses as read and their fallbacks.
    ExpectEntries(split.refused, {{"file:///etc/passwd", false, {"http://a/0.wmv"}},
                                  {"data:video/x-ms-wmv;base64,AAAA", false, {}},
                                  {"ftp://a/3.wmv", false, {}},
                                  {"javascript:alert(1)", false, {}},
                                  {"mmsh://a/5.wmv", false, {}}});
}

TEST(ReferenceFile, AddressesAreResolvedAgainstTheFile) {
    const struct {
        const char* base;
        const char* href;
        const char* resolved;
    } cases[] = {
        {"http://h/dir/list.asx", "a.wmv", "http://h/dir/a.wmv"},
        {"http://h/dir/list.asx?x=/y#z", "a.wmv", "http://h/dir/a.wmv"},
        {"http://h/dir/", "sub/a.wmv", "http://h/dir/sub/a.wmv"},
        {"http://h/dir/list.asx", "/a.wmv", "http://h/a.wmv"},
        {"https://h:8080/dir/list.asx", "//cdn/a.wmv", "https://cdn/a.wmv"},
        {"http://h/dir/list.asx?x=1", "?id=2", "http://h/dir/list.asx?id=2"},
        {"http://h", "a.wmv", "http://h/a.wmv"},
        {"http://h?q=/x", "/a.wmv", "http://h/a.wmv"},
        {"http://h/dir/list.asx", "mms://m/a.wmv", "mms://m/a.wmv"},
        {"http://h/dir/list.asx", "javascript:x", "javascript:x"},
        {"", "a.wmv", "a.wmv"},
        {"list.asx", "a.wmv", "a.wmv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.href);
        EXPECT_EQ(ResolveAgainst(c.base, c.href), c.resolved);
    }
}

TEST(ReferenceFile, ReferenceFilesAreToldByAddress) {
    const struct {
        const char* address;
        bool reference;
    } cases[] = {
        {"http://h/films/list.asx", true},
        {"http://h/films/LIST.WVX?seat=4", true},
        {"https://h/a.Wax#top", true},
        {"mms://h/a.asx", true},
        {"http://h/a.wmv", false},
        {"http://h/a.wmv?next=b.asx", false},
        {"http://h/a.wmv#b.asx", false},
        {"http://h/a.asx.wmv", false},
        {"http://h.asx", false},
        {"http://h/asx", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(IsReferenceFileAddress(c.address), c.reference);
    }
}

// The mark has to come first, after at most a byte-order mark and white space: [Other] before
// [Reference] is enough to fail. The element name must end after asx, which rules out asxml. The
// search for it stops within 4 KiB, so a long run of spaces hides a real ASX.
TEST(ReferenceFile, ReferenceFilesAreToldByTheirBytes) {
    const struct {
        const char* what;
        // The UTF-16 rows and the film row hold zero bytes. The film row gives its length of 16
        // because a bare literal would end at the zero after its tenth byte.
        std::string bytes;
        bool reference;
    } cases[] = {
        {"ASX", "<ASX version=\"3.0\"><ENTRY/></ASX>", true},
        {"ASX in lower case after white space", " \r\n\t<asx>", true},
        {"ASX after a UTF-8 byte-order mark", "\xEF\xBB\xBF<Asx version='3.0'>", true},
        {"ASX in UTF-16LE", "\xFF\xFE" + Utf16("\r\n<ASX version=\"3.0\">", "UTF-16LE"), true},
        {"ASX in UTF-16BE", "\xFE\xFF" + Utf16("<ASX>", "UTF-16BE"), true},
        {"the INI form", "[Reference]\r\nRef1=http://h/a.wmv\r\n", true},
        {"the INI form in lower case", "\n[reference]\nref1=http://h/a.wmv\n", true},
        {"another INI section first", "[Other]\n[Reference]\nRef1=http://h/a.wmv\n", false},
        {"another element named asx...", "<asxml>", false},
        {"ASX after 4 KiB of white space", std::string(4096, ' ') + "<ASX>", false},
        {"a web page", "<html><body><asx>", false},
        {"a film", std::string("0&\xB2u\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16), false},
        {"nothing", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LooksLikeReferenceFile(c.bytes), c.reference);
    }
}

}  // namespace
}  // namespace nilo::media
