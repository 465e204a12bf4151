// Chain contexts: a chain's type from the kinds downstream of its first node, the contexts' tests
// and criteria, rings that end walks, and the registry across manager starts.
#include "language/LanguageFixture.h"

#include "common/ConsoleCapture.h"
#include "dlg/DlgChainContext.h"
#include "dlg/DlgNodeCriteria.h"
#include "tools/dlg_tools/DlgWriters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dlg_chain_context_test {

// Builds short node chains in one dialog and checks the type each gets, which contexts accept it
// and how walks end when links form a ring. SetUp starts the manager before it adds the dialog and
// folder, and the tests hang their chains there through Chain. Contexts are looked up by number, 1
// to 3, and the expected answers sit in a table or beside the call. The last test restarts the
// manager instead and looks only at the registry.
class DlgChainContextTest : public LanguageTest {
protected:
    void SetUp() override {
        LanguageTest::SetUp();
        ASSERT_NE(StartDlgManager(), nullptr);
        mpDlg = AddDlg("ctx.dlog");
        mpFolder = AddDlgFolder(*mpDlg, "Main");
    }

    // Names are the prefix plus the position, so prefix "c1_" with two kinds gives "c1_0" and
    // "c1_1". Later checks find nodes by these names, so a prefix must not repeat within a test.
    std::vector<DlgNode*> Chain(const std::vector<std::string>& kinds, const std::string& prefix) {
        std::vector<std::string> names;
        for (size_t i = 0; i < kinds.size(); ++i)
            names.push_back(prefix + std::to_string(i));
        return AddDlgChain(*mpDlg, *mpFolder, kinds, names);
    }

    Dlg* mpDlg = nullptr;
    DlgFolder* mpFolder = nullptr;
};

TEST_F(DlgChainContextTest, ChainTypesAndTheContextsTests) {
    struct Case {
        std::vector<std::string> mKinds;
        int32_t mType;
        bool mActionValid;
        bool mDataValid;
    };
    // The type and the verdict are separate results. Start then Exchange has type 2, yet the
    // action context refuses it; Exchange then Text has type 3, though the data context accepts
    // only the chain of Text alone.
    const Case cases[] = {
        {{"DlgNodeStart", "DlgNodeNotes"}, 1, false, false},
        {{"DlgNodeStart", "DlgNodeExchange"}, 2, false, false},
        {{"DlgNodeText"}, 3, false, true},
        {{"DlgNodeExchange", "DlgNodeText"}, 3, false, false},
        {{"DlgNodeExchange", "DlgNodeChore"}, 2, true, false},
    };
    DlgNodeChainContext* action = DlgNodeChainContext::Find(2);
    DlgNodeChainContext* data = DlgNodeChainContext::Find(3);
    DlgNodeChainContext* unspecified = DlgNodeChainContext::Find(1);
    ASSERT_TRUE(action && data && unspecified);
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index);
        std::vector<DlgNode*> nodes = Chain(c.mKinds, "c" + std::to_string(index++) + "_");
        ASSERT_EQ(nodes.size(), c.mKinds.size());
        const DlgObjID last = nodes.back()->GetID();
        // The downstream question starts at the first node, while the calls below get the last
        // node's id and so have to find the chain's start themselves.
        EXPECT_EQ(mpDlg->GetDownstreamChainContextType(nodes.front()->GetID()), c.mType);
        EXPECT_EQ(DlgNodeChainContext::GetChainContextTypeID(Handle<Dlg>("ctx.dlog"), last), c.mType);
        EXPECT_EQ(action->IsChainValid(Handle<Dlg>("ctx.dlog"), last), c.mActionValid);
        EXPECT_EQ(data->IsChainValid(Handle<Dlg>("ctx.dlog"), last), c.mDataValid);
        // The unspecified context answers as the context of the chain's own type would. For Start
        // then Exchange that is type 2, so false; a type 1 chain has nobody to ask and is valid.
        const bool delegated = c.mType == 2 ? c.mActionValid : c.mType == 3 ? c.mDataValid : true;
        EXPECT_EQ(unspecified->IsChainValid(Handle<Dlg>("ctx.dlog"), last), delegated);
    }

    DlgNodeCriteria criteria;
    // A class id is put in first so that the empty list below proves that filling clears earlier
    // entries. The flags are replaced too: adding 0xE to 0xB would give 0xF, not the 0xE expected.
    criteria.AddClassID(7);
    action->FillNodeCriteria(criteria, Handle<Dlg>(), DlgObjID::kNull);
    EXPECT_EQ(criteria.mClassFlags.mFlags, 0xB);
    EXPECT_TRUE(criteria.mClassIDs.empty());
    data->FillChainCriteria1(Handle<Dlg>(), DlgObjID::kNull, criteria);
    EXPECT_EQ(criteria.mClassFlags.mFlags, 0xE);
    unspecified->FillNodeCriteria(criteria, Handle<Dlg>(), DlgObjID::kNull);
    EXPECT_EQ(criteria.mClassFlags.mFlags, 0);
    EXPECT_FALSE(action->IsNodeAllowed(Handle<Dlg>("ctx.dlog"), MakeDlgObjID("ctx.dlog", "nowhere")));
    EXPECT_TRUE(action->IsNodeAllowed(Handle<Dlg>("ctx.dlog"), MakeDlgObjID("ctx.dlog", "c1_1")));
    EXPECT_FALSE(action->CanJoinChain1(Handle<Dlg>("ctx.dlog"), MakeDlgObjID("ctx.dlog", "c1_1"),
                                       MakeDlgObjID("ctx.dlog", "c2_0")))
        << "a data node cannot join an action chain";
}

// Rings of links end the walks: a level-0 line and false, or the walk stops where it began.
TEST_F(DlgChainContextTest, RingsEndTheWalks) {
    std::vector<DlgNode*> nodes = Chain({"DlgNodeExchange", "DlgNodeExchange", "DlgNodeExchange"}, "r");
    ASSERT_EQ(nodes.size(), 3u);
    // The head flag has to go as well as the links being closed, or the backward walk could stop
    // at the first node and never go round.
    nodes[0]->mFlags.Clear(DlgNode::kFlagChainHead);
    nodes[0]->mPrev.mDlgObjID = nodes[2]->GetID();
    nodes[2]->mNext.mDlgObjID = nodes[0]->GetID();
    ConsoleCapture console;
    DlgNode* start = nullptr;
    EXPECT_FALSE(DlgNodeChainContext::FindChainStartNode(Handle<Dlg>("ctx.dlog"), nodes[1]->GetID(), start));
    EXPECT_EQ(start, nullptr);
    EXPECT_FALSE(DlgNodeChainContext::Find(2)->IsChainValid(Handle<Dlg>("ctx.dlog"), nodes[1]->GetID()));
    int32_t levelZero = 0;
    for (const CapturedLine& line : console.Lines())
        levelZero += line.mLevel == 0 ? 1 : 0;
    EXPECT_GE(levelZero, 1);
    // The downstream walk must end by itself: three ids mean it stopped on coming back to the
    // first node.
    std::vector<DlgObjID> visited;
    mpDlg->VisitDownstream(nodes[0]->GetID(), [&](const DlgObjID& id) { visited.push_back(id); });
    EXPECT_EQ(visited.size(), 3u) << "each node once";
    EXPECT_EQ(mpDlg->GetDownstreamChainContextType(nodes[0]->GetID()), 2);
}

TEST_F(DlgChainContextTest, EveryManagerStartRegistersTheContextsAgain) {
    for (int start = 0; start < 2; ++start) {
        // The first pass shuts down the manager SetUp started, the second the one started here, so
        // both a first and a repeated registration are covered. Type 4 shows that an unknown
        // number gives null.
        DlgManager::Shutdown();
        ASSERT_NE(StartDlgManager(), nullptr);
        for (int32_t type : {1, 2, 3}) {
            ASSERT_NE(DlgNodeChainContext::Find(type), nullptr);
            EXPECT_EQ(DlgNodeChainContext::Find(type)->GetTypeID(), type);
        }
        EXPECT_EQ(DlgNodeChainContext::Find(4), nullptr);
    }
}

} // namespace dlg_chain_context_test
