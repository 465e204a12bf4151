// qvtool dlg-run as a child process on the branching graphs of the dialog tools, laid in a pack
// folder: offers and takes of the hub's choices (picked, or timed out at two time scales), the
// passes of a looping and a shuffled sequence over the shared state set, a conditional's case
// picked by game logic, the state set written out, and the new options' bad values.
#include "integration/QvgameChild.h"

#include "common/TypeRegistrationForTests.h"
#include "dlg/DlgWiring.h"
#include "resource/TempTree.h"
#include "tools/demo_builder/DemoBuilder.h"
#include "tools/dlg_tools/DlgBranchingSources.h"
#include "tools/dlg_tools/DlgWriters.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace qvtool_dlg_run_branching_test {

// Gives the name's 64-bit CRC as sixteen hex digits, padded with zeros. The run's output shows
// node names in this form, so a test turns the names it expects into hex instead of reading names
// back. The buffer's 24 bytes hold the 16 digits and the terminator.
std::string NameHex(const std::string& name) {
    char text[24];
    std::snprintf(text, sizeof(text), "%016" PRIx64, Symbol(name.c_str()).mCrc64);
    return text;
}

// The frame of the first output line that starts with `prefix`; -1 when none.
int FrameOf(const std::string& out, const std::string& prefix, const char* frameText = "f=") {
    // The first line with the prefix settles the answer: if it lacks frameText the result is -1
    // and later lines are not tried. The number is read up to its first non-digit, so "take f=30
    // ..." gives 30.
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) == 0) {
            const size_t at = line.find(frameText);
            return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + std::strlen(frameText));
        }
    }
    return -1;
}

class QvToolDlgRunBranchingTest : public ::testing::Test {
protected:
    // A fatal assertion here leaves SetUp at once, and GoogleTest then skips the test body, so no
    // test runs on a half-written pack folder.
    void SetUp() override {
        InstallDlgFolderTypes();
        RegisterTypesForTests();
        mTree.MakeFolder("pack/default");
        for (const std::string& file : GetDlgBranchingFiles()) {
            // One fixture may produce several files, keyed by name; the map starts empty in each
            // round so that nothing is carried over from the fixture before.
            std::map<std::string, std::vector<uint8_t>> files;
            std::string error;
            ASSERT_TRUE(WriteDlgBranchingFixture(file, files, error)) << file << ": " << error;
            for (const auto& [name, bytes] : files)
                mTree.WriteFile("pack/default/" + name, std::string(bytes.begin(), bytes.end()));
        }
    }

    // The fixed arguments go in front, so a test passes just its own options and the graph name.
    // The child is waited for, and its status and both output streams come back together.
    Outcome Run(std::vector<std::string> args) {
        args.insert(args.begin(), {"dlg-run", "--home", mTree.Path("pack")});
        Child child(args, QVTOOL_PATH);
        return child.Finish();
    }

    // The names of the given nodes in the order their begins are printed.
    static std::vector<std::string> Begun(const std::string& out, const std::vector<std::string>& names) {
        // Lines are matched by hash, so begins of nodes outside the given names are skipped. A
        // node that begins several times is listed as often, which the sequence tests rely on.
        std::map<std::string, std::string> byHex;
        for (const std::string& name : names)
            byHex[NameHex(name)] = name;
        std::vector<std::string> begun;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            // The search text is eight characters long, hence the + 8 below: what is left starts
            // with the node kind, followed by the name's hex.
            const size_t at = line.find(": begin ");
            if (at == std::string::npos)
                continue;
            std::istringstream words(line.substr(at + 8));
            std::string kind, hex;
            words >> kind >> hex;
            if (byHex.count(hex))
                begun.push_back(byHex[hex]);
        }
        return begun;
    }

    // Builds a begin line up to its count, to be searched for in the output. Count 0 means the
    // node has not yet ended once in this run.
    static std::string Begin(const char* file, int frame, const char* kind, const char* name) {
        return "frame " + std::to_string(frame) + ": begin " + kind + " " + NameHex(name) + " " +
               MakeDlgObjID(file, name).ToScriptText().c_str() + " count 0";
    }

    // A choice is identified by its element, whose ID is made from "element " and the name of the
    // first node in its chain, not from the node itself.
    static std::string ChoiceID(const char* firstNode) {
        return MakeDlgObjID("hub.dlog", std::string("element ") + firstNode).ToScriptText().c_str();
    }

    TempTree mTree;
};

// "1@30" takes entry 1 in frame 30. The first half checks what is offered, the take, and that the
// chosen chain begins in the same frame; the second half leaves the offer alone until the timed
// entry takes itself.
TEST_F(QvToolDlgRunBranchingTest, HubChoicesAreOfferedPickedAndTimedOut) {
    const Outcome picked = Run({"--choose", "1@30", "hub"});
    ASSERT_EQ(picked.mStatus, 0) << picked.mErr << picked.mOut;
    const std::string& out = picked.mOut;
    // The frame is already part of the prefix, so this is a check that the whole line start is
    // there: a missing line would give -1 instead of 1.
    EXPECT_EQ(FrameOf(out, "choices f=1 [1] " + ChoiceID("A") + " input="), 1) << out;
    EXPECT_NE(out.find("text=\"Take A\""), std::string::npos) << out;
    EXPECT_EQ(FrameOf(out, "choices f=1 [2] " + ChoiceID("B") + " input="), 1) << out;
    // The timed entry is marked with a t in place of a number and shows its limit of two seconds.
    EXPECT_NE(out.find("choices f=1 [t] " + ChoiceID("D") + " timed=2.00"), std::string::npos) << out;
    EXPECT_EQ(FrameOf(out, "take f=30 " + ChoiceID("A")), 30) << out;
    // Each search starts where the previous name was found, so the loop proves the order Pre, A,
    // Post and not just their presence.
    size_t at = 0;
    for (const char* name : {"Pre", "A", "Post"}) {
        const size_t found = out.find(Begin("hub.dlog", 30, "Logic", name), at);
        ASSERT_NE(found, std::string::npos) << name << "\n" << out;
        at = found;
    }
    EXPECT_EQ(Begun(out, {"B", "D"}), std::vector<std::string>{}) << out;

    // Left alone, D is taken 2 s after the offer; at half speed, 4 s.
    const struct {
        // Kept as text because it goes straight onto the command line. The frame counts follow
        // from 60 frames a second: 2 s is 120 frames, and at scale 0.5 the same 2 s last 240.
        const char* mScale;
        int mFrames;
    } timed[] = {{"1", 120}, {"0.5", 240}};
    for (const auto& t : timed) {
        const Outcome run = Run({"--time-scale", t.mScale, "hub"});
        ASSERT_EQ(run.mStatus, 0) << run.mErr << run.mOut;
        const int offer = FrameOf(run.mOut, "choices f=");
        const int take = FrameOf(run.mOut, "take f=");
        ASSERT_GE(offer, 0) << run.mOut;
        EXPECT_NE(run.mOut.find("take f=" + std::to_string(take) + " " + ChoiceID("D")), std::string::npos) << run.mOut;
        // Measured from the offer, not from the start of the run, with one frame of slack either
        // way: an offer in frame 1 at scale 1 may be taken in frames 120 to 122.
        EXPECT_NEAR(take - offer, t.mFrames, 1) << t.mScale << "\n" << run.mOut;
        EXPECT_EQ(Begun(run.mOut, {"Pre", "D", "Post"}), (std::vector<std::string>{"Pre", "D", "Post"}));
    }
}

// Progress has to outlive a single pass, since each pass plays one element. In the looping graph a
// round is A once, B three times and C once, so nine passes give one round of five and the first
// four of the next.
TEST_F(QvToolDlgRunBranchingTest, SequencesKeepTheirProgressOverPasses) {
    const Outcome looping = Run({"--passes", "9", "seq"});
    ASSERT_EQ(looping.mStatus, 0) << looping.mErr << looping.mOut;
    std::string order;
    for (const std::string& name : Begun(looping.mOut, {"A", "B", "C"}))
        order += (order.empty() ? "" : " ") + name;
    EXPECT_EQ(order, "A B B B C A B B B") << looping.mOut;

    // Shuffled in cycles of five: First first, Last last, the middle a permutation, no element twice
    // in a row.
    const Outcome shuffled = Run({"--seed", "7", "--passes", "30", "shuffle"});
    ASSERT_EQ(shuffled.mStatus, 0) << shuffled.mErr << shuffled.mOut;
    const std::vector<std::string> played = Begun(shuffled.mOut, {"First", "M1", "M2", "M3", "Last"});
    // Fatal on purpose: the loop below indexes six cycles of five, and fewer entries would send it
    // past the end.
    ASSERT_EQ(played.size(), 30u) << shuffled.mOut;
    std::set<std::string> orders;
    for (size_t cycle = 0; cycle < 6; ++cycle) {
        const auto begin = played.begin() + ptrdiff_t(cycle * 5);
        EXPECT_EQ(begin[0], "First") << cycle;
        EXPECT_EQ(begin[4], "Last") << cycle;
        // The range covers positions 1 to 3 of the cycle. Comparing as sets ignores the order,
        // while a repeated element would shrink the set and fail.
        EXPECT_EQ(std::set<std::string>(begin + 1, begin + 4), (std::set<std::string>{"M1", "M2", "M3"})) << cycle;
        orders.insert(begin[1] + begin[2] + begin[3]);
    }
    // This runs over the whole list, so the joins between cycles are checked as well, such as
    // entries 4 and 5.
    for (size_t i = 1; i < played.size(); ++i)
        EXPECT_NE(played[i], played[i - 1]) << i;
    EXPECT_GT(orders.size(), 1u) << "the middle is shuffled";

    // The shared state set written out after the passes.
    const std::string state = mTree.Path("state.prop");
    // The child writes the state to a file in the temporary tree, and this process reads it back;
    // an empty set would mean that the passes left no progress.
    ASSERT_EQ(Run({"--passes", "2", "--state-out", state, "seq"}).mStatus, 0);
    PropertySet read;
    ASSERT_TRUE(ReadPropertySetFile(state, read));
    EXPECT_GT(read.GetNumKeys(false), 0);
}

TEST_F(QvToolDlgRunBranchingTest, ConditionalCaseFollowsGameLogic) {
    // Unset logic is not the same as false: with no value for "Door Open" the third case plays,
    // while an explicit false picks the first.
    const struct {
        std::vector<std::string> mArgs;
        const char* mCase;
    } cases[] = {
        {{"conditional"}, "Case3"},
        {{"--logic", "Door Open=true", "conditional"}, "Case2"},
        {{"--logic", "Door Open=false", "conditional"}, "Case1"},
    };
    for (const auto& c : cases) {
        const Outcome run = Run(c.mArgs);
        ASSERT_EQ(run.mStatus, 0) << run.mErr << run.mOut;
        // The expected list has one entry, so a second case beginning in the same run fails too.
        EXPECT_EQ(Begun(run.mOut, {"Case1", "Case2", "Case3"}), std::vector<std::string>{c.mCase}) << run.mOut;
    }
}

TEST_F(QvToolDlgRunBranchingTest, BadOptionValuesAreUsageErrors) {
    // Status 2 stands for a bad command line. Entries and passes count from 1, a pick needs both
    // its entry and its frame, a seed may not be negative, and logic needs a key and a value. For
    // the time scale 0, nan and 11 are refused.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--choose", "0@5", "hub"},
             {"--choose", "1@", "hub"},
             {"--choose", "1", "hub"},
             {"--passes", "0", "seq"},
             {"--seed", "-1", "seq"},
             {"--time-scale", "0", "hub"},
             {"--time-scale", "nan", "hub"},
             {"--time-scale", "11", "hub"},
             {"--logic", "=true", "conditional"},
             {"--logic", "Door Open=", "conditional"},
         })
        EXPECT_EQ(Run(args).mStatus, 2) << args[0] << " " << args[1];
    // A pick with no entry to take is told and the run goes on.
    const Outcome late = Run({"--choose", "3@5", "--frames", "200", "hub"});
    EXPECT_NE(late.mOut.find("no entry 3 to choose before frame 5"), std::string::npos) << late.mOut;
}

} // namespace qvtool_dlg_run_branching_test
