// A run's context: the chain-command queue in priority order, snapshots that keep parameters, the
// node budget and the idle group's name.
#include "language/LanguageFixture.h"

#include "dlg/DlgNode.h"
#include "meta/PropertySet.h"

#include <gtest/gtest.h>

#include <vector>

namespace dlg_context_test {

// Checks a run's context through its queue of chain commands, its node budget and its name. Test
// commands carry a "tag" parameter, and Order empties the queue from the front, notes the tags and
// puts the queue back from a snapshot. A context made from another one shares its queue and
// budget, so several checks change one context and look at the other.
class DlgContextTest : public LanguageTest {};

// Popping is the way used here to see past the front command, so the queue is saved first and
// restored at the end. Each call therefore also relies on a snapshot keeping the commands'
// parameters, or the next call would read other tags.
std::vector<int32_t> Order(DlgContext& context) {
    std::vector<int32_t> order;
    DlgCommandSnapshot snapshot = context.SavePendingCommands();
    for (DlgChainCommand* front = context.GetFrontCommand(); front; front = context.GetFrontCommand()) {
        // A command without a tag counts as 0. That is how the halt, queued with no parameters
        // set, shows up in an expected order.
        int32_t tag = 0;
        front->mpParameters->GetKeyValue(Symbol("tag"), tag);
        order.push_back(tag);
        context.PopFrontCommand();
    }
    context.RestorePendingCommands(snapshot);
    return order;
}

TEST_F(DlgContextTest, CommandsByPriorityThenArrival) {
    Ptr<DlgContext> context(new DlgContext(Handle<Dlg>(), DlgContext::eModeExecute));
    EXPECT_EQ(context->GetFrontCommand(), nullptr);
    // The tag is the index in this array, so equal priorities can be told apart: tags 0 and 2 both
    // have 500 and must come out in the order they were queued.
    const int32_t priorities[] = {500, 1000, 500, 2000};
    for (int32_t i = 0; i < 4; ++i)
        context->QueueCommand(DlgChainCommand::eJump, priorities[i])
            ->mpParameters->SetKeyValue<int32_t>(Symbol("tag"), i);
    EXPECT_EQ(Order(*context), (std::vector<int32_t>{3, 1, 0, 2})) << "2000, 1000, first 500, second 500";
    EXPECT_FALSE(context->IsHaltPending());

    // Copies of the context share the queue; a snapshot restores it whole, parameters included.
    Ptr<DlgContext> copy(new DlgContext(*context, Handle<Dlg>()));
    DlgCommandSnapshot snapshot = copy->SavePendingCommands();
    copy->QueueCommand(DlgChainCommand::eHalt, DlgChainCommand::kHaltPriority);
    // Tag 3 has 2000 and stays in front, and the 0 after it is the untagged halt. The later 0 is
    // the first command with priority 500.
    EXPECT_EQ(Order(*context), (std::vector<int32_t>{3, 0, 1, 0, 2}))
        << "copies share the queue; the halt after the earlier 2000";
    context->ClearCommands();
    EXPECT_EQ(copy->GetFrontCommand(), nullptr);
    copy->RestorePendingCommands(snapshot);
    EXPECT_EQ(Order(*context), (std::vector<int32_t>{3, 1, 0, 2}));

    Ptr<DlgContext> halted(new DlgContext(Handle<Dlg>(), DlgContext::eModeExecute));
    halted->QueueCommand(DlgChainCommand::eJump, DlgChainCommand::kJumpPriority);
    halted->QueueCommand(DlgChainCommand::eHalt, DlgChainCommand::kHaltPriority);
    EXPECT_TRUE(halted->IsHaltPending());

    Ptr<DlgContext> fresh(new DlgContext(Handle<Dlg>(), DlgContext::eModeEvaluate));
    // Taken before anything was queued. Restoring it has to remove the exit command queued
    // afterwards, not leave the queue as it is.
    DlgCommandSnapshot none = fresh->SavePendingCommands();
    fresh->QueueExitCommand(DlgChainCommand::kExitPriority);
    ASSERT_NE(fresh->GetFrontCommand(), nullptr);
    EXPECT_EQ(fresh->GetFrontCommand()->mKind, DlgChainCommand::eExit);
    fresh->RestorePendingCommands(none);
    EXPECT_EQ(fresh->GetFrontCommand(), nullptr) << "a snapshot without a list empties it";
}

TEST_F(DlgContextTest, NodeBudgetAndContextSymbol) {
    Ptr<DlgContext> context(new DlgContext(Handle<Dlg>(), DlgContext::eModeEvaluate));
    // -999 stands for no limit, and consuming leaves it unchanged instead of counting down from
    // it.
    EXPECT_EQ(context->GetNodeCountRemaining(), -999);
    EXPECT_EQ(context->ConsumeNodeCount(), -999) << "no budget never runs out";
    // Consuming takes one off and returns what is left, so 2 gives 1, 0 and then -1. It does not
    // stop at zero, so an overdrawn budget shows as a negative number.
    context->SetNodeCountRemaining(2);
    Ptr<DlgContext> copy(new DlgContext(*context, Handle<Dlg>()));
    EXPECT_EQ(copy->ConsumeNodeCount(), 1);
    EXPECT_EQ(context->ConsumeNodeCount(), 0) << "the budget is shared by the run";
    EXPECT_EQ(context->ConsumeNodeCount(), -1);

    context->SetUniqueID(7);
    EXPECT_EQ(context->GetContextSymbol(), Symbol("DlgContext7"));
}

} // namespace dlg_context_test
