/*
 * Tests the console from stream insertion down to the ring that stores its lines. Text passes
 * through a put area into a TextBuffer, and each finished line goes to the listeners with its
 * level and category; ConsoleCapture is such a listener and also supplies the engine console. The
 * later tests drive the ring directly, checking its chain of records as lines wrap, move and
 * overwrite older ones. Tests of behaviour without an engine console stand outside the fixture,
 * because its capture would install one.
 */
#include "core/ConsoleBase.h"
#include "core/ConsoleGuards.h"

#include "common/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Every test runs against its own engine console, made by the capture.
class ConsoleTest : public ::testing::Test {
protected:
    // Stops the test at once if a different engine console is installed, since its lines would not
    // reach the capture.
    void SetUp() override { ASSERT_EQ(GetEngineConsole(), &mCapture.Console()); }
    ConsoleBase& Console() { return mCapture.Console(); }
    ConsoleCapture mCapture;
};

// The chain of records from the storage start, as texts.
std::vector<std::string> ChainTexts(TextBuffer& ring) {
    // Copies the texts, because the ring can reuse a record's storage at the next character.
    std::vector<std::string> texts;
    for (TextBuffer::Line* line = ring.GetFirstRecord(); line; line = line->mpNext)
        texts.push_back(line->GetText());
    return texts;
}

} // namespace

TEST_F(ConsoleTest, LineReachesListenerStampedWithLevelAndCategory) {
    Console().SetLevelAndCategory(kConsoleLevelWarning, kConsoleCategoryRender);
    Console() << "ab\n";
    ASSERT_EQ(mCapture.Count(), 1u);
    EXPECT_EQ(mCapture.Last().mText, "ab");
    EXPECT_EQ(mCapture.Last().mLevel, 1);
    EXPECT_EQ(mCapture.Last().mpCategory, kConsoleCategoryRender);
    EXPECT_EQ(Console().GetName(), "Unnamed console");
}

TEST_F(ConsoleTest, ListenerSeesLengthThree) {
    int32_t length = 0;
    struct Probe {
        int32_t* mpLength;
        void OnLine(const TextBuffer::Line& line) { *mpLength = line.mLength; }
    } probe{&length};
    Console().GetListeners().Add(new MethodOptimizedImpl<Probe, void(const TextBuffer::Line&)>(&probe, &Probe::OnLine));
    Console().PutChar('x');
    Console().PutChar('y');
    Console().PutChar('\n');
    // mLength is one more than the two visible characters: the newline that ends the line takes a
    // place as well.
    EXPECT_EQ(length, 3);
    // Removal works by equality, so a temporary with the same object and method will do. It must
    // happen here, because the listener points at a local that is about to go.
    MethodOptimizedImpl<Probe, void(const TextBuffer::Line&)> remove(&probe, &Probe::OnLine);
    EXPECT_TRUE(Console().GetListeners().Remove(&remove));
}

TEST_F(ConsoleTest, ConsolePrintfResetsLevelAndCategory) {
    // Sets values other than the defaults first, so the zero level and null category below can
    // only come from ConsolePrintf.
    Console().SetLevelAndCategory(5, kConsoleCategoryScriptOutput);
    ConsolePrintf("value %d\n", 42);
    ASSERT_EQ(mCapture.Count(), 1u);
    EXPECT_EQ(mCapture.Last().mText, "value 42");
    EXPECT_EQ(mCapture.Last().mLevel, 0);
    EXPECT_EQ(mCapture.Last().mpCategory, nullptr);
}

TEST_F(ConsoleTest, LongTextWithoutNewlinePassesThroughPutArea) {
    // 5,000 characters in one insertion: more than the 3,712-byte put area.
    std::string text(5000, 'q');
    // A changing letter every 97 characters makes the text depend on position, so a lost or
    // repeated stretch shows when the tails are compared.
    for (size_t i = 0; i < text.size(); i += 97)
        text[i] = char('a' + (i / 97) % 26);
    Console() << text << '\n';
    ASSERT_EQ(mCapture.Count(), 1u);
    const std::string& line = mCapture.Last().mText;
    // The ring cannot hold 5,000 characters; it keeps the tail of the line. The tail spans the
    // put-area boundary at character 3,712 and matches exactly, so no character was lost there.
    ASSERT_GT(line.size(), 5000u - 3712u);
    EXPECT_EQ(line, text.substr(text.size() - line.size()));
    EXPECT_TRUE(Console().GetTextBuffer().CheckChain());
}

TEST_F(ConsoleTest, PrintfCutsAt1024Bytes) {
    std::string big(3000, 'p');
    Console().Printf("%s", big.c_str());
    Console().PutChar('\n');
    ASSERT_EQ(mCapture.Count(), 1u);
    // The 1024 bytes include the terminating zero, which leaves 1023 characters.
    EXPECT_EQ(mCapture.Last().mText.size(), 1023u);
}

TEST_F(ConsoleTest, LineLongerThanRingKeepsItsTail) {
    std::string line;
    for (int i = 0; i < 3000; ++i)
        line += char('0' + i % 10);
    Console() << line << '\n';
    ASSERT_EQ(mCapture.Count(), 1u);
    const std::string& kept = mCapture.Last().mText;
    // The line exceeds the 2048-byte ring, so its start is lost. The bounds ask for a useful tail
    // without fixing its exact length, and the repeating digits show whether it is the true end.
    ASSERT_GE(kept.size(), 1000u);
    ASSERT_LT(kept.size(), 2048u);
    EXPECT_EQ(kept, line.substr(line.size() - kept.size()));
    EXPECT_TRUE(Console().GetTextBuffer().CheckChain());
}

TEST_F(ConsoleTest, GuardsReportAndReturnNeutralValue) {
    auto guarded = [](const char* name) -> int {
        // When the condition holds, nothing is printed and the function goes on to return 0. When
        // it fails, the message is reported and the function returns the given -1.
        QV_GUARD_CAT(name == nullptr, -1, kConsoleLevelError, kConsoleCategoryFileSystem, "archive \"%s\": not mounted",
                     name);
        return 0;
    };
    EXPECT_EQ(guarded(nullptr), 0);
    EXPECT_TRUE(mCapture.Empty());
    EXPECT_EQ(guarded("ui_fr.qvarch"), -1);
    ASSERT_EQ(mCapture.Count(), 1u);
    EXPECT_EQ(mCapture.Last().mText, "archive \"ui_fr.qvarch\": not mounted");
    EXPECT_EQ(mCapture.Last().Category(), "FileSystem");

    auto guardedVoid = [](bool ok) { QV_GUARD_VOID(ok, "step failed"); };
    guardedVoid(false);
    EXPECT_EQ(mCapture.Last().mText, "step failed");
    // This form takes no category, so the line carries null.
    EXPECT_EQ(mCapture.Last().mpCategory, nullptr);
}

TEST(ConsoleWithoutEngineConsoleTest, ReportingSitesSkipAndStreamKeepsItsConsole) {
    ASSERT_EQ(GetEngineConsole(), nullptr);
    ConsoleReport(0, kConsoleCategoryCache, "nobody hears this"); // does nothing
    ConsolePrintf("nor this\n");
    ConsoleBase own;
    own.SetLevelAndCategory(2, kConsoleCategoryCache);
    // With no engine console to follow, the stream writes to the console it belongs to.
    own << "kept\n";
    TextBuffer::Line* first = own.GetTextBuffer().GetFirstRecord();
    EXPECT_STREQ(first->GetText(), "kept");
    EXPECT_EQ(first->mLevel, 2);
    EXPECT_STREQ(first->mpCategory, "Cache");
}

TEST(ConsoleStreamTest, StreamBufferFollowsEngineConsole) {
    ConsoleCapture capture;
    ConsoleBase other;
    // Inserted into another console, the text still arrives at the engine console while one is
    // installed.
    other << "to engine\n";
    ASSERT_EQ(capture.Count(), 1u);
    EXPECT_EQ(capture.Last().mText, "to engine");
}

TEST(TextBufferTest, LinesChainInOrder) {
    TextBuffer ring(2048);
    for (const char* text : {"one", "two", "three"}) {
        for (const char* c = text; *c; ++c)
            ring.PutChar(*c);
        ring.PutChar('\n');
    }
    // The empty last text is the open line that the third newline started; it is already part of
    // the chain.
    EXPECT_EQ(ChainTexts(ring), (std::vector<std::string>{"one", "two", "three", ""}));
    EXPECT_TRUE(ring.CheckChain());
}

TEST(TextBufferTest, WrapMarksMovedRecordAndOverwrittenLinesLeaveChain) {
    TextBuffer ring(2048);
    // Fill most of the ring with short numbered lines.
    for (int i = 0; i < 40; ++i) {
        std::string text = "line" + std::to_string(i);
        for (char c : text)
            ring.PutChar(c);
        ring.PutChar('\n');
        ASSERT_TRUE(ring.CheckChain());
    }
    // A long line runs into the end of the storage and moves to the start.
    TextBuffer::Line* before = ring.GetCurrentLine();
    // The current record must not be at the start of the storage yet, or a move to the start could
    // not be told apart.
    ASSERT_NE(before, ring.GetFirstRecord());
    std::string longText(600, 'L');
    bool moved = false;
    for (char c : longText) {
        ring.PutChar(c);
        // Checked after every character, because the move and the overwriting of old records
        // happen in the middle of a line.
        ASSERT_TRUE(ring.CheckChain());
        if (ring.GetCurrentLine() != before && !moved) {
            moved = true;
            EXPECT_EQ(ring.GetCurrentLine(), ring.GetFirstRecord());
            // The old place of a moved line is flagged, so that it is not taken for a finished
            // line.
            EXPECT_NE(before->mFlags & TextBuffer::Line::kAbandoned, 0);
        }
    }
    ASSERT_TRUE(moved);
    EXPECT_EQ(std::string(ring.GetCurrentLine()->GetText()), longText);
    // The first lines were overwritten by the moved text: they are gone from the chain.
    std::vector<std::string> texts = ChainTexts(ring);
    // The moved line now sits at the storage start and so leads the chain, although it is the
    // newest. line0 was under it and is gone, while line39, written just before, survives.
    EXPECT_EQ(texts.front(), longText);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "line0"), 0);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "line39"), 1);
}

TEST(TextBufferTest, ManyLinesKeepChainConsistent) {
    TextBuffer ring(2048);
    for (int i = 0; i < 2000; ++i) {
        // Since 37 and 300 share no factor, each run of 300 lines has every length from 0 to 299
        // once in mixed order, so wraps fall at many different places.
        int length = (i * 37) % 300;
        for (int k = 0; k < length; ++k)
            ring.PutChar(char('a' + k % 26));
        ring.PutChar('\n');
        ASSERT_TRUE(ring.CheckChain()) << "after line " << i;
    }
}
