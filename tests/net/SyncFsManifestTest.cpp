// What a manifest may declare: names without control bytes and sizes a download can count, and the
// total as the low 32 bits of the sizes' sum.
#include "core/FileMemory.h"
#include "net/SyncFsManifest.h"
#include "net/SyncFsNames.h"
#include "tests/common/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TextFile : FileMemory {
    explicit TextFile(const std::string& text) {
        Write(text.data(), int32_t(text.size()));
        Seek(0, kSeekStart);
    }
};

// A manifest of entries (name as JSON text, size as JSON number text), each its own content.
bool Parse(const std::vector<std::pair<std::string, std::string>>& entries, SyncFs::Manifest& manifest) {
    std::string text = "{\"objects\": [";
    int32_t index = 0;
    for (const auto& [name, size] : entries) {
        char md5[33];
        std::snprintf(md5, sizeof(md5), "%032x", unsigned(++index));
        text += std::string(index > 1 ? ", " : "") + "{\"name\": \"" + name + "\", \"url\": \"http://127.0.0.1/c\", " +
                "\"md5\": \"" + md5 + "\", \"content-length\": " + size + "}";
    }
    text += "]}";
    TextFile file(text);
    ConsoleCapture capture;
    return manifest.Parse(&file);
}

} // namespace

// Names with control bytes, and names a start would delete as what a killed write left.
TEST(SyncFsManifestLimitsTest, NamesWithControlBytesOrTheTemporaryPrefixAreRefused) {
    struct Case {
        const char* mJsonName; // as written in the manifest
        std::string mName;     // as a script would pass it
        bool mValid;
    };
    const Case cases[] = {
        {"a.save", "a.save", true},
        {"caf\\u00e9.save", "caf\xc3\xa9.save", true},
        {"line\\nbreak", "line\nbreak", false},
        {"\\u001b[2Jclear", "\x1b[2Jclear", false},
        {"tab\\tname", "tab\tname", false},
        {"bell\\u0007", "bell\x07", false},
        {"delete\\u007f", "delete\x7f", false},
        {"\\u0001", "\x01", false},
        {".qvtmp.save", ".qvtmp.save", false},
        {".qvtmp.1.2.3", ".qvtmp.1.2.3", false},
        {".qvtmp", ".qvtmp", true},
        {"a.qvtmp.save", "a.qvtmp.save", true},
    };
    for (const Case& test : cases) {
        SyncFs::Manifest manifest;
        EXPECT_EQ(Parse({{test.mJsonName, "1"}}, manifest), test.mValid) << test.mJsonName;
        EXPECT_EQ(manifest.GetEntryCount(), 1) << test.mJsonName;
        EXPECT_EQ(SyncFs::IsValidName(String(test.mName.c_str())), test.mValid) << test.mJsonName;
    }
}

TEST(SyncFsManifestLimitsTest, SizesOutsideTheSignedThirtyTwoBitRangeAreRefused) {
    const std::pair<const char*, bool> cases[] = {
        {"0", true},   {"2147483647", true},           {"2147483648", false},           {"4294967301", false},
        {"-1", false}, {"9223372036854775807", false}, {"-9223372036854775808", false},
    };
    for (const auto& [size, valid] : cases) {
        SyncFs::Manifest manifest;
        EXPECT_EQ(Parse({{"a.save", size}}, manifest), valid) << size;
    }
}

// The total is the sum's low 32 bits, unsigned: two sizes that pass 2^31 - 1 together, then 2^32.
TEST(SyncFsManifestLimitsTest, TheTotalWrapsUnsigned) {
    SyncFs::Manifest two;
    ASSERT_TRUE(Parse({{"a.save", "2147483647"}, {"b.save", "2147483647"}}, two));
    EXPECT_EQ(two.mTotal, 4294967294u);
    EXPECT_EQ(two.SumOfSizes(), int64_t(4294967294));
    SyncFs::Manifest three;
    ASSERT_TRUE(Parse({{"a.save", "2147483647"}, {"b.save", "2147483647"}, {"c.save", "5"}}, three));
    EXPECT_EQ(three.mTotal, 3u);
    EXPECT_EQ(three.SumOfSizes(), int64_t(4294967299));
    SyncFs::Manifest copy;
    copy = three;
    EXPECT_EQ(copy.mTotal, 3u);
}
