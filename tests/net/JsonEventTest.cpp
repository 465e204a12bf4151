// JSON events over the yajl adapter, and the cloud-save manifest built from them.
#include "core/FileMemory.h"
#include "net/JsonEvent.h"
#include "net/SyncFsManifest.h"
#include "tests/common/BoundedWait.h"
#include "tests/common/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

// Records every event as text and keeps the conventional path.
class RecordingHandler final : public JsonEvent::Handler {
public:
    // The path holds the open containers and the key whose value is awaited. For {"a": [1]} it
    // grows to map, key, array; the 1 changes nothing because an array is on top. The array's end
    // removes the array and then the key, and the map's end removes the map. mPath belongs to the
    // Handler base.
    void OnEvent(JsonEvent& event) override {
        mEvents.push_back(Describe(event));
        const JsonEvent::Type type = event.mType;
        if (type == JsonEvent::eJsonStartMap || type == JsonEvent::eJsonMapKey || type == JsonEvent::eJsonStartArray)
            mPath.push_back(event);
        if ((type == JsonEvent::eJsonEndMap || type == JsonEvent::eJsonEndArray) && !mPath.empty())
            mPath.pop_back();
        // End events count as values here: a container that has just closed is the value of the
        // key before it, so that key must go as well. This has to run after the container itself
        // was removed.
        const bool value =
            type != JsonEvent::eJsonStartMap && type != JsonEvent::eJsonMapKey && type != JsonEvent::eJsonStartArray;
        if (value && !mPath.empty() && mPath.back().mType == JsonEvent::eJsonMapKey)
            mPath.pop_back();
    }
    // The prefix letter keeps types apart, so the number 1 is "i1" and the string "1" is "s1".
    // std::to_string writes doubles with six decimals, which is why 2.5 appears as "d2.500000" in
    // the tables.
    static std::string Describe(const JsonEvent& event) {
        switch (event.mType) {
        case JsonEvent::eJsonNull:
            return "null";
        case JsonEvent::eJsonBoolean:
            return event.mbValue ? "true" : "false";
        case JsonEvent::eJsonInteger:
            return "i" + std::to_string(event.mInteger);
        case JsonEvent::eJsonDouble:
            return "d" + std::to_string(event.mDouble);
        case JsonEvent::eJsonString:
            // Built with its size, so a zero byte inside the text does not cut it short.
            return "s" + std::string(event.mText.c_str(), event.mText.size());
        case JsonEvent::eJsonMapKey:
            return "k" + std::string(event.mText.c_str(), event.mText.size());
        case JsonEvent::eJsonStartMap:
            return "{";
        case JsonEvent::eJsonEndMap:
            return "}";
        case JsonEvent::eJsonStartArray:
            return "[";
        case JsonEvent::eJsonEndArray:
            return "]";
        default:
            return "?";
        }
    }
    std::vector<std::string> mEvents;
};

// The empty check leaves out the separator before the first part. It works because Describe
// returns at least one character for each event.
std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : " ") + part;
    return text;
}

// A memory file holding the text, read from its start.
struct TextFile : FileMemory {
    // Without the Seek, reading would begin after the text just written. The parser would then see
    // an empty document, which counts as valid, and tests that expect success could pass without
    // reading anything.
    explicit TextFile(const std::string& text) {
        Write(text.data(), int32_t(text.size()));
        Seek(0, kSeekStart);
    }
};

bool ParseText(const std::string& text, RecordingHandler& handler) {
    TextFile file(text);
    return JsonEvent::ParseFile(handler, &file);
}

// The file is destroyed on return, so what the tests later read from the manifest must be held by
// the manifest itself.
bool ParseManifest(const std::string& text, SyncFs::Manifest& manifest) {
    TextFile file(text);
    return manifest.Parse(&file);
}

// Name, url and md5 go in without JSON escaping, so callers write the escapes themselves: the C++
// literal "a\\\\b" is a\\b in the JSON and reads as a\b. The size is written as a number, not as a
// string.
std::string Entry(const std::string& name, const std::string& md5, int64_t size,
                  const std::string& url = "http://127.0.0.1/c") {
    return "{\"name\": \"" + name + "\", \"url\": \"" + url + "\", \"md5\": \"" + md5 +
           "\", \"content-length\": " + std::to_string(size) + "}";
}

// Two valid digests of 32 lower-case hex digits. Entries given the same one land in the same
// chain.
const std::string kMd5A = "0123456789abcdef0123456789abcdef";
const std::string kMd5B = "fedcba9876543210fedcba9876543210";

// `count` entries "name0".. in order, then one more named `last`.
std::string ManyEntries(int count, const std::string& last) {
    // The comma after each numbered entry is right even for the final one, because `last` follows
    // it. The result holds count + 1 entries, and `last` has another md5, so only its name can
    // clash.
    std::string text = "{\"objects\": [";
    for (int i = 0; i < count; ++i)
        text += Entry("name" + std::to_string(i), kMd5A, 1) + ", ";
    return text + Entry(last, kMd5B, 1) + "]}";
}

} // namespace

TEST(JsonEventTest, DocumentsAndTheirEvents) {
    struct Case {
        std::string mText;
        bool mOk;
        // Events joined by spaces. For a failing row these are the ones delivered before the
        // error, so "[1, 2" still reports both numbers although the array never closes.
        const char* mEvents;
    };
    const Case cases[] = {
        {"", true, ""},
        {" \n\t ", true, ""},
        {"{\"a\": [1, 2.5, true, null, \"x\"]}", true, "{ ka [ i1 d2.500000 true null sx ] }"},
        {"/* comment */ {\"a\": 1} // after", true, "{ ka i1 }"},
        {"[1, 2", false, "[ i1 i2"},
        {"{\"a\": {\"b\": 1}", false, "{ ka { kb i1 }"},
        // A lone number ends with the input.
        {"5", true, "i5"},
        // Bytes after the root are ignored.
        {"[1] trailing", true, "[ i1 ]"},
        {"{\"a\": tru}", false, "{ ka"},
        {"\"\xff\"", false, ""},
    };
    for (const Case& test : cases) {
        RecordingHandler handler;
        ConsoleCapture capture;
        EXPECT_EQ(ParseText(test.mText, handler), test.mOk) << test.mText;
        EXPECT_EQ(Joined(handler.mEvents), test.mEvents) << test.mText;
    }
}

TEST(JsonEventTest, SyntaxErrorIsReportedAndTheFileReadToItsEnd) {
    // An error in the first kilobyte, then more than a kilobyte of text.
    const std::string text = "{\"a\": !" + std::string(3000, ' ') + "}";
    RecordingHandler handler;
    ConsoleCapture capture;
    TextFile file(text);
    EXPECT_FALSE(JsonEvent::ParseFile(handler, &file));
    // The text is 7 + 3000 + 1 = 3008 bytes and the fault is its seventh byte. A parser that
    // stopped reading at the error would leave the position short of the end.
    EXPECT_EQ(file.Tell(), int32_t(text.size()));
    // The text read after the error adds no second line.
    ASSERT_EQ(capture.Count(), 1u);
    EXPECT_EQ(capture.Last().mLevel, 0);
    EXPECT_NE(capture.Last().mText.find("error"), std::string::npos) << capture.Last().mText;
}

// The error line quotes the text around the fault: a terminal's escape sequence, a line break or a
// raw byte there is written as \xNN, never as itself.
TEST(JsonEventTest, ErrorLinesEscapeTheQuotedInput) {
    RecordingHandler handler;
    ConsoleCapture capture;
    EXPECT_FALSE(ParseText("[1, \x1b[2J\x1b]0;title\x07\r\n\xff\x7f]", handler));
    ASSERT_EQ(capture.Count(), 1u);
    const std::string line = capture.Last().mText;
    // The test holds whether char is signed or not: byte 0xff is either negative and below 0x20,
    // or 255 and above 0x7e. The cast in the message prints it as 255 in both cases.
    for (const char c : line)
        EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "byte " << int(static_cast<unsigned char>(c)) << " in " << line;
    // Shows that the escape byte is written out and not merely dropped, with upper-case hex
    // digits.
    EXPECT_NE(line.find("\\x1B[2J"), std::string::npos) << line;
}

TEST(JsonEventTest, NestingPastTheLimitFails) {
    // The brackets balance in both texts, so depth is the only thing that can make the first one
    // fail.
    const std::string deep = std::string(300, '[') + std::string(300, ']');
    const std::string fine = std::string(256, '[') + std::string(256, ']');
    RecordingHandler a, b;
    ConsoleCapture capture;
    EXPECT_FALSE(ParseText(deep, a));
    EXPECT_TRUE(ParseText(fine, b));
}

// A token far longer than the read pieces: the lexer must not go over the bytes it already has at
// every piece (16 MB took minutes that way); gathered once, it takes a fraction of a second.
TEST(JsonEventTest, LongTokensAreGatheredOnce) {
    constexpr size_t kLong = size_t(16) << 20;
    std::string value(kLong, 'v');
    // Each replacement swaps two bytes for two, so the raw length stays 16 MiB. The quotes are
    // escaped because a bare one would end the string.
    for (size_t i = 4096; i < kLong; i += 65536)
        value.replace(i, 2, "\\\"", 2); // escapes spread through it: \" reads as "
    const std::string key(size_t(1) << 20, 'k');
    // Puts a long token of each kind in one document: a 1 MiB key, the 16 MiB string, a 4 MiB
    // block comment and a 1 MiB line comment. The newline ends the line comment; without it the
    // closing brace would be part of it. The number does not fit in 32 bits.
    const std::string text = "{\"" + key + "\": \"" + value + "\", /* " + std::string(size_t(4) << 20, '*') +
                             " */ \"n\": 12345678901234 // " + std::string(size_t(1) << 20, '/') + "\n}";
    // Keeps lengths instead of texts, so a failed comparison prints a few numbers and not
    // megabytes.
    class Lengths final : public JsonEvent::Handler {
    public:
        void OnEvent(JsonEvent& event) override {
            if (event.mType == JsonEvent::eJsonString || event.mType == JsonEvent::eJsonMapKey)
                mTexts.push_back(event.mText.size());
            if (event.mType == JsonEvent::eJsonInteger)
                mInteger = event.mInteger;
        }
        std::vector<size_t> mTexts;
        int64_t mInteger = 0;
    } handler;
    TextFile file(text);
    // The clock starts after the file is built, so only the parsing is timed.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(JsonEvent::ParseFile(handler, &file));
    EXPECT_LT(std::chrono::steady_clock::now() - start, kBoundedWaitLimit);
    // Must use the same start and step as the loop that placed the escapes. It counts 256 of them,
    // and each becomes one character, so the parsed value has 16777216 - 256 = 16776960 bytes.
    size_t escapes = 0;
    for (size_t i = 4096; i < kLong; i += 65536)
        ++escapes;
    // In document order: the long key, its value, then the key "n" with length 1.
    EXPECT_EQ(handler.mTexts, (std::vector<size_t>{key.size(), kLong - escapes, 1}));
    EXPECT_EQ(handler.mInteger, 12345678901234);
}

TEST(JsonEventTest, EventEquality) {
    JsonEvent one(JsonEvent::eJsonInteger), two(JsonEvent::eJsonInteger);
    one.mInteger = 1;
    two.mInteger = 2;
    EXPECT_NE(one, two);
    EXPECT_EQ(JsonEvent(JsonEvent::eJsonMapKey, "a", 1), JsonEvent(JsonEvent::eJsonMapKey, "a", 1));
    EXPECT_NE(JsonEvent(JsonEvent::eJsonMapKey, "a", 1), JsonEvent(JsonEvent::eJsonString, "a", 1));
    // A start event carries no payload, so text and number given to it take no part in the
    // comparison. For the types above, the payload and the type both count.
    JsonEvent open(JsonEvent::eJsonStartMap, "ignored", 7);
    EXPECT_EQ(open, JsonEvent(JsonEvent::eJsonStartMap));
}

// ---- Manifests --------------------------------------------------------------------------------------

TEST(SyncFsManifestTest, ParsesEntriesAndChainsSharedContents) {
    // The list inside "other" comes first and has the same key name, yet only "objects" at the top
    // level counts. Taking it in would give four entries and a total of 41.
    const std::string text = "{\"fsk\": \"k1\", \"other\": {\"objects\": [" + Entry("hidden", kMd5A, 1) +
                             "]}, \"objects\": [" + Entry("a.save", kMd5A, 10) + ", " + Entry("b.save", kMd5B, 20) +
                             ", " + Entry("c.save", kMd5A, 10) + "]}";
    SyncFs::Manifest manifest;
    ASSERT_TRUE(ParseManifest(text, manifest));
    EXPECT_STREQ(manifest.mFsk.c_str(), "k1");
    ASSERT_EQ(manifest.GetEntryCount(), 3);
    // 10 + 20 + 10: contents shared by two entries are counted once for each entry.
    EXPECT_EQ(manifest.mTotal, 40);
    // The later entry heads the chain.
    SyncFs::FileInfo* head = manifest.FindByMd5(String(kMd5A.c_str()));
    ASSERT_NE(head, nullptr);
    EXPECT_STREQ(head->mName.c_str(), "c.save");
    ASSERT_NE(head->mpNextSameMd5, nullptr);
    EXPECT_STREQ(head->mpNextSameMd5->mName.c_str(), "a.save");
    EXPECT_EQ(head->mpNextSameMd5->mpNextSameMd5, nullptr);
    EXPECT_EQ(SyncFs::FileInfo::FindInChain(String("a.save"), head), head->mpNextSameMd5);
    // The search stays within the chain it is given. b.save is in the manifest but under the other
    // md5, so it is not found from this head.
    EXPECT_EQ(SyncFs::FileInfo::FindInChain(String("b.save"), head), nullptr);
    // Every entry is reachable through exactly one chain.
    int32_t reached = 0;
    // The index holds two chains here, c.save with a.save and b.save alone, so the walk counts 2 +
    // 1 = 3.
    for (const auto& [md5, chain] : manifest.mMd5Index)
        for (const SyncFs::FileInfo* entry = chain; entry; entry = entry->mpNextSameMd5)
            ++reached;
    EXPECT_EQ(reached, manifest.GetEntryCount());
}

TEST(SyncFsManifestTest, ValidityTable) {
    struct Case {
        const char* mWhat;
        std::string mText;
        bool mValid;
        // Entries read, including the one that made the manifest invalid. An invalid manifest is
        // therefore not emptied, and callers have to look at the verdict before using its entries.
        int32_t mEntries;
    };
    // Names are compared without regard to ASCII case, so "a" and "A" clash. The bytes c3 89 and
    // c3 a9 differ by the same 0x20 but stay distinct, because only ASCII letters are folded.
    // NAME150 repeats name150 from the middle of 300 names, so the check has to cover all earlier
    // entries and not just neighbours.
    const Case cases[] = {
        {"empty file", "", true, 0},
        {"no objects", "{\"fsk\": \"x\"}", true, 0},
        {"size as a string",
         "{\"objects\": [{\"name\": \"a\", \"url\": \"http://h/a\", \"md5\": \"" + kMd5A +
             "\", \"content-length\": \"12\"}]}",
         true, 1},
        {"objects nested in an entry",
         "{\"objects\": [{\"name\": \"a\", \"url\": \"http://h/a\", \"md5\": \"" + kMd5A +
             "\", \"content-length\": 1, \"objects\": [" + Entry("b", kMd5B, 2) + "]}]}",
         true, 1},
        {"objects not at the top", "[{\"objects\": [" + Entry("a", kMd5A, 1) + "]}]", true, 0},
        {"cut short", "{\"objects\": [" + Entry("a", kMd5A, 1), false, 1},
        {"not JSON", "objects!", false, 0},
        {"upper-case md5", "{\"objects\": [" + Entry("a", "0123456789ABCDEF0123456789ABCDEF", 1) + "]}", true, 1},
        {"short md5", "{\"objects\": [" + Entry("a", "0123", 1) + "]}", false, 1},
        {"parent name", "{\"objects\": [" + Entry("..", kMd5A, 1) + "]}", false, 1},
        {"dot name", "{\"objects\": [" + Entry(".", kMd5A, 1) + "]}", false, 1},
        {"path name", "{\"objects\": [" + Entry("a/b", kMd5A, 1) + "]}", false, 1},
        {"escape name", "{\"objects\": [" + Entry("../x", kMd5A, 1) + "]}", false, 1},
        {"backslash name", "{\"objects\": [" + Entry("a\\\\b", kMd5A, 1) + "]}", false, 1},
        {"colon name", "{\"objects\": [" + Entry("c:x", kMd5A, 1) + "]}", false, 1},
        {"empty name", "{\"objects\": [" + Entry("", kMd5A, 1) + "]}", false, 1},
        {"long name", "{\"objects\": [" + Entry(std::string(256, 'n'), kMd5A, 1) + "]}", false, 1},
        {"repeated name", "{\"objects\": [" + Entry("a", kMd5A, 1) + ", " + Entry("A", kMd5B, 1) + "]}", false, 2},
        {"ftp url", "{\"objects\": [" + Entry("a", kMd5A, 1, "ftp://h/a") + "]}", false, 1},
        {"file url", "{\"objects\": [" + Entry("a", kMd5A, 1, "file:///etc/hostname") + "]}", false, 1},
        {"negative size", "{\"objects\": [" + Entry("a", kMd5A, -1) + "]}", false, 1},
        {"upper-case scheme", "{\"objects\": [" + Entry("a", kMd5A, 1, "HTTPS://h/a") + "]}", true, 1},
        {"scheme with a tail", "{\"objects\": [" + Entry("a", kMd5A, 1, "httpx://h/a") + "]}", false, 1},
        {"three dots and a dot file", "{\"objects\": [" + Entry("...", kMd5A, 1) + ", " + Entry(".a", kMd5B, 1) + "]}",
         true, 2},
        {"control byte name", "{\"objects\": [" + Entry("a\\u0001", kMd5A, 1) + "]}", false, 1},
        {"non-hex md5", "{\"objects\": [" + Entry("a", "0123456789abcdefg123456789abcdef", 1) + "]}", false, 1},
        {"high bytes are not folded",
         "{\"objects\": [" + Entry("\xc3\x89", kMd5A, 1) + ", " + Entry("\xc3\xa9", kMd5B, 1) + "]}", true, 2},
        {"many names, one repeated late", ManyEntries(300, "NAME150"), false, 301},
        {"many names", ManyEntries(300, "name300"), true, 301},
    };
    for (const Case& test : cases) {
        SyncFs::Manifest manifest;
        ConsoleCapture capture;
        EXPECT_EQ(ParseManifest(test.mText, manifest), test.mValid) << test.mWhat;
        // The return value and the stored flag have to agree, since later code may see only the
        // flag.
        EXPECT_EQ(manifest.mbValid, test.mValid) << test.mWhat;
        EXPECT_EQ(manifest.GetEntryCount(), test.mEntries) << test.mWhat;
    }
}

TEST(SyncFsManifestTest, EqualityCopyAndClear) {
    // The text already ends with the outer object's closing brace, so callers add only the opening
    // part. Both entries share one md5, which gives the copy a chain to rebuild.
    const std::string body = "[" + Entry("a", kMd5A, 1) + ", " + Entry("b", kMd5A, 2) + "]}";
    SyncFs::Manifest first, second, renamed, invalid, otherInvalid;
    ASSERT_TRUE(ParseManifest("{\"fsk\": \"one\", \"objects\": " + body, first));
    ASSERT_TRUE(ParseManifest("{\"fsk\": \"two\", \"objects\": " + body, second));
    ASSERT_TRUE(ParseManifest("{\"objects\": [" + Entry("z", kMd5A, 1) + ", " + Entry("b", kMd5A, 2) + "]}", renamed));
    // Both parses fail, so their results are not asserted. Two invalid manifests compare equal
    // whatever their text was, while a valid and an invalid one do not.
    ParseManifest("{", invalid);
    ParseManifest("[", otherInvalid);
    EXPECT_TRUE(first == second); // fsk is not compared
    EXPECT_FALSE(first == renamed);
    EXPECT_FALSE(first == invalid);
    EXPECT_TRUE(invalid == otherInvalid);
    first.mETag = String("tag");
    SyncFs::Manifest copy;
    copy = first;
    EXPECT_TRUE(copy == first);
    EXPECT_STREQ(copy.mETag.c_str(), "tag");
    EXPECT_STREQ(copy.mFsk.c_str(), "one");
    EXPECT_EQ(copy.mTotal, 3);
    // The later entry heads the chain in the copy too, as it does after parsing.
    EXPECT_STREQ(copy.FindByMd5(String(kMd5A.c_str()))->mName.c_str(), "b");
    // The copy has its own entry objects. Sharing them would tie its list and chains to the
    // lifetime of the source.
    EXPECT_NE(copy.mFiles[0], first.mFiles[0]);
    copy.Clear();
    EXPECT_FALSE(copy.mbValid);
    EXPECT_EQ(copy.mTotal, 0);
    EXPECT_FALSE(copy.HasMd5(String(kMd5A.c_str())));
    // Clear drops the entries, the total and the validity but keeps the ETag, so code that wants
    // it gone must reset it separately.
    EXPECT_STREQ(copy.mETag.c_str(), "tag");
}
