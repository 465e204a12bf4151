// Dialog-text markup: the strip rule against its edge list and against core's restart routine on
// random texts, span extraction and ranges, and markers with letters (found ignoring case, removed
// exactly).
#include "language/TextMarkup.h"

#include "core/FileMemory.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescription.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace text_markup_test {

namespace {

std::string Strip(const char* text) {
    String value(text);
    return StripTextComments(value).c_str();
}

// Core's routine applied as the strip rule says: brackets, braces, then the trim.
std::string CoreStrip(const std::string& text) {
    String value(text.data(), text.size());
    value.RemoveBracketedText(String("["), String("]"), true);
    value.RemoveBracketedText(String("{"), String("}"), true);
    value.TrimWhitespace();
    return std::string(value.data(), value.size());
}

} // namespace

TEST(TextMarkupTest, StripTable) {
    struct Case {
        const char* mText;
        const char* mShown;
    };
    const Case cases[] = {
        {"Hello [aside] world", "Hello world"},
        {"Go. [beat] Now", "Go.  Now"},
        {"   [only a comment]   ", ""},
        {"[a [b] c]", "c]"},
        {"[x] {pause} Hi", "Hi"},
        {"a ] [b]", "a ] [b]"},                         // a closer before every opener stops the pass
        {"open [without close", "open [without close"}, // an opener without closer stays
        {"[start without close", "[start without close"},
        {"{a} Text {b}", "Text"},
        {"no markup at all", "no markup at all"},
        {"", ""},
        {"x[y]z", "xz"},
        {"two  [c]  spaces", "two spaces"},
        {"A.   [c]   B", "A.  B"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Strip(c.mText), c.mShown) << "\"" << c.mText << "\"";
        EXPECT_EQ(Strip(c.mText), CoreStrip(c.mText)) << "\"" << c.mText << "\"";
    }
    String line("[warmly] Hello. {smile}");
    EXPECT_EQ(std::string(StripLineComments(line).c_str()), "Hello.");
}

// The one forward pass gives core's restart rule byte for byte, on texts dense in markers, spaces
// and full stops (a fixed seed: the same texts every run).
TEST(TextMarkupTest, RandomTextsStripAsCoresRoutine) {
    std::mt19937 random(20240611u);
    const char alphabet[] = "[]{}. a";
    std::uniform_int_distribution<int> pick(0, int(sizeof(alphabet)) - 2);
    std::uniform_int_distribution<int> length(0, 40);
    for (int i = 0; i < 10000; ++i) {
        std::string text;
        for (int n = length(random); n > 0; --n)
            text += alphabet[pick(random)];
        String value(text.data(), text.size());
        StripTextComments(value);
        ASSERT_EQ(std::string(value.data(), value.size()), CoreStrip(text)) << "\"" << text << "\"";
    }
}

// Whether anything is left is read without stripping: every text of up to six bytes over markers,
// blanks, a full stop and a letter answers as the strip does.
TEST(TextMarkupTest, TextOutsideCommentsAnswersAsTheStrip) {
    const char alphabet[] = {'[', ']', '{', '}', ' ', '\t', '.', 'a'};
    constexpr size_t kLetters = sizeof(alphabet);
    std::string text;
    for (size_t length = 0; length <= 6; ++length) {
        size_t combinations = 1;
        for (size_t i = 0; i < length; ++i)
            combinations *= kLetters;
        for (size_t n = 0; n < combinations; ++n) {
            text.clear();
            for (size_t i = 0, rest = n; i < length; ++i, rest /= kLetters)
                text += alphabet[rest % kLetters];
            const String value(text.data(), text.size());
            String stripped = value;
            ASSERT_EQ(HasTextOutsideComments(value), !StripTextComments(stripped).empty()) << "\"" << text << "\"";
        }
    }
}

TEST(TextMarkupTest, ExtractsSpansWithTheirRanges) {
    DCArray<String> spans;
    DCArray<Range> ranges;
    ExtractDelimitedSpans(String("{SILENT linelength 2} {look}"), spans, kActingOpen, kActingClose, &ranges);
    ASSERT_EQ(spans.GetSize(), 2);
    EXPECT_STREQ(spans[0].c_str(), "SILENT linelength 2");
    EXPECT_STREQ(spans[1].c_str(), "look");
    ASSERT_EQ(ranges.GetSize(), 2);
    EXPECT_EQ(ranges[0], (Range{0, 20}));
    EXPECT_EQ(ranges[1], (Range{22, 27}));

    // Spans do not nest; a span left open at the end is dropped; a closer that comes first still
    // lets the later span be found.
    ExtractDelimitedSpans(String("[a [b] c] [open"), spans, kCommentOpen, kCommentClose);
    ASSERT_EQ(spans.GetSize(), 1);
    EXPECT_STREQ(spans[0].c_str(), "a [b");
    ExtractDelimitedSpans(String("a ] [b]"), spans, kCommentOpen, kCommentClose);
    ASSERT_EQ(spans.GetSize(), 1);
    EXPECT_STREQ(spans[0].c_str(), "b");
    ExtractDelimitedSpans(String("{ untrimmed }"), spans, kActingOpen, kActingClose);
    ASSERT_EQ(spans.GetSize(), 1);
    EXPECT_STREQ(spans[0].c_str(), " untrimmed ");
}

// Markers with letters: finding matches them ignoring case over their whole length (and resumes one
// byte after an opener); removal matches exact bytes.
TEST(TextMarkupTest, LetterMarkersFindIgnoringCaseRemoveExactly) {
    DCArray<Range> ranges;
    FindDelimitedRanges("xBEGINyENDz beginEnd", ranges, "begin", "end");
    ASSERT_EQ(ranges.GetSize(), 2);
    EXPECT_EQ(ranges[0], (Range{1, 9}));
    EXPECT_EQ(ranges[1], (Range{12, 19}));
    FindDelimitedRanges("no markers", ranges, "", "]");
    EXPECT_EQ(ranges.GetSize(), 0);
    String exact("xBEGINyENDz");
    exact.RemoveBracketedText(String("begin"), String("end"), false);
    EXPECT_STREQ(exact.c_str(), "xBEGINyENDz");
}

// The span list over the edge cases: earlier entries always go, nested openers belong to the inner
// text, an opener left open yields nothing.
TEST(TextMarkupTest, RangesOfSpans) {
    struct Case {
        const char* mpText;
        std::vector<Range> mWant;
        std::vector<std::string> mInner;
    };
    const Case cases[] = {
        {"a{bc}d", {{1, 4}}, {"bc"}}, {"no span here", {}, {}}, {"{a{b}c}", {{0, 4}}, {"a{b"}},
        {"x{open", {}, {}},           {"{}", {{0, 1}}, {""}},
    };
    for (const Case& c : cases) {
        DCArray<Range> ranges;
        ranges.Add(Range{7, 9}); // a stale entry from an earlier use
        DCArray<String> inner;
        ExtractDelimitedSpans(String(c.mpText), inner, kActingOpen, kActingClose, &ranges);
        ASSERT_EQ(ranges.GetSize(), int32_t(c.mWant.size())) << c.mpText;
        for (int32_t i = 0; i < ranges.GetSize(); ++i) {
            EXPECT_EQ(ranges[i], c.mWant[size_t(i)]) << c.mpText;
            EXPECT_STREQ(inner[i].c_str(), c.mInner[size_t(i)].c_str()) << c.mpText;
        }
    }
    DCArray<Range> grown;
    for (int32_t i = 0; i < 5; ++i)
        grown.Add(Range{i, i + 1});
    EXPECT_EQ(grown[4], (Range{4, 5}));
}

// The description: two ints "min" then "max", no size block, and eight little-endian bytes.
TEST(TextMarkupTest, RangeDescriptionAndBytes) {
    TypeDescription* type = GetTypeDescription<Range>();
    ASSERT_NE(type, nullptr);
    EXPECT_NE(type->mFlags & kTypeNoSizeBlock, 0u);
    std::vector<std::string> names;
    for (MemberDescription* member = type->mpFirstMember; member; member = member->mpNext)
        names.push_back(member->mpName);
    EXPECT_EQ(names, (std::vector<std::string>{"min", "max"}));

    Range range{-2, 0x01020304};
    FileMemory file;
    MetaStream stream;
    ASSERT_TRUE(stream.OpenFile(&file, MetaStream::eModeWrite));
    ASSERT_TRUE(stream.SetWriteMagic(kMetaMagicSymbolPlain));
    EXPECT_EQ(PerformMetaOperation(&range, type, nullptr, eMetaOpSerialize, &stream), eOpDone);
    const int32_t entries = stream.GetVersionCount();
    EXPECT_EQ(stream.Close(), 1);
    std::vector<uint8_t> bytes(size_t(file.GetSize()));
    file.Seek(0, FileInterface::kSeekStart);
    file.Read(bytes.data(), int32_t(bytes.size()));
    const size_t header = 8 + 12 * size_t(entries);
    ASSERT_EQ(bytes.size(), header + 8);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + std::ptrdiff_t(header), bytes.end()),
              (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01}));
}

} // namespace text_markup_test
