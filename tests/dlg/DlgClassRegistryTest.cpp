// The node and child kinds' registry: script type names, the bit table, registration order and
// refilling across manager starts.
#include "language/LanguageFixture.h"

#include "dlg/DlgClassRegistry.h"
#include "dlg/DlgNodeChore.h"
#include "dlg/DlgNodeExchange.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dlg_class_registry_test {

// Checks the lookup from script type names to class ids, then the registry's contents across two
// starts and shutdowns of the manager. The second test goes through StartDlgManager, compares both
// class lists and a few single records with fixed values, and finishes each round with Shutdown,
// so the next round has to begin from empty lists.
class DlgClassRegistryTest : public LanguageTest {};

TEST_F(DlgClassRegistryTest, ScriptTypeNames) {
    struct Case {
        const char* mName;
        int32_t mID;
    };
    // Letter case is ignored but spaces count: "choices child" gives 21, while "choiceschild"
    // matches nothing and gives 19. The empty name and "all" get the same 19, so that id is also
    // the answer for an unmatched name.
    const Case cases[] = {
        {"choices", 1},
        {"CHOICES", 1},
        {"ChOiCeS", 1},
        {"conditional", 2},
        {"chore", 3},
        {"exchange", 4},
        {"exit", 5},
        {"idle", 6},
        {"jump", 7},
        {"logic", 8},
        {"script", 9},
        {"sequence", 10},
        {"start", 11},
        {"text", 12},
        {"wait", 13},
        {"notes", 14},
        {"cancel choices", 15},
        {"parallel", 16},
        {"marker", 17},
        {"cancelchoices", 19},
        {"", 19},
        {"all", 19},
        {"choices child", 21},
        {"conditional child", 22},
        {"choiceschild", 19},
        {"Conditional Child", 22},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DlgNodeClassIDFromName(String(c.mName)), c.mID) << c.mName;
}

TEST_F(DlgClassRegistryTest, RegistrationOrderBitsAndRestarts) {
    // A second start that added to the lists instead of refilling them would show here as 34 node
    // classes rather than 17.
    for (int round = 0; round < 2; ++round) {
        ASSERT_NE(StartDlgManager(), nullptr);
        const std::vector<DlgNodeClassInfo*>& nodes = DlgClassRegistry::GetNodeClasses();
        ASSERT_EQ(nodes.size(), 17u) << "one set of entries after start " << round;
        ASSERT_EQ(DlgClassRegistry::GetChildClasses().size(), 6u);
        std::vector<int32_t> order;
        for (DlgNodeClassInfo* info : nodes)
            order.push_back(info->mClassID);
        // This is the order of registration, not of ids: 15 comes first and 17 stands between 14
        // and 9. Moving a registration changes the list even when no id changes.
        EXPECT_EQ(order, (std::vector<int32_t>{15, 1, 2, 3, 4, 5, 6, 7, 8, 14, 17, 9, 10, 16, 11, 12, 13}));
        std::vector<int32_t> children;
        for (DlgChildClassInfo* info : DlgClassRegistry::GetChildClasses())
            children.push_back(info->mChildID);
        EXPECT_EQ(children, (std::vector<int32_t>{100, 101, 102, 104, 103, 107}));
        // The bit of id n is 1 shifted left by n - 1, so 17 gives 1 << 16 = 0x10000 and 1 gives
        // 0x1. Id 0 has no bit.
        EXPECT_EQ(DlgClassRegistry::GetNodeTypeBit(17), 0x10000);
        EXPECT_EQ(DlgClassRegistry::GetNodeTypeBit(1), 0x1);
        EXPECT_EQ(DlgClassRegistry::GetNodeTypeBit(0), 0);

        DlgNodeClassInfo* exchange = DlgClassRegistry::GetNodeClassInfo(4);
        EXPECT_EQ(exchange->mName, Symbol("Exchange"));
        EXPECT_EQ(exchange->mClassFlags, 0x51);
        ASSERT_NE(exchange->mpPrototype, nullptr);
        EXPECT_EQ(exchange->mpPrototype->GetClassInfo(), exchange);
        // The caller owns what the factory makes, unlike the prototype, which stays with its
        // record.
        DlgNode* made = exchange->mpFactory->Create();
        EXPECT_EQ(made->mChainContextTypeID, 2) << "factory-made nodes are normalised";
        delete made;
        EXPECT_EQ(DlgClassRegistry::GetNodeClassInfo(12)->mpPrototype->mChainContextTypeID, 3);
        EXPECT_EQ(DlgClassRegistry::GetNodeClassInfo(7)->mClassFlags, 0x02) << "a kept slot has its flags";
        EXPECT_EQ(DlgClassRegistry::GetChildClassInfo(103)->mOwningNodeClassID, 10);

        DlgManager::Shutdown();
        EXPECT_TRUE(DlgClassRegistry::GetNodeClasses().empty());
        EXPECT_TRUE(DlgClassRegistry::GetChildClasses().empty());
        // The pointer was taken before Shutdown, so emptying the lists must not destroy the
        // records they pointed to.
        EXPECT_EQ(exchange->mClassID, 4) << "records keep their contents";
    }
}

} // namespace dlg_class_registry_test
