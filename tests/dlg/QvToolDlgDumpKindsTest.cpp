// qvtool dlg-dump as a child process on a graph of the branching kinds: choices with their
// conditions and pre/post children, cases, sequence elements with repeat and position, and the
// wait, script and logic members.
#include "integration/QvgameChild.h"

#include "common/TypeRegistrationForTests.h"
#include "dlg/DlgNodeChoices.h"
#include "dlg/DlgNodeConditional.h"
#include "dlg/DlgNodeSequence.h"
#include "dlg/DlgNodeSteering.h"
#include "dlg/DlgWiring.h"
#include "resource/TempTree.h"
#include "tools/dlg_tools/DlgWriters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvtool_dlg_dump_kinds_test {

// Builds a dialog in memory with one chain of seven nodes, fills in children, conditions and
// members, and writes it to a temporary file. The tool then runs on that file as a separate
// process, and its printed text is searched for fragments that show each detail. The values set
// while building and the fragments at the end belong together, so a change to one usually needs a
// change to the other.
TEST(QvToolDlgDumpKindsTest, BranchingKindsAreShown) {
    InstallDlgFolderTypes();
    RegisterTypesForTests();
    TempTree tree;
    Dlg dlg;
    dlg.mName = "kinds.dlog";
    DlgFolder* main = AddDlgFolder(dlg, "Main");
    // The two lists run in parallel: entry i of the first is the type of the node named by entry i
    // of the second. The static casts below rely on this order, as does the numbering in the dump,
    // where Hub is node 0 and Cancel is node 6.
    std::vector<DlgNode*> chain = AddDlgChain(dlg, *main,
                                              {"DlgNodeChoices", "DlgNodeConditional", "DlgNodeSequence", "DlgNodeWait",
                                               "DlgNodeScript", "DlgNodeLogic", "DlgNodeCancelChoices"},
                                              {"Hub", "Cond", "Seq", "Hold", "Say", "Think", "Cancel"});
    // Stops the test before a chain of another length is indexed.
    ASSERT_EQ(chain.size(), 7u);
    auto* hub = static_cast<DlgNodeChoices*>(chain[0]);
    auto* choice = new DlgChoice();
    // Children are created by hand here, unlike the chain's nodes, so each one is given its ID
    // explicitly.
    choice->mDlgObjID = MakeDlgObjID("kinds.dlog", "Pick");
    choice->AddCondition(new DlgConditionInput());
    auto* time = new DlgConditionTime();
    // Appears in the dump as "timed 2.5 s". Together with the input condition it makes up the
    // "conditions 2" of the choice.
    time->mSeconds = 2.5f;
    choice->AddCondition(time);
    hub->mChoices.AddChild(choice);
    auto* pre = new DlgChoicesChildPre();
    pre->mDlgObjID = MakeDlgObjID("kinds.dlog", "Pre");
    hub->mPreChoice.AddChild(pre);
    auto* cond = static_cast<DlgNodeConditional*>(chain[1]);
    auto* item = new DlgConditionalCase();
    item->mDlgObjID = MakeDlgObjID("kinds.dlog", "Case");
    cond->mCases.AddChild(item);
    auto* seq = static_cast<DlgNodeSequence*>(chain[2]);
    seq->mPlaybackMode = DlgNodeSequence::eShuffle;
    auto* element = new DlgNodeSequence::Element();
    element->mDlgObjID = MakeDlgObjID("kinds.dlog", "Elem");
    // The dump prints enum members as numbers, so eThree is expected as mRepeat 4 and eLast as
    // mPlayPosition 3.
    element->mRepeat = DlgNodeSequence::Element::eThree;
    element->mPlayPosition = DlgNodeSequence::Element::eLast;
    seq->mElements.AddChild(element);
    auto* forever = new DlgConditionTime();
    forever->mDurationClass = DlgConditionTime::eIndefinitely;
    static_cast<DlgNodeWait*>(chain[3])->AddCondition(forever);
    static_cast<DlgNodeScript*>(chain[4])->mScriptText = "print('hi')";
    // Runs after the last child has been attached, because children added later would not be in
    // the rebuilt map.
    dlg.RebuildChildOwnerMap();
    const std::vector<uint8_t> bytes = WriteDlgBytes(dlg);
    ASSERT_FALSE(bytes.empty());
    // Building the string from a range keeps zero bytes, where a C string would end at the first
    // one.
    tree.WriteFile("kinds.dlog", std::string(bytes.begin(), bytes.end()));

    Child child({"dlg-dump", tree.Path("kinds.dlog")}, QVTOOL_PATH);
    const Outcome outcome = child.Finish();
    // A failed run ends the test here and shows the tool's error text, instead of reporting every
    // fragment as missing.
    ASSERT_EQ(outcome.mStatus, 0) << outcome.mErr;
    const std::string& out = outcome.mOut;
    // Each fragment is looked up in the whole output by itself, so neither their order nor the
    // node they appear under is checked. mLifetimeMode, mbBlocking and mCancelGroup are not set
    // above, so their fragments depend on the values the nodes start with.
    for (const char* fragment : {"node 0 Choices ",
                                 "child 0 Choice: ",
                                 "conditions 2",
                                 "DlgConditionInput id",
                                 "DlgConditionTime id",
                                 "timed 2.5 s",
                                 "child 0 Pre Choice: ",
                                 "node 1 Conditional ",
                                 "child 0 Case: ",
                                 "node 2 Sequence ",
                                 "mPlaybackMode = 2",
                                 "mLifetimeMode = 3",
                                 "child 0 Element: ",
                                 "mRepeat 4 mPlayPosition 3",
                                 "node 3 Wait ",
                                 "conditions 1",
                                 "indefinitely",
                                 "mScriptText = print('hi')",
                                 "mbBlocking = False",
                                 "node 5 Logic ",
                                 "mRule = ",
                                 "node 6 Cancel Choices ",
                                 "mCancelGroup = 1"}) {
        EXPECT_NE(out.find(fragment), std::string::npos) << "missing: " << fragment << "\n" << out;
    }
}

} // namespace qvtool_dlg_dump_kinds_test
