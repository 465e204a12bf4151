// qvtool style-dump, sgm-dump and aam-dump over a home folder holding the demo's acting files and a
// generated older-form guide (converted and repaired on load, with its console lines).
#include "ActingFixtures.h"

#include "common/ConsoleCapture.h"
#include "meta/TypeRegistry.h"
#include "resource/TempTree.h"
#include "tools/demo_builder/ActingSource.h"
#include "tools/qvtool/QvToolCommands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Each test runs one dump function over the folder set up here. The dump's text goes to a
// temporary file, while loader messages go to the console capture, so the two are checked apart.
class ActingDumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterActingTypesOnce();
        // The tool loads through an object cache of its own.
        ASSERT_EQ(ObjectCache::Get(), nullptr);
        mTree.MakeFolder("home");
        Write("Hero.style", MakeDemoHeroStyleBytes());
        Write("demo.sgm", MakeDemoOverrideMapBytes());
        Write("demo.aam", MakeDemoActorMapBytes());
        Write("older.style", MakeOlderGuide());
    }

    // The assertion returns from this helper only, so SetUp goes on to the next file after a
    // failure, with the test already marked as failed.
    void Write(const char* name, const std::vector<uint8_t>& bytes) {
        ASSERT_FALSE(bytes.empty()) << name;
        mTree.WriteFile(std::string("home/") + name, std::string(bytes.begin(), bytes.end()));
    }

    // Two embedded classes (ids 7 and 9), the default by an index past the end, one class without a
    // group of its own stored.
    static std::vector<uint8_t> MakeOlderGuide() {
        // Declared before the guide so that it is destroyed after it. It is gone again on return,
        // which leaves no cache in place when the dump runs.
        std::unique_ptr<ObjectCache> cache = ObjectCache::Get() ? nullptr : std::make_unique<ObjectCache>();
        StyleGuide older;
        for (int32_t id : {7, 9}) {
            ActingPaletteClass embedded;
            embedded.miUniqueID = id;
            embedded.mName = id == 7 ? "calm" : "wave";
            older.mPaletteClasses.Add(embedded);
        }
        // Two classes make 0 and 1 the valid indices. The load has to replace 5, and the test
        // below expects class 7, the first one, as the default.
        older.mDefPaletteClassIndex = 5;
        // Calls the default serialiser directly, where WriteActingObject goes through the type's
        // serialise operation, so the embedded class list and the index reach the stream as they
        // stand.
        return WriteChoreStream([&](MetaStream& stream) {
            TypeRegistry::DefaultSerialize(&older, GetTypeDescription<StyleGuide>(), nullptr, &stream);
        });
    }

    // Takes a dump function that gets an output file, a folder and a resource name and returns an
    // exit code. Gives back what was written to the file.
    template <class Dump>
    std::string Run(Dump dump, const char* name, int expectedExit = 0) {
        FILE* out = std::tmpfile();
        ConsoleCapture capture;
        const int exitCode = dump(out, mTree.Path("home").c_str(), name);
        std::string lines;
        for (const CapturedLine& line : capture.Lines())
            lines += line.mText + "\n";
        // A non-fatal check, since a fatal one cannot be used in a function that returns a value.
        // The captured console lines are added to explain a wrong exit code.
        EXPECT_EQ(exitCode, expectedExit) << name << "\n" << lines;
        std::string text;
        std::rewind(out);
        // The character is kept as an int so that a byte of 0xFF is not taken for EOF.
        for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out))
            text.push_back(char(c));
        std::fclose(out);
        return text;
    }

    // Looks for each text separately from the start, so the order of the list proves nothing.
    // Texts that must be adjacent go into one entry with a line break, as the resource names do.
    static void ExpectLines(const std::string& text, std::initializer_list<const char*> lines) {
        for (const char* line : lines)
            EXPECT_NE(text.find(line), std::string::npos) << "missing: " << line << "\n" << text;
    }

    TempTree mTree;
};

TEST_F(ActingDumpTest, StyleDumpShowsTheDemoGuide) {
    // Groups and palettes of a class share one id counter: groups 1 and 2 and palette 3 give "next
    // id 4", while "wave" with its default group alone gives 2.
    const std::string text = Run(&QvToolStyleDumpTo, "Hero.style");
    ExpectLines(text, {
                          "Hero.style: 2 classes, next id 3, default class 1, generates look-ats 1, flags 0x1",
                          "root keys:",
                          "  class 1 \"calm\" (default): next id 4, default group 1",
                          "    alternate name \"relaxed\"",
                          "    group 1 \"Default\" (default): idle \"hero_pose_down.anm\", talking idle (none)",
                          "      change 0.500 s (preference), curve transitionLinear",
                          "    group 2 \"Restless\": idle (none)",
                          "      change 1.000 s, curve transitionEaseInOut",
                          "    palette 3 \"gestures\": group 1, active during talking, first action after beginning",
                          "      resource \"hero_pose_up.anm\"",
                          "  class 2 \"wave\": next id 2",
                          "resource names (2):\n  hero_pose_down.anm\n  hero_pose_up.anm",
                      });
}

TEST_F(ActingDumpTest, OlderGuideIsConvertedAndRepaired) {
    // This capture encloses the one inside Run, and the checks below rely on it receiving the
    // lines printed during the dump.
    ConsoleCapture capture;
    const std::string text = Run(&QvToolStyleDumpTo, "older.style");
    ExpectLines(text, {"older.style: 2 classes", "default class 7", "flags 0x1", "  class 7 \"calm\" (default)",
                       "  class 9 \"wave\""});
    EXPECT_TRUE(capture.Contains("default class index 5 out of range"));
    EXPECT_TRUE(capture.Contains("older form converted"));
}

TEST_F(ActingDumpTest, MapDumps) {
    ExpectLines(Run(&QvToolSgmDumpTo, "demo.sgm"), {"demo.sgm: 1 entries", "  \"bob.style\" -> \"hero.style\""});
    // Actors are keyed by the hash of their name, so the dump shows 16 hex digits. The line needs
    // 2 + 16 + 4 + 6 characters and the terminator, 29 of the 40 bytes.
    char bob[40];
    std::snprintf(bob, sizeof(bob), "  %016llx -> \"Hero\"", static_cast<unsigned long long>(Symbol("Bob").mCrc64));
    ExpectLines(Run(&QvToolAamDumpTo, "demo.aam"),
                {"demo.aam: 1 actors, 1 action actors", "actors -> agents:", bob, "action actors:\n  \"Narrator\""});
    Run(&QvToolStyleDumpTo, "missing.style", 1);
}

} // namespace
