// The dumps' shared source: the three forms and their exit codes (0 read, 1 not readable, 2 usage),
// the name rule, and damaged entries that fail with the engine's line and print nothing.
#include "QvToolRun.h"

#include "tools/archive_builder/ArchiveBuilder.h"
#include "common/FileBytes.h"
#include "core/String.h"
#include "resource/TempTree.h"

#include <set>

namespace {

// Runs the dump commands inside the test process and holds each run to its exit code, standard
// output and standard error. SetUp reads the demo archive into mEntries and writes the entries
// under "home" in a temporary tree, so a test can reach the same data through the archive, the
// folder or a plain path. The tests then go from words that are refused, through sources that do
// not exist, to files cut short and the help texts. Failing runs must leave standard output empty
// wherever a test looks at it, because a partial dump could be taken for a whole one.
class QvToolSourceTest : public ::testing::Test {
protected:
    // A failed write is fatal here, and gtest then skips the test body, so no test runs on a
    // half-filled home.
    void SetUp() override {
        for (DemoEntry& entry : ReadDemoEntries())
            mEntries.push_back(std::move(entry));
        mTree.MakeFolder("home");
        for (const DemoEntry& entry : mEntries)
            ASSERT_TRUE(WriteFileBytes(mTree.Path("home/" + entry.mName), entry.mBytes));
    }

    const DemoEntry& Entry(const std::string& name) const {
        for (const DemoEntry& entry : mEntries) {
            if (entry.mName == name)
                return entry;
        }
        ADD_FAILURE() << "no demo entry " << name;
        return mEntries.front();
    }

    std::vector<DemoEntry> mEntries;
    TempTree mTree;
};

TEST_F(QvToolSourceTest, NamesOutsideTheRuleAreUsageErrors) {
    const std::string home = mTree.Path("home");
    // The first word of each row is the command, and the check on the usage line below relies on
    // that order.
    const struct {
        const char* mCase;
        std::vector<std::string> mWords;
    } kCases[] = {
        {"parent part", {"anim-dump", "--home", home, "../home/wave.anm"}},
        {"parent part inside", {"anim-dump", "--home", home, "x/../wave.anm"}},
        {"absolute path", {"anim-dump", "--archive", DEMO_ARCHIVE_PATH, "/wave.anm"}},
        {"backslash parent", {"prop-dump", "--home", home, "..\\prefs_general.prop"}},
        {"empty part", {"skl-dump", "--home", home, "a//arm.skl"}},
        {"file named ..", {"wbox-dump", home + "/.."}},
        {"parent part, plain file", {"manifest-dump", "--home", home, "../meta/set.json"}},
        {"no name", {"chore-dump", "--archive", DEMO_ARCHIVE_PATH}},
        {"two names", {"chore-dump", "--archive", DEMO_ARCHIVE_PATH, "wave.chore", "lookat_cam.chore"}},
        {"two forms", {"chore-dump", "--archive", DEMO_ARCHIVE_PATH, "--home", home, "wave.chore"}},
        {"unknown option", {"aud-dump", "--loud", home + "/demo_music.aud"}},
        {"option without value", {"tex-info", home + "/crate.d3dtx", "--png"}},
        {"no source", {"mesh-info"}},
    };
    for (const auto& c : kCases) {
        const QvToolRunOutput run = RunQvTool(c.mWords);
        EXPECT_EQ(run.mCode, 2) << c.mCase << ": " << Describe(c.mWords, run);
        EXPECT_TRUE(run.mOut.empty()) << c.mCase;
        // The refusal has to show the usage of the command that was called, not just the general
        // list.
        EXPECT_NE(run.mErr.find("usage: qvtool " + c.mWords[0]), std::string::npos) << c.mCase << ": " << run.mErr;
    }
    // The rule itself, with a NUL no command line can carry.
    String normalized;
    // The length 9 is given because a view made from the bare literal would stop at the NUL and
    // hold only the four characters "wave".
    EXPECT_FALSE(QvToolCheckName(std::string_view("wave\0.anm", 9), normalized));
    // A backslash counts as a separator and comes back as a slash, which is also why
    // "..\prefs_general.prop" above is refused as a parent part.
    EXPECT_TRUE(QvToolCheckName("sub\\wave.anm", normalized));
    EXPECT_EQ(normalized, String("sub/wave.anm"));
}

// The words here are well formed, so the runs get past the usage check and fail on the source
// itself with 1, not 2. Each mLine is only a fragment, which keeps the temporary tree's path out
// of the expectation.
TEST_F(QvToolSourceTest, WhatIsNotThereIsNotReadable) {
    const struct {
        const char* mCase;
        std::vector<std::string> mWords;
        const char* mLine;
    } kCases[] = {
        {"no entry", {"anim-dump", "--archive", DEMO_ARCHIVE_PATH, "gone.anm"}, "\"gone.anm\" cannot be loaded"},
        {"no archive", {"anim-dump", "--archive", mTree.Path("none.qvarch"), "wave.anm"}, "cannot open the archive"},
        {"no home", {"prop-dump", "--home", mTree.Path("none"), "prefs_general.prop"}, "cannot open folder"},
        {"no file", {"scene-dump", mTree.Path("home/gone.scene")}, "\"gone.scene\" is not there"},
        {"no folder", {"skl-dump", mTree.Path("none/arm.skl")}, "cannot open the folder of"},
        {"no plain file", {"manifest-dump", "--archive", DEMO_ARCHIVE_PATH, "gone.json"}, "\"gone.json\" is not there"},
    };
    for (const auto& c : kCases) {
        const QvToolRunOutput run = RunQvTool(c.mWords);
        EXPECT_EQ(run.mCode, 1) << c.mCase << ": " << Describe(c.mWords, run);
        EXPECT_TRUE(run.mOut.empty()) << c.mCase << ": " << run.mOut;
        EXPECT_NE(run.mErr.find(c.mLine), std::string::npos) << c.mCase << ": " << run.mErr;
    }
}

// Each kind's demo entry cut in half: the dump fails with the engine's own error line before its
// own, and prints nothing of what it read. Music is read by the audio kit, whose answer is part of
// the tool's line.
TEST_F(QvToolSourceTest, DamagedEntriesFailWithTheEnginesLineAndNoOutput) {
    // Extensions already tried. An extension without a dump is passed over before the insert, so
    // the count at the end covers only kinds that were really run.
    std::set<std::string> kinds;
    for (const DemoEntry& entry : mEntries) {
        const std::string extension = ExtensionOf(entry.mName);
        const char* command = DumpOfExtension(extension);
        if (!command || !kinds.insert(extension).second)
            continue;
        // The half is rounded down: an entry of 101 bytes keeps its first 50.
        std::vector<uint8_t> cut(entry.mBytes.begin(), entry.mBytes.begin() + ptrdiff_t(entry.mBytes.size() / 2));
        ASSERT_TRUE(WriteFileBytes(mTree.Path("cut_" + entry.mName), cut));
        const std::vector<std::string> words = DumpWords(command, {mTree.Path("cut_" + entry.mName)});
        const QvToolRunOutput run = RunQvTool(words);
        EXPECT_EQ(run.mCode, 1) << Describe(words, run);
        EXPECT_TRUE(run.mOut.empty()) << entry.mName << " printed:\n" << run.mOut;
        const size_t own = run.mErr.find("qvtool " + std::string(command) + ": \"cut_" + entry.mName + "\"");
        EXPECT_NE(own, std::string::npos) << Describe(words, run);
        if (extension != "aud") {
            // A position above 0 means that something was printed before the tool's line. A
            // missing line would give npos, which is also above 0, so the check before this one is
            // needed too.
            EXPECT_GT(own, 0u) << entry.mName << ": the engine's line comes first\n" << run.mErr;
        }
    }
    // Without this floor an archive with few kinds would let the loop pass after checking next to
    // nothing.
    EXPECT_GE(kinds.size(), 15u);
}

TEST_F(QvToolSourceTest, TheListAndEachUsageAnswerHelp) {
    // The empty list stands for "qvtool" alone, which answers like a request for help: code 0 and
    // nothing on standard error.
    for (const std::vector<std::string>& words :
         std::vector<std::vector<std::string>>{{}, {"--help"}, {"-h"}, {"help"}}) {
        const QvToolRunOutput run = RunQvTool(words);
        EXPECT_EQ(run.mCode, 0) << Describe(words, run);
        EXPECT_NE(run.mOut.find("commands:"), std::string::npos) << run.mOut;
        EXPECT_NE(run.mOut.find("  anim-dump "), std::string::npos) << run.mOut;
        EXPECT_TRUE(run.mErr.empty()) << run.mErr;
    }
    size_t count = 0;
    // The names come from the tool's own table, so a command added there is tested without a
    // change here.
    const QvToolCommandText* texts = QvToolGetCommandTexts(count);
    ASSERT_GE(count, 19u);
    for (size_t i = 0; i < count; ++i) {
        const std::string name = texts[i].mpName;
        for (const std::vector<std::string>& words :
             std::vector<std::vector<std::string>>{{name, "--help"}, {name, "-h"}, {"help", name}}) {
            const QvToolRunOutput run = RunQvTool(words);
            EXPECT_EQ(run.mCode, 0) << Describe(words, run);
            // Searching backwards from position 0 can match only at the very start, so nothing may
            // be printed ahead of the usage.
            EXPECT_EQ(run.mOut.rfind("usage: qvtool " + name, 0), 0u) << run.mOut;
        }
        // The same usage text now belongs on standard error with code 2, since this time it was
        // not asked for.
        const QvToolRunOutput bad = RunQvTool({name, "--no-such-option", "x", "y", "z"});
        EXPECT_EQ(bad.mCode, 2) << name;
        EXPECT_NE(bad.mErr.find("usage: qvtool " + name), std::string::npos) << name << ": " << bad.mErr;
    }
    const QvToolRunOutput unknown = RunQvTool({"no-such-command"});
    EXPECT_EQ(unknown.mCode, 2);
    EXPECT_NE(unknown.mErr.find("unknown command \"no-such-command\""), std::string::npos) << unknown.mErr;
    EXPECT_NE(unknown.mErr.find("commands:"), std::string::npos) << unknown.mErr;
}

} // namespace
