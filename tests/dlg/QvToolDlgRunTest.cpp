// qvtool dlg-run as a child process on graphs the dialog tools write into a pack folder: a flow
// with hidden and dying-off markers, a call and return, a parallel and an exit; two jumps at each
// other end with the 25-cycle warning; bad arguments and missing graphs.
#include "integration/QvgameChild.h"

#include "common/TypeRegistrationForTests.h"
#include "dlg/DlgNodeFlow.h"
#include "dlg/DlgNodeParallel.h"
#include "dlg/DlgWiring.h"
#include "resource/TempTree.h"
#include "tools/dlg_tools/DlgWriters.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

namespace qvtool_dlg_run_test {

// The flow's expected lines are built with this, so the hash and its zero padding have to match
// the tool's output digit for digit.
std::string NameHex(const char* name) {
    char text[24];
    std::snprintf(text, sizeof(text), "%016" PRIx64, Symbol(name).mCrc64);
    return text;
}

class QvToolDlgRunTest : public ::testing::Test {
protected:
    // Both graphs are written anew for every test, each into its own temporary pack, so one test
    // cannot affect the files of another.
    void SetUp() override {
        InstallDlgFolderTypes();
        RegisterTypesForTests();
        mTree.MakeFolder("pack/default");
        WriteFlow();
        WriteLoop();
    }

    // The file takes its name from the dialog, so mName must be set before this is called. A
    // failed assertion returns from this method alone; the caller carries on, but GoogleTest still
    // skips the test body after SetUp.
    void Write(Dlg& dlg) {
        const std::vector<uint8_t> bytes = WriteDlgBytes(dlg);
        ASSERT_FALSE(bytes.empty());
        mTree.WriteFile("pack/default/" + std::string(dlg.mName.c_str()), std::string(bytes.begin(), bytes.end()));
    }

    // Start > Notes > Secret (hidden) > CallAside (call "Aside") > Together (parallel: Left; Right >
    // Farewell) > Once (dies off) > End; Asides: Aside > Back (return).
    void WriteFlow() {
        Dlg dlg;
        dlg.mName = "flow.dlog";
        DlgFolder* main = AddDlgFolder(dlg, "Main");
        std::vector<DlgNode*> chain = AddDlgChain(dlg, *main,
                                                  {"DlgNodeStart", "DlgNodeNotes", "DlgNodeMarker", "DlgNodeJump",
                                                   "DlgNodeParallel", "DlgNodeMarker", "DlgNodeExit"},
                                                  {"Intro", "Note", "Secret", "CallAside", "Together", "Once", "End"});
        // The code below reaches nodes by their position in the chain: 2 is Secret, 3 CallAside, 4
        // Together and 5 Once. A node added to the lists above shifts these indices.
        ASSERT_EQ(chain.size(), 7u);
        // The expected output has no line for Secret: the condition does not hold in the run, and
        // the flow passes on to CallAside.
        chain[2]->mVisCond.mScriptVisCond = "ShowSecret";
        auto* call = static_cast<DlgNodeJump*>(chain[3]);
        // This behaviour makes the jump a call: CallAside stays open while the Aside chain plays,
        // and it ends once Back has returned.
        call->mJumpBehavior = DlgNodeJump::eJumpExecuteAndReturn;
        call->mJumpToName = Symbol("Aside");
        // Once has not been played when the flow reaches it, so it still begins, with count 0,
        // despite this flag.
        chain[5]->mVisCond.mbDiesOff = true;
        auto* together = static_cast<DlgNodeParallel*>(chain[4]);
        for (const char* element : {"LeftElement", "RightElement"}) {
            // Handed over to the parallel's child list and not deleted here. The ID is made from
            // the file and element name, and the name is set as well because a run can be started
            // from the element by it.
            auto* child = new DlgNodeParallel::PElement();
            child->mDlgObjID = MakeDlgObjID("flow.dlog", element);
            child->mName = Symbol(element);
            together->mPElements.AddChild(child);
        }
        // The children are reached in the order they were added: 0 is LeftElement with one marker,
        // 1 is RightElement with two.
        AddChainUnder(dlg, *together->mPElements.GetChild(0), {"DlgNodeMarker"}, {"Left"});
        AddChainUnder(dlg, *together->mPElements.GetChild(1), {"DlgNodeMarker", "DlgNodeMarker"},
                      {"Right", "Farewell"});
        DlgFolder* asides = AddDlgFolder(dlg, "Asides");
        std::vector<DlgNode*> aside = AddDlgChain(dlg, *asides, {"DlgNodeMarker", "DlgNodeJump"}, {"Aside", "Back"});
        ASSERT_EQ(aside.size(), 2u);
        static_cast<DlgNodeJump*>(aside[1])->mJumpBehavior = DlgNodeJump::eReturn;
        // Done after the last child and chain are in place and before writing, so that the map
        // covers the parallel's elements. The loop graph has no such children and goes without it.
        dlg.RebuildChildOwnerMap();
        Write(dlg);
    }

    // A chain under a child: the nodes made through a scratch folder, then moved under the child.
    static void AddChainUnder(Dlg& dlg, DlgChild& head, const std::vector<std::string>& kinds,
                              const std::vector<std::string>& names) {
        // The scratch folder lives only for this call, so the chain must not go on referring to
        // it. Just the first node looks back at the head; the others are already linked to each
        // other, so changing that one link and the head's own is enough.
        DlgFolder scratch;
        std::vector<DlgNode*> nodes = AddDlgChain(dlg, scratch, kinds, names);
        ASSERT_FALSE(nodes.empty());
        nodes.front()->mPrev.mDlgObjID = head.GetID();
        head.mLink.mDlgObjID = nodes.front()->GetID();
    }

    // Two chains of one jump each, pointing at each other by name. The targets are set after both
    // nodes are made, and no node in the cycle waits for a later frame.
    void WriteLoop() {
        Dlg dlg;
        dlg.mName = "loop.dlog";
        DlgFolder* main = AddDlgFolder(dlg, "Main");
        std::vector<DlgNode*> ping = AddDlgChain(dlg, *main, {"DlgNodeJump"}, {"Ping"});
        std::vector<DlgNode*> pong = AddDlgChain(dlg, *main, {"DlgNodeJump"}, {"Pong"});
        ASSERT_EQ(ping.size() + pong.size(), 2u);
        static_cast<DlgNodeJump*>(ping[0])->mJumpToName = Symbol("Pong");
        static_cast<DlgNodeJump*>(pong[0])->mJumpToName = Symbol("Ping");
        Write(dlg);
    }

    Outcome Run(std::vector<std::string> args) {
        args.insert(args.begin(), {"dlg-run", "--home", mTree.Path("pack")});
        Child child(args, QVTOOL_PATH);
        return child.Finish();
    }

    // The output's lines after the first (the run line), as given.
    static std::vector<std::string> Lines(const std::string& out) {
        // The run line is included, as the expected list below starts with it. Text after the last
        // newline is dropped, so a final line without one would not be seen.
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end = out.find('\n'); end != std::string::npos; end = out.find('\n', start)) {
            lines.push_back(out.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    // The ID is always made for flow.dlog, so this suits that graph alone. The count is the number
    // of completed plays: a node shows 0 at its first begin and 1 at the end that follows.
    static std::string Event(int frame, const char* what, const char* kind, const char* name, int count) {
        return "frame " + std::to_string(frame) + ": " + what + " " + kind + " " + NameHex(name) + " " +
               MakeDlgObjID("flow.dlog", name).ToScriptText().c_str() + " count " + std::to_string(count);
    }

    TempTree mTree;
};

TEST_F(QvToolDlgRunTest, FlowFromTheFirstChain) {
    // The graph is given without its extension here and with it in the loop test; both forms are
    // accepted. Without --start the run begins at the first chain, Main's Intro.
    const Outcome outcome = Run({"flow"});
    ASSERT_EQ(outcome.mStatus, 0) << outcome.mErr;
    const std::vector<std::string> lines = Lines(outcome.mOut);
    // The list is the whole output, so an extra, missing or moved line fails. Nodes that finish at
    // once share a frame; the call and the parallel each end one frame after they began. Back and
    // End have a begin but no end line.
    const std::vector<std::string> expected = {
        "run 1 of flow.dlog from " + std::string(MakeDlgObjID("flow.dlog", "Intro").ToScriptText().c_str()),
        "frame 0: dialog 1 begins",
        Event(1, "begin", "Start", "Intro", 0),
        Event(1, "end", "Start", "Intro", 1),
        Event(1, "begin", "Notes", "Note", 0),
        Event(1, "end", "Notes", "Note", 1),
        Event(1, "begin", "Jump", "CallAside", 0),
        Event(1, "begin", "Marker", "Aside", 0),
        Event(1, "end", "Marker", "Aside", 1),
        Event(1, "begin", "Jump", "Back", 0),
        // The call's inner run yielded at its return: the call ends in the next frame.
        Event(2, "end", "Jump", "CallAside", 1),
        Event(2, "begin", "Parallel", "Together", 0),
        Event(2, "begin", "Marker", "Left", 0),
        Event(2, "end", "Marker", "Left", 1),
        Event(2, "begin", "Marker", "Right", 0),
        Event(2, "end", "Marker", "Right", 1),
        Event(2, "begin", "Marker", "Farewell", 0),
        Event(2, "end", "Marker", "Farewell", 1),
        Event(3, "end", "Parallel", "Together", 1),
        Event(3, "begin", "Marker", "Once", 0),
        Event(3, "end", "Marker", "Once", 1),
        Event(3, "begin", "Exit", "End", 0),
        "frame 3: dialog 1 ends",
        "ended in frame 3",
    };
    EXPECT_EQ(lines, expected) << outcome.mOut;

    // From a child: its chain only.
    const Outcome element = Run({"--start", "RightElement", "flow"});
    ASSERT_EQ(element.mStatus, 0) << element.mErr;
    EXPECT_NE(element.mOut.find(Event(1, "end", "Marker", "Farewell", 1)), std::string::npos) << element.mOut;
    EXPECT_EQ(element.mOut.find("Left"), std::string::npos);
}

// Ping and Pong jump to each other within one frame without yielding. The cycle is cut off with a
// warning on the error stream, and the run counts as ended normally, with status 0 in frame 1.
TEST_F(QvToolDlgRunTest, EndlessJumpsWarnAndEnd) {
    const Outcome outcome = Run({"--start", "Ping", "loop.dlog"});
    EXPECT_EQ(outcome.mStatus, 0) << outcome.mErr;
    EXPECT_NE(outcome.mErr.find("Warning, dialog instance 1 appears to be in an infinite loop w/o a node that "
                                "relinquishes control.  Terminating."),
              std::string::npos)
        << outcome.mErr;
    EXPECT_NE(outcome.mOut.find("ended in frame 1"), std::string::npos) << outcome.mOut;
}

// Two kinds of failure are kept apart: status 2 when the command line itself is wrong, and 1 when
// it is well formed but the work cannot be done. Starting at Together with one frame gives 1, as a
// parallel needs a second frame to end.
TEST_F(QvToolDlgRunTest, ArgumentsAndMissingGraphs) {
    struct Case {
        std::vector<std::string> mArgs;
        int mStatus;
    };
    // The first three rows are a frame limit of zero, an unknown option and a second graph name.
    // The others name a graph, a node and an ID that do not exist.
    const Case cases[] = {
        {{"--frames", "0", "flow"}, 2},
        {{"--bogus", "flow"}, 2},
        {{"flow", "extra"}, 2},
        {{"missing"}, 1},
        {{"--start", "Nobody", "flow"}, 1},
        {{"--start", "dlg_id: 12345", "flow"}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.mArgs).mStatus, c.mStatus) << c.mArgs.front();
    // A run that waits longer than its frames.
    EXPECT_EQ(Run({"--frames", "1", "--start", "Together", "flow"}).mStatus, 1);
}

} // namespace qvtool_dlg_run_test
