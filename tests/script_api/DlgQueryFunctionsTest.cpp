// The graph queries leave the manager as they found it: every evaluation, visibility test and read
// over the world's "lines.dlog" adds no instance.
#include "script_api/ScriptApiSweep.h"

#include "dlg/DlgManager.h"

#include <gtest/gtest.h>

namespace dlg_query_functions_test {

class DlgQueryFunctionsTest : public ScriptApiSweepTest {
protected:
    DlgQueryFunctionsTest() { mbDlgSystem = true; }
};

TEST_F(DlgQueryFunctionsTest, QueriesLeaveNoInstance) {
    DlgManager* manager = &DlgManager::Get();
    ASSERT_TRUE(manager->IsInitialized());
    const int32_t before = manager->GetInstanceCount();
    const char* const queries[] = {
        "DlgEvaluateToNode('lines', 'Begin', 'exchange', true)",
        "DlgEvaluateToNodeMultiType('lines', 'Begin', 'text', 'exit')",
        "DlgCollectNodesOfType('lines', 'Begin', 'exchange', true)",
        "DlgObjectLeadsToUnplayedNode('exchange', 'lines', 'Begin', 3)",
        "DlgIsObjVisible('lines', 'Chat')",
        "DlgIsObjVisible('talk', 'Pick')",
        "DlgGetExchangeNodeSpeakers('lines', 'Chat')",
    };
    for (const char* query : queries) {
        Run(query);
        EXPECT_EQ(manager->GetInstanceCount(), before) << query;
        Frame();
        EXPECT_EQ(manager->GetInstanceCount(), before) << query << ", a frame later";
    }
}

} // namespace dlg_query_functions_test
