// The save export's file work: which requests, files and reply schemes give a reply, what the reply
// holds, and that every refusal sends nothing and logs no file bytes.
#include "core/Symbol.h"
#include "platform/ios/SaveExport.h"
#include "resource/TempTree.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes the hash as lower-case hex without prefix or leading zeros. A 64-bit value needs at most
// 16 digits and the closing null, which fits the 24 bytes.
std::string ExportHashText(const char* name) {
    char text[24];
    std::snprintf(text, sizeof(text), "%" PRIx64, Symbol(name).mCrc64);
    return text;
}

// Builds a request in the form the export expects: the export scheme, the file name's hash in the
// host position, then the scheme to reply to as the path.
std::string ExportURLFor(const char* name, const std::string& replyScheme) {
    return std::string(kExportScheme) + "://" + ExportHashText(name) + "/" + replyScheme;
}

// Gives each test a "docs" folder with one three-byte save and runs requests through Export, which
// leaves the reply and the log in members for the checks that follow.
class SaveExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        mTree.MakeFolder("docs");
        mDocs = mTree.Path("docs/");
        // The length is passed explicitly because the first byte is zero and would otherwise end
        // the text. The bytes 00 and 10 show that each byte takes two digits, and AB shows the
        // letter case.
        WriteBytes("docs/save1.save", std::string("\x00\xAB\x10", 3));
    }

    // A failed ASSERT here only leaves this helper; the test that called it is marked as failed
    // but keeps running.
    void WriteBytes(const std::string& relative, const std::string& bytes) {
        FILE* file = std::fopen(mTree.Path(relative).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        std::fclose(file);
    }

    SaveExportResult Export(const std::string& url, const std::string& allowed = "replyapp") {
        // The reply starts with a marker text, so a refusal passes the "empty" checks only if the
        // builder clears the reply itself.
        mReply = "untouched";
        mLog.clear();
        return BuildSaveExportReply(url, mDocs, allowed, mReply, mLog);
    }

    TempTree mTree;
    std::string mDocs;
    std::string mReply;
    std::string mLog;
};

TEST_F(SaveExportTest, ReplyCarriesTheFileAsLowerCaseHexAndTheLogOnlyNameAndSize) {
    EXPECT_EQ(Export(ExportURLFor("save1.save", "replyapp")), eSaveExportSent);
    EXPECT_EQ(mReply, "replyapp://00ab10");
    EXPECT_NE(mLog.find("\"save1.save\", 3 bytes"), std::string::npos) << mLog;
    // The log may name the file and its size but must not repeat the hex sent in the reply.
    EXPECT_EQ(mLog.find("00ab10"), std::string::npos) << mLog;
}

TEST_F(SaveExportTest, AcceptedForms) {
    WriteBytes("docs/Upper.SAVE", "\x7f");
    WriteBytes("docs/empty.save", "");
    std::string upperHash = ExportHashText("save1.save");
    // The cast matters: toupper is undefined for negative char values.
    for (char& c : upperHash)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    // Variations that must still be sent: hash digits in upper case, spaces around entries of the
    // allowed list, punctuation inside a scheme, and further path text after the reply scheme,
    // which is dropped. "upper.save" finds "Upper.SAVE" because the hash ignores case, and an
    // empty file gives a reply with nothing after "://".
    const struct {
        std::string mUrl;
        std::string mAllowed;
        const char* mpReply;
    } kCases[] = {
        {std::string(kExportScheme) + "://" + upperHash + "/replyapp", "replyapp", "replyapp://00ab10"},
        {ExportURLFor("save1.save", "replyapp"), " other , replyapp ", "replyapp://00ab10"},
        {ExportURLFor("save1.save", "a.b-c+d"), "x,a.b-c+d", "a.b-c+d://00ab10"},
        {ExportURLFor("save1.save", "replyapp/more"), "replyapp", "replyapp://00ab10"},
        {ExportURLFor("upper.save", "replyapp"), "replyapp", "replyapp://7f"},
        {ExportURLFor("empty.save", "replyapp"), "replyapp", "replyapp://"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(Export(c.mUrl, c.mAllowed), eSaveExportSent) << c.mUrl << ": " << mLog;
        EXPECT_EQ(mReply, c.mpReply) << c.mUrl;
    }
}

// The request is hashed from "save1.save", which exists with that exact spelling, but an exact
// match gets no preference. Names sort by byte value: 'A' (0x41) comes before 'a' (0x61), and 'S'
// before 's', so "SAVE1.save" with byte 01 is chosen. The test needs a file system that tells case
// apart.
TEST_F(SaveExportTest, NamesDifferingInCaseShareTheHashAndTheFirstInNameOrderGoes) {
    WriteBytes("docs/SAVE1.save", "\x01");
    WriteBytes("docs/Save1.save", "\x02");
    EXPECT_EQ(Export(ExportURLFor("save1.save", "replyapp")), eSaveExportSent);
    EXPECT_EQ(mReply, "replyapp://01") << "\"SAVE1.save\" sorts before \"Save1.save\" and \"save1.save\"";
}

TEST_F(SaveExportTest, EveryRefusalSendsNothingAndLogsNoBytes) {
    WriteBytes("docs/notes.txt", "secret");
    WriteBytes("outside.save", "secret");
    // The link sits in the save folder under a fitting name but leads to a file outside it, so it
    // must be refused although its target is readable.
    ASSERT_EQ(symlink(mTree.Path("outside.save").c_str(), mTree.Path("docs/link.save").c_str()), 0);
    mTree.MakeFolder("docs/folder.save");
    // Opening a pipe for reading normally waits for a writer, so an export that simply opened it
    // would hang the test.
    ASSERT_EQ(mkfifo(mTree.Path("docs/pipe.save").c_str(), 0600), 0);
    // A sparse file past the limit: refused from its size, never read.
    const int big = open(mTree.Path("docs/big.save").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(big, 0);
    // One byte over the limit, the smallest size that has to be refused.
    ASSERT_EQ(ftruncate(big, kMaxExportFileBytes + 1), 0);
    close(big);
    const std::string scheme(kExportScheme);
    const std::string hash = ExportHashText("save1.save");
    // A well-formed request for an absent file is the one case answered with NoMatch; the others
    // are Refused. Being on the allowed list is not enough, as "1app" and "re ply" are listed but
    // are not valid schemes. The comparison is exact, so "replyap" and "REPLYAPP" both fail
    // against "replyapp". A hash padded with sixteen zeros is refused even though its numeric
    // value is unchanged.
    const struct {
        std::string mUrl;
        std::string mAllowed;
        SaveExportResult mResult;
    } kCases[] = {
        {ExportURLFor("save1.save", "otherapp"), "replyapp", eSaveExportRefused},
        {ExportURLFor("save1.save", "replyapp"), "", eSaveExportRefused},
        {ExportURLFor("save1.save", "replyap"), "replyapp", eSaveExportRefused},
        {ExportURLFor("save1.save", "REPLYAPP"), "replyapp", eSaveExportRefused},
        {ExportURLFor("save1.save", ""), "replyapp,", eSaveExportRefused},
        {scheme + "://" + hash, "replyapp", eSaveExportRefused},
        {scheme + ":" + "//" + hash + "/1app", "1app", eSaveExportRefused},
        {ExportURLFor("save1.save", "re ply"), "re ply", eSaveExportRefused},
        {ExportURLFor("notes.txt", "replyapp"), "replyapp", eSaveExportRefused},
        {ExportURLFor("link.save", "replyapp"), "replyapp", eSaveExportRefused},
        {ExportURLFor("folder.save", "replyapp"), "replyapp", eSaveExportRefused},
        {ExportURLFor("pipe.save", "replyapp"), "replyapp", eSaveExportRefused},
        {ExportURLFor("big.save", "replyapp"), "replyapp", eSaveExportRefused},
        {ExportURLFor("missing.save", "replyapp"), "replyapp", eSaveExportNoMatch},
        {scheme + ":///replyapp", "replyapp", eSaveExportRefused},
        {scheme + "://0000000000000000" + hash + "/replyapp", "replyapp", eSaveExportRefused},
        {scheme + "://" + hash + "x/replyapp", "replyapp", eSaveExportRefused},
        {scheme + "://x" + hash + "/replyapp", "replyapp", eSaveExportRefused},
        {scheme + ":/", "replyapp", eSaveExportRefused},
        {scheme, "replyapp", eSaveExportRefused},
        {"Export-qvg-data-dunmarrow100://" + hash + "/replyapp", "replyapp", eSaveExportRefused},
        {ExportURLFor("save1.save", "replyapp") + std::string(kMaxShellURLBytes, 'a'), "replyapp", eSaveExportRefused},
    };
    for (const auto& c : kCases) {
        // The address is shortened in failure messages because the last case is longer than
        // kMaxShellURLBytes.
        EXPECT_EQ(Export(c.mUrl, c.mAllowed), c.mResult) << c.mUrl.substr(0, 120) << ": " << mLog;
        EXPECT_TRUE(mReply.empty()) << c.mUrl.substr(0, 120);
        EXPECT_FALSE(mLog.empty());
        // "secret" is the content of both notes.txt and the link's target, and "00ab10" is
        // save1.save in hex, so both plain and encoded leaks would show.
        EXPECT_EQ(mLog.find("secret"), std::string::npos) << mLog;
        EXPECT_EQ(mLog.find("00ab10"), std::string::npos) << mLog;
    }
}

TEST_F(SaveExportTest, LogLinesCutLongAndUnprintableTexts) {
    EXPECT_EQ(Export(ExportURLFor("save1.save", std::string(1000, 'q'))), eSaveExportRefused);
    // The limit is far below the 1000 letters of the reply scheme, so the line passes only if the
    // logged text is cut.
    EXPECT_LT(mLog.size(), 160u) << mLog;
    EXPECT_EQ(Export(ExportURLFor("save1.save", "a\x01\xFF")), eSaveExportRefused);
    EXPECT_NE(mLog.find("\"a??\""), std::string::npos) << mLog;
}

// The request is hashed from the very name on disk and still finds nothing, so the name itself
// rules the file out. The next lookup shows that such an entry does not stop the search from
// finding others, and a folder that does not exist gives an empty name.
TEST_F(SaveExportTest, NamesOutsideAsciiNeverMatch) {
    WriteBytes("docs/caf\xC3\xA9.save", "\x05");
    EXPECT_EQ(Export(ExportURLFor("caf\xC3\xA9.save", "replyapp")), eSaveExportNoMatch);
    EXPECT_EQ(FindExportFileName(mDocs, Symbol("save1.save").mCrc64), "save1.save");
    EXPECT_EQ(FindExportFileName(mTree.Path("nowhere/"), Symbol("save1.save").mCrc64), "");
}

TEST_F(SaveExportTest, SchemeRulesAndSuffix) {
    // A scheme starts with an ASCII letter and goes on with letters, digits, '+', '-' or '.';
    // hence "a1+-." passes while "1a" and "a_b" do not.
    const struct {
        const char* mpScheme;
        bool mbValid;
    } kSchemes[] = {{"a", true},    {"replyapp", true}, {"a1+-.", true},    {"Z", true},
                    {"", false},    {"1a", false},      {"+a", false},      {"a_b", false},
                    {"a b", false}, {"a:b", false},     {"\xC3\xA9", false}};
    for (const auto& c : kSchemes)
        EXPECT_EQ(IsValidURLScheme(c.mpScheme), c.mbValid) << c.mpScheme;
    EXPECT_EQ(GetURLScheme("abc://x:y"), "abc");
    // Without a colon the whole text comes back, so this result alone cannot tell whether the
    // input was a URL; IsExportURL requires the colon as well.
    EXPECT_EQ(GetURLScheme("noscheme"), "noscheme");
    EXPECT_FALSE(IsExportURL(kExportScheme)) << "a scheme needs its ':'";
    EXPECT_TRUE(IsExportURL(std::string(kExportScheme) + ":"));
    // Stray commas leave empty entries in the list, and an empty scheme must not match one of
    // them.
    EXPECT_FALSE(IsReplySchemeAllowed("", ",,"));
    // Tabs around an entry are trimmed like spaces.
    EXPECT_TRUE(IsReplySchemeAllowed("b", "a,\tb\t,c"));
    // The suffix counts in any letter case but only at the very end and with its dot: ".save"
    // alone passes, "save" and "a.save.txt" do not.
    const struct {
        const char* mpName;
        bool mbSave;
    } kNames[] = {{"a.save", true}, {".save", true},  {"A.SaVe", true},     {"a.saves", false},
                  {"save", false},  {"a.sav", false}, {"a.save.txt", false}};
    for (const auto& c : kNames)
        EXPECT_EQ(HasSaveFileSuffix(c.mpName), c.mbSave) << c.mpName;
}

} // namespace
