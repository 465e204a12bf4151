// Dialog, branch and item instances: enter and exit phases, fallbacks, exit triggers through jumps,
// jumps as calls, priorities, run state shared by an element's instances, the playback modes, and
// stacks replaced by callbacks in the middle of an update (safe under the sanitizers).
#include "language/LanguageFixture.h"

#include "engine/SaveGame.h"

#include "core/Callbacks/FunctionImpl.h"
#include "core/RandomSource.h"
#include "dialog/DialogResource.h"
#include "dialog/DialogRuntime.h"
#include "dialog/DialogUI.h"
#include "dialog/DialogWiring.h"
#include "meta/PropertySet.h"
#include "script/ScriptRun.h"
#include "tools/dialog_tools/DialogWriters.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dialog_runtime_test {

namespace {

// Names in order of arrival, without ids or frames: these tests step the instances by hand and
// look at order and count.
std::vector<std::string>& Events() {
    static std::vector<std::string> sEvents;
    return sEvents;
}
// Lets a test act from inside a callback, while the instance that sent it is still evaluating or
// updating.
std::function<void(const char*)>& OnEvent() {
    static std::function<void(const char*)> sHook;
    return sHook;
}
// Stored first, then passed to the hook, so an event is on record even if the hook clears the
// branch that sent it.
void Note(const char* what) {
    Events().push_back(what);
    if (OnEvent())
        OnEvent()(what);
}
// The id is dropped, because a test here has one dialog under test at a time.
void NewChoice(int32_t) { Note("choices"); }
void BranchBegin(int32_t) { Note("branch+"); }
void BranchEnd(int32_t) { Note("branch-"); }
void ItemBegin(int32_t) { Note("item+"); }
void ItemEnd(int32_t) { Note("item-"); }

using IntCallback = FunctionImpl<void(int32_t), void (*)(int32_t)>;

// Reads the Lua global that the enter and exit scripts append to; no result gives an empty string.
std::string Log() {
    DCArray<String> results = ExecuteScriptString(String("return log"));
    return results.GetSize() > 0 ? std::string(results[0].c_str()) : std::string();
}

// Builds a line of Lua that appends the mark and a comma: "e+" becomes log = (log or '') .. 'e+,'.
// The mark goes between single quotes unescaped, so it must not contain one.
std::string Script(const std::string& mark) { return "log = (log or '') .. '" + mark + ",'"; }

// Keeps the order of the list, so comparing against expected names also checks the order in which
// choices are offered.
std::vector<std::string> Names(const std::vector<DialogItem*>& items) {
    std::vector<std::string> names;
    for (DialogItem* item : items)
        names.push_back(item->mName.c_str());
    return names;
}

} // namespace

// Steps dialog, branch and item instances directly through Evaluate and Update, mostly without
// engine frames. An otherwise empty DialogInstance stands in the manager as their owner, so the id
// given to them leads to a real entry. Fresh rebuilds the resource between the cases of one test.
class DialogRuntimeTest : public LanguageTest {
public:
    void BeforeStart() override {
        LanguageTest::BeforeStart();
        InstallDialogFolder();
    }
    void SetUp() override {
        LanguageTest::SetUp();
        DialogBase::CreateDefaultPropertySets();
        Events().clear();
        OnEvent() = nullptr;
        // Emptied before each test; the tests that loop over cases and compare the log empty it
        // again for each case.
        ExecuteScriptString(String("log = ''"));
        DialogUI& ui = DialogUI::Get();
        ui.GetList(DialogUI::eNewChoice).Add(new IntCallback(&NewChoice));
        ui.GetList(DialogUI::eBranchBegin).Add(new IntCallback(&BranchBegin));
        ui.GetList(DialogUI::eBranchEnd).Add(new IntCallback(&BranchEnd));
        ui.GetList(DialogUI::eItemBegin).Add(new IntCallback(&ItemBegin));
        ui.GetList(DialogUI::eItemEnd).Add(new IntCallback(&ItemEnd));
        mResource.SetName(String("runtime.dlg"));
        // Has no resource of its own. It is entered in the manager's map under a fresh id, and the
        // manager deletes it: DeleteAllInstances in TearDown, or a save game load.
        mOwner = new DialogInstance(Handle<DialogResource>(), nullptr);
        mOwnerID = DialogManager::Get().NextID();
        mOwner->mID = mOwnerID;
        DialogManager::Get().mInstances[mOwnerID] = mOwner;
    }
    void TearDown() override {
        OnEvent() = nullptr;
        // The UI lists are emptied before the instances are deleted, so the deletion reaches none
        // of the callbacks above.
        DialogUI::Get().ClearAll();
        DialogManager::Get().DeleteAllInstances();
        DialogManager::Get().mFlags = 0;
        // A test's random source captures its locals; this removes one left behind by an assertion
        // that returned early.
        RandomSource::SetIntSourceForTests(nullptr);
        LanguageTest::TearDown();
    }

    // Gives the item an enter script that logs its name with "+", so the log shows which items
    // really played and in what order.
    DialogItem& Item(DialogBranch& branch, DialogBranch::ItemList list, const char* name) {
        DialogItem& item = B().AddItem(branch, list, name);
        item.mEnterScript = Script(std::string(name) + "+").c_str();
        return item;
    }
    // A temporary instance is enough: visibility is written to the run state that the item's
    // instances share, and that state outlives the temporary. It can be called while the resource
    // is still being built.
    void Hide(DialogItem& item) { DialogItemInstance(&item, String(), -1, 0).SetVisible(false); }

    DialogBuilder& B() { return *mpBuild; }
    // A new resource and no run states (UIDs repeat from builder to builder).
    void Fresh() {
        // A new builder hands out the same UIDs again, and run state is stored under the UID.
        // Without clearing the keys, a new item would inherit, for example, the hidden state of an
        // item from the case before. Names waiting to be pruned refer to the cleared keys and go
        // too.
        mResource.Clear();
        mpBuild = std::make_unique<DialogBuilder>(mResource);
        if (PropertySet* runtime = DialogManager::GetRuntimePropertySet().Get())
            runtime->ClearKeys(false);
        DialogManager::Get().mPruneNames.clear();
    }

    // Declared before mpBuild, whose initializer takes a reference to it; members are initialized
    // in this order.
    DialogResource mResource;
    std::unique_ptr<DialogBuilder> mpBuild = std::make_unique<DialogBuilder>(mResource);
    // Not owned here. It dangles once the manager deletes its instances, which is why the save
    // game test sets it to null before loading.
    DialogInstance* mOwner = nullptr;
    int32_t mOwnerID = -1;
};

// The branch walk: what one evaluation offers or plays, and where the dialog stands after a few
// frames, over the edge cases of fallbacks, the compatibility flag and exit triggers.
TEST_F(DialogRuntimeTest, BranchWalk) {
    struct Case {
        const char* mpName;
        // Fills the dialog before linking. It is given the fixture as well, to reach B, Item and
        // Hide.
        std::function<void(DialogRuntimeTest&, DialogDialog&)> mBuildFn;
        int32_t mFlags;
        std::vector<std::string> mWantChoices; // after the frames
        std::string mWantLog;
        bool mWantFinished;
    };
    // The log tells which scripts ran and the choices tell where the walk stopped. A branch that
    // waits for a selection leaves the dialog unfinished; one that has nothing to offer runs out
    // and finishes it.
    const Case cases[] = {
        {"only the playable regular choice is offered",
         [](DialogRuntimeTest& t, DialogDialog& d) {
             DialogBranch& start = t.B().AddBranch(d, "start");
             // Logged once although several updates follow: waiting at the choices does not enter
             // the branch again.
             start.mEnterScript = Script("enter").c_str();
             t.Hide(t.Item(start, DialogBranch::eChoices, "a"));
             t.Item(start, DialogBranch::eChoices, "b");
         },
         0,
         {"b"},
         "enter,",
         false},
        {"a playable fallback choice stands in when no regular one can play",
         [](DialogRuntimeTest& t, DialogDialog& d) {
             DialogBranch& start = t.B().AddBranch(d, "start");
             // The fallback comes first in the list, but it is offered because "b" is hidden, not
             // because of its place; the next case shows the same order with "b" visible.
             t.Item(start, DialogBranch::eChoices, "a").mbFallbackModeOn = true;
             t.Hide(t.Item(start, DialogBranch::eChoices, "b"));
         },
         0,
         {"a"},
         "",
         false},
        {"a fallback choice is not offered beside a regular one",
         [](DialogRuntimeTest& t, DialogDialog& d) {
             DialogBranch& start = t.B().AddBranch(d, "start");
             // The same order as before, now with a regular choice that can play: the fallback is
             // left out and not added behind it.
             t.Item(start, DialogBranch::eChoices, "a").mbFallbackModeOn = true;
             t.Item(start, DialogBranch::eChoices, "b");
         },
         0,
         {"b"},
         "",
         false},
        {"a fallback enter item plays when no regular enter item can",
         [](DialogRuntimeTest& t, DialogDialog& d) {
             DialogBranch& start = t.B().AddBranch(d, "start");
             // The hidden item leaves no "e1+" in the log; the fallback runs in its place, and the
             // walk still goes on to the choices.
             t.Hide(t.Item(start, DialogBranch::eEnterItems, "e1"));
             t.Item(start, DialogBranch::eEnterItems, "e2").mbFallbackModeOn = true;
             t.Item(start, DialogBranch::eChoices, "c");
         },
         0,
         {"c"},
         "e2+,",
         false},
        {"a fallback enter item waits while a regular one plays",
         [](DialogRuntimeTest& t, DialogDialog& d) {
             DialogBranch& start = t.B().AddBranch(d, "start");
             // Listed first, yet passed over: a regular enter item that can play takes precedence
             // over the order of the list.
             t.Item(start, DialogBranch::eEnterItems, "e1").mbFallbackModeOn = true;
             t.Item(start, DialogBranch::eEnterItems, "e2");
             t.Item(start, DialogBranch::eChoices, "c");
         },
         0,
         {"c"},
         "e2+,",
         false},
        {"fallback input 2 plays the enter item when no choice can play",
         [](DialogRuntimeTest& t, DialogDialog& d) {
             DialogBranch& start = t.B().AddBranch(d, "start");
             DialogItem& e = t.Item(start, DialogBranch::eEnterItems, "e");
             e.mbFallbackModeOn = true;
             // Ties the fallback to the choices instead of the enter items. "c" is hidden, so "e"
             // plays; with nothing left to offer, the dialog then finishes.
             e.mFallbackInput = 2;
             t.Hide(t.Item(start, DialogBranch::eChoices, "c"));
         },
         0,
         {},
         "e+,",
         true},
        {"the compatibility flag plays the first enter item untested",
         [](DialogRuntimeTest& t, DialogDialog& d) {
             DialogBranch& start = t.B().AddBranch(d, "start");
             // With the flag set the hidden item is taken without a test. The expected log is
             // empty, so its enter script does not run, and the walk still arrives at "c".
             t.Hide(t.Item(start, DialogBranch::eEnterItems, "e"));
             t.Item(start, DialogBranch::eChoices, "c");
         },
         DialogManager::kDialogFlagBCEnterItem,
         {"c"},
         "",
         false},
        {"an enter item with exit trigger 1 skips the choices",
         [](DialogRuntimeTest& t, DialogDialog& d) {
             DialogBranch& start = t.B().AddBranch(d, "start");
             start.mExitScript = Script("exit").c_str();
             // Trigger 1 leaves the branch without offering "c". Leaving still runs the exit item
             // and then the exit script, hence "x+" before "exit".
             t.Item(start, DialogBranch::eEnterItems, "e").mExitTrigger = 1;
             t.Item(start, DialogBranch::eChoices, "c");
             t.Item(start, DialogBranch::eExitItems, "x");
         },
         0,
         {},
         "e+,x+,exit,",
         true},
        {"no playable choice and no fallback: the branch exits after entering",
         [](DialogRuntimeTest& t, DialogDialog& d) {
             DialogBranch& start = t.B().AddBranch(d, "start");
             start.mEnterScript = Script("enter").c_str();
             start.mExitScript = Script("exit").c_str();
             // The only choice is hidden, so the branch has nothing to wait for; its exit script
             // runs even though no item played.
             t.Hide(t.Item(start, DialogBranch::eChoices, "c"));
         },
         0,
         {},
         "enter,exit,",
         true},
        {"an exit trigger from the file outside 0-2 leaves the branch",
         [](DialogRuntimeTest& t, DialogDialog& d) {
             DialogBranch& start = t.B().AddBranch(d, "start");
             // A value outside the known range is not ignored: "c" is not offered, and the dialog
             // finishes as it does with trigger 1.
             t.Item(start, DialogBranch::eEnterItems, "e").mExitTrigger = 7;
             t.Item(start, DialogBranch::eChoices, "c");
         },
         0,
         {},
         "e+,",
         true},
        {"no start branch: the dialog ends at once, nothing runs",
         [](DialogRuntimeTest& t, DialogDialog& d) {
             // The one branch is not named "start", and it is not used as a substitute, so its
             // enter script leaves no mark.
             DialogBranch& other = t.B().AddBranch(d, "other");
             other.mEnterScript = Script("enter").c_str();
         },
         0,
         {},
         "",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        mResource.Clear();
        Fresh();
        ExecuteScriptString(String("log = ''"));
        Events().clear();
        DialogDialog& dialog = B().AddDialog("D");
        c.mBuildFn(*this, dialog);
        // Linking comes after the build function, when the branches and items of the case exist.
        mResource.LinkAll();
        // Set once the case is built and put back to 0 after it, because the manager outlives the
        // case.
        DialogManager::Get().mFlags = c.mFlags;
        {
            // The inner scope destroys the run before the next case clears the resource, whose
            // elements it points to.
            DialogDialogInstance run(&dialog, String(), mOwnerID, -998, String());
            run.Evaluate();
            // The count is bounded because a dialog waiting at its choices does not finish by
            // itself.
            for (int32_t frame = 0; frame < 6 && !run.mbFinished; ++frame)
                run.Update();
            // Null once the last branch has been popped, which the comparison treats as offering
            // no choices.
            DialogBranchInstance* top = run.GetCurrentBranchInstance();
            EXPECT_EQ(top ? Names(top->mChoices) : std::vector<std::string>(), c.mWantChoices);
            EXPECT_EQ(Log(), c.mWantLog);
            EXPECT_EQ(run.mbFinished, c.mWantFinished);
        }
        DialogManager::Get().mFlags = 0;
    }
}

// A link acts as a call: the target runs, is popped, and the branch below offers its choices again
// without entering twice; exit trigger 2 ends the dialog unless an exit item replaces it.
TEST_F(DialogRuntimeTest, JumpsAndTriggers) {
    struct Case {
        const char* mpName;
        bool mExitItemInB;
        int32_t mChoiceTrigger;
        bool mWantFinished;
        std::string mWantLog;
    };
    // The three cases differ in how "pick" leaves branch B. "A" stands once in each log: coming
    // back from B does not run the enter script of the start branch again.
    const Case cases[] = {
        {"B leaves with trigger 1: A offers again", false, 1, false, "A,go+,B,pick+,"},
        {"trigger 2 in B without exit item ends the dialog", false, 2, true, "A,go+,B,pick+,"},
        {"an exit item of B replaces trigger 2", true, 2, false, "A,go+,B,pick+,bx+,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        mResource.Clear();
        Fresh();
        ExecuteScriptString(String("log = ''"));
        Events().clear();
        DialogDialog& dialog = B().AddDialog("D");
        DialogBranch& a = B().AddBranch(dialog, "start");
        a.mEnterScript = Script("A").c_str();
        DialogBranch& b = B().AddBranch(dialog, "B");
        b.mEnterScript = Script("B").c_str();
        // The link is written "b" and the branch is named "B"; the jump finds it, so letter case
        // does not matter.
        Item(a, DialogBranch::eChoices, "go").mBranchLink = "b";
        DialogItem& pick = Item(b, DialogBranch::eChoices, "pick");
        pick.mExitTrigger = c.mChoiceTrigger;
        if (c.mExitItemInB)
            Item(b, DialogBranch::eExitItems, "bx");
        mResource.LinkAll();

        DialogDialogInstance run(&dialog, String(), mOwnerID, -998, String());
        run.Evaluate();
        ASSERT_EQ(run.GetCurrentBranchInstance()->GetNumChoices(), 1);
        // The dialog was given -998. Its first branch gets 20 more, -978, and the branch's item 10
        // more than that, -968. One branch deeper the same steps give -958 and -948, so chores of
        // the deeper level have the higher priority.
        EXPECT_EQ(run.GetCurrentBranchInstance()->mBGChorePriority, -978);
        // Creates the item instance at once: its priority is read on the next line without an
        // update in between.
        run.GetCurrentBranchInstance()->SelectChoice(0);
        EXPECT_EQ(run.GetCurrentBranchInstance()->mpItemInstance->mBGChorePriority, -968);
        run.Update(); // the item ends; the link is taken
        run.Update(); // the jump pushes B
        // The start branch stays on the stack beneath B, which is what makes the return possible.
        ASSERT_EQ(run.GetDepth(), 2);
        EXPECT_EQ(run.GetCurrentBranchInstance()->mBGChorePriority, -958);
        run.GetCurrentBranchInstance()->SelectChoice(0);
        EXPECT_EQ(run.GetCurrentBranchInstance()->mpItemInstance->mBGChorePriority, -948);
        // Enough updates for "pick" to end, for the exit item to play where there is one, and for
        // B to be popped or the dialog to end.
        for (int32_t frame = 0; frame < 6 && !run.mbFinished; ++frame)
            run.Update();
        EXPECT_EQ(run.mbFinished, c.mWantFinished);
        EXPECT_EQ(Log(), c.mWantLog);
        int32_t branchBegins = 0;
        for (const std::string& e : Events())
            branchBegins += e == "branch+" ? 1 : 0;
        EXPECT_EQ(branchBegins, 2) << "A enters once, B once";
        // Back at depth 1 the start branch offers "go" once more, with no second "branch+" counted
        // for it.
        if (!c.mWantFinished) {
            ASSERT_EQ(run.GetDepth(), 1);
            EXPECT_EQ(Names(run.GetCurrentBranchInstance()->mChoices), std::vector<std::string>{"go"});
        }
    }
}

// Scripts and callbacks that replace or pop the stack while it is being evaluated or updated leave
// nothing dangling (the sanitizers watch), and the run goes on from the new state.
TEST_F(DialogRuntimeTest, StackReplacedMidUpdate) {
    struct Case {
        const char* mpName;
        const char* mpWhen;
        int32_t mAction; // 0 jump to "other", 1 pop, 2 clear
        // Used for the pops; after a jump or a clear the test looks at the stack instead.
        bool mWantFinished;
    };
    // Popping the only branch finishes the dialog. A clear is checked by the empty stack, and a
    // jump by the new branch on top.
    const Case cases[] = {
        {"jump from branch begin", "branch+", 0, false}, {"pop from branch begin", "branch+", 1, true},
        {"clear from item end", "item-", 2, false},      {"jump from item end", "item-", 0, false},
        {"pop from branch end", "branch-", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        mResource.Clear();
        Fresh();
        DialogDialog& dialog = B().AddDialog("D");
        DialogBranch& start = B().AddBranch(dialog, "start");
        // Trigger 1 takes the start branch from its enter item straight to its end, so "item-" and
        // "branch-" both come within the few updates below without a selection.
        Item(start, DialogBranch::eEnterItems, "e").mExitTrigger = 1;
        DialogBranch& other = B().AddBranch(dialog, "other");
        Item(other, DialogBranch::eChoices, "o");
        mResource.LinkAll();
        DialogDialogInstance run(&dialog, String(), mOwnerID, -998, String());
        // A jump begins another branch and so sends "branch+" again; without this flag the hook
        // would jump from within its own jump.
        bool fired = false;
        // Changes the stack while the run that owns it is inside Evaluate or Update. The branch or
        // item that sent the event may be removed before the call returns to it.
        OnEvent() = [&](const char* what) {
            if (fired || std::string(what) != c.mpWhen)
                return;
            fired = true;
            if (c.mAction == 0)
                run.JumpToBranch(String("other"));
            else if (c.mAction == 1)
                run.PopBranch();
            else
                run.ClearBranches();
        };
        // The first evaluation begins the branch, so a hook on "branch+" may fire here, before an
        // update has run.
        run.Evaluate();
        for (int32_t frame = 0; frame < 6 && !run.mbFinished; ++frame)
            run.Update();
        // Cleared while run and fired still exist, since the hook refers to both.
        OnEvent() = nullptr;
        EXPECT_TRUE(fired);
        if (c.mAction == 0) {
            ASSERT_NE(run.GetCurrentBranchInstance(), nullptr);
            // The pushed branch waits for its first evaluation or offers "o".
            run.Evaluate();
            // Evaluating once more must not change the result if "o" is already on offer.
            EXPECT_EQ(Names(run.GetCurrentBranchInstance()->mChoices), std::vector<std::string>{"o"});
        } else if (c.mAction == 2) {
            EXPECT_EQ(run.GetCurrentBranchInstance(), nullptr);
        } else {
            EXPECT_EQ(run.mbFinished, c.mWantFinished);
        }
    }
}

// Instances of one element share its run state; it outlives them, and untouched state is pruned.
TEST_F(DialogRuntimeTest, RunStateSharedAndPruned) {
    Fresh();
    DialogItem& item = B().AddSoloItem("solo");
    // Two exchanges, so that index 1 is valid and differs from the default of 0.
    B().AddExchange(item);
    B().AddExchange(item);
    mResource.LinkAll();
    PropertySet* runtime = DialogManager::GetRuntimePropertySet().Get();
    ASSERT_NE(runtime, nullptr);
    // Run state is stored under the item's UID, written as decimal text.
    const Symbol key(std::to_string(item.mUID).c_str());
    {
        // Creating an instance is enough to make the key; nothing has been changed in it yet.
        DialogItemInstance probe(&item, String(), -1, 0);
        EXPECT_TRUE(runtime->FindOwnKey(key) != nullptr);
    }
    // Called after the probe's scope has closed, so no instance uses the state any more.
    DialogManager::Get().PrunePending();
    EXPECT_FALSE(runtime->FindOwnKey(key)) << "a state equal to the defaults goes";
    {
        DialogItemInstance first(&item, String(), -1, 0);
        // This differs from the default, so the same pruning that removed the probe's state has to
        // keep this one.
        first.SetCurrentExchangeIndex(1);
    }
    DialogManager::Get().PrunePending();
    // A new instance that was told nothing about the first; it reads index 1 from the shared
    // state.
    DialogItemInstance second(&item, String(), -1, 0);
    EXPECT_EQ(second.GetCurrentExchangeIndex(), 1);
}

// Each instance reports its description: dialog and branch instances their base's, item instances
// their own; none has members. A copy through the base's description carries the element, name,
// ids, priority and flags; the item instance's description makes and copies nothing.
TEST_F(DialogRuntimeTest, InstancesDescribeThemselves) {
    Fresh();
    DialogDialog& dialog = B().AddDialog("talk");
    DialogBranch& branch = B().AddBranch(dialog, "start");
    DialogItem& item = B().AddSoloItem("solo");
    mResource.LinkAll();
    DialogDialogInstance dialogInstance(&dialog, String("d"), mOwnerID, -978, String());
    DialogBranchInstance branchInstance(&branch, String("b"), mOwnerID, -958);
    DialogItemInstance itemInstance(&item, String("i"), mOwnerID, -948);
    struct Case {
        TypeDescription* reported;
        void* concrete;
        void* object;
        TypeDescription* expected;
        const char* name;
        int32_t size;
    };
    // The dialog and branch instances are expected to report their base template's type, with the
    // base's size; the item instance reports its own.
    const Case cases[] = {
        {dialogInstance.GetTypeDescription(), dialogInstance.GetConcreteObject(), &dialogInstance,
         GetTypeDescription<DialogBaseInstance<DialogDialog>>(), "DialogBaseInstance<DialogDialog>",
         int32_t(sizeof(DialogBaseInstance<DialogDialog>))},
        {branchInstance.GetTypeDescription(), branchInstance.GetConcreteObject(), &branchInstance,
         GetTypeDescription<DialogBaseInstance<DialogBranch>>(), "DialogBaseInstance<DialogBranch>",
         int32_t(sizeof(DialogBaseInstance<DialogBranch>))},
        {itemInstance.GetTypeDescription(), itemInstance.GetConcreteObject(), &itemInstance,
         GetTypeDescription<DialogItemInstance>(), "DialogItemInstance", int32_t(sizeof(DialogItemInstance))},
    };
    for (const Case& c : cases) {
        // Compares pointers, not names: the instance has to hand out the very description
        // registered for the type.
        ASSERT_EQ(c.reported, c.expected) << c.name;
        EXPECT_EQ(c.reported->GetTypeName(), c.name);
        EXPECT_EQ(c.reported->mSize, c.size) << c.name;
        EXPECT_EQ(c.reported->mpFirstMember, nullptr) << c.name;
        // The description is applied to this address, so it must be the object itself. The copy
        // below depends on it, passing a branch instance where its base is expected.
        EXPECT_EQ(c.concrete, c.object) << c.name;
    }

    // Two of the three flags are set and mbBGChoreTried is left off, so a copy that mixes up flags
    // or sets them all is noticed.
    branchInstance.mbPaused = true;
    branchInstance.mbBGChoreStarted = true;
    const TypeFunctionTable* base = GetTypeDescription<DialogBaseInstance<DialogBranch>>()->mpFunctions;
    ASSERT_NE(base, nullptr);
    ASSERT_NE(base->mpCopyConstruct, nullptr);
    // Raw storage with the base's size and alignment: the copy constructor builds the object in
    // place and allocates no memory for it.
    alignas(DialogBaseInstance<DialogBranch>) unsigned char memory[sizeof(DialogBaseInstance<DialogBranch>)];
    base->mpCopyConstruct(memory, &branchInstance);
    auto* copy = reinterpret_cast<DialogBaseInstance<DialogBranch>*>(memory);
    EXPECT_EQ(copy->mpElement, &branch);
    EXPECT_STREQ(copy->mName.c_str(), "b");
    EXPECT_EQ(copy->mDialogInstanceID, mOwnerID);
    EXPECT_EQ(copy->mBGChorePriority, -958);
    EXPECT_TRUE(copy->mbPaused);
    EXPECT_TRUE(copy->mbBGChoreStarted);
    EXPECT_FALSE(copy->mbBGChoreTried);
    // Ends the object in the raw buffer, which no destructor would otherwise do; the buffer itself
    // is a local and needs no freeing.
    base->mpDestroy(copy);

    const TypeFunctionTable* own = GetTypeDescription<DialogItemInstance>()->mpFunctions;
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->mpNew(), nullptr) << "an item instance is never made through its description";
}

// The run state goes into a save game and comes back from it: an item continues at the exchange it
// had reached, not at the one reached after the save.
class DialogRunStateSaveTest : public DialogRuntimeTest {
public:
    // Writes a one-line boot script into the game's folder before the engine starts; the script
    // does no more than set a Lua global.
    void BeforeStart() override {
        DialogRuntimeTest::BeforeStart();
        mTree.WriteFile("pack/default/_boot.lua", "booted = true\n");
    }
};

TEST_F(DialogRunStateSaveTest, RunStateRoundTripsThroughASaveGame) {
    Fresh();
    DialogItem& item = B().AddSoloItem("solo");
    // Three exchanges, so that the index when saved (1), the later one (2) and the default (0) can
    // be told apart.
    for (int32_t i = 0; i < 3; ++i)
        B().AddExchange(item);
    mResource.LinkAll();
    // The temporary goes at once, but the index stays in the run state, which is what the save
    // game stores.
    DialogItemInstance(&item, String(), -1, 0).SetCurrentExchangeIndex(1);
    // Runs the pruning before the save: index 1 is not the default, so the state is still there to
    // be written.
    DialogManager::Get().PrunePending();
    ASSERT_TRUE(WriteSaveGame(String("dialogs")));

    DialogItemInstance(&item, String(), -1, 0).SetCurrentExchangeIndex(2);
    DialogManager::Get().PrunePending();
    // Confirms that 2 replaced 1, so the 1 read after the load can only come from the save game.
    ASSERT_EQ(DialogItemInstance(&item, String(), -1, 0).GetCurrentExchangeIndex(), 2);
    DialogManager::Get().PrunePending();
    // The load deletes the manager's instances, this one among them, so the pointer is dropped
    // beforehand.
    mOwner = nullptr;
    // Only a request: the load happens in the frame that follows. The file is asked for with its
    // extension, while the save was written under the bare name.
    RequestSaveGameLoad(String("dialogs.save"));
    Frame();
    ASSERT_FALSE(DialogManager::Get().HasAnyInstance()) << "a load deletes every instance";
    EXPECT_EQ(DialogItemInstance(&item, String(), -1, 0).GetCurrentExchangeIndex(), 1);

    // After the saved state is cleared the item has no stored index, and a new instance begins at
    // 0.
    DialogManager::Get().ClearRuntimeState();
    EXPECT_EQ(DialogItemInstance(&item, String(), -1, 0).GetCurrentExchangeIndex(), 0) << "cleared: from the start";
}

// The playback modes pick the exchange of each run; draws come from a fixed integer source.
TEST_F(DialogRuntimeTest, PlaybackModes) {
    using Mode = DialogItem::EnumPlaybackMode;
    struct Case {
        const char* mpName;
        int32_t mMode;
        int32_t mCount;
        int32_t mDisabled; // -1 none
        // Used in turn and repeated from the beginning when they run out; with an empty list each
        // draw is 0.
        std::vector<int32_t> mDraws;
        std::vector<int32_t> mWant; // -1: the item cannot play
    };
    // The largest value of a 32-bit int. With three candidates it has to give index 2, not one
    // past the end.
    const int32_t kMax = 2147483647;
    // A draw of 0 takes the first candidate still unused, so a shuffle of three plays 0, 1, 2. In
    // the mixed mode 0 opens, then 1 and 2 are drawn; when the rest is used up it starts over
    // without exchange 0, so 1 follows.
    const Case cases[] = {
        {"looping skips a disabled exchange", Mode::eSequentialLooping, 3, 1, {}, {0, 2, 0, 2}},
        {"repeat final", Mode::eSequentialRepeatFinal, 4, -1, {}, {0, 1, 2, 3, 3}},
        {"die-off hides", Mode::eSequentialDieOff, 3, -1, {}, {0, 1, 2, -1}},
        {"shuffle repeat all never repeats at once", Mode::eShuffleRepeatAll, 2, -1, {0}, {0, 1, 0, 1}},
        {"the largest draw maps to the last candidate", Mode::eShuffleRepeatAll, 3, -1, {kMax}, {2}},
        {"shuffle repeat final ends on the last", Mode::eShuffleRepeatFinal, 3, -1, {0}, {0, 1, 2, 2}},
        {"shuffle die-off hides when all were used", Mode::eShuffleDieOff, 2, -1, {0}, {0, 1, -1}},
        {"first, then the rest shuffled", Mode::eFirstThenShuffleRepeatRemaining, 3, -1, {0}, {0, 1, 2, 1}},
        {"one exchange of the mixed mode", Mode::eFirstThenShuffleRepeatRemaining, 1, -1, {0}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        mResource.Clear();
        Fresh();
        DialogItem& item = B().AddSoloItem("solo");
        item.mPlaybackMode.mVal = c.mMode;
        for (int32_t i = 0; i < c.mCount; ++i) {
            DialogExchange& exchange = B().AddExchange(item);
            // The rule asks for something the test does not set, so this exchange cannot play;
            // looping over 0, 1, 2 then gives 0, 2, 0, 2.
            if (i == c.mDisabled)
                AddSampleRule(exchange, "never set");
        }
        mResource.LinkAll();
        size_t next = 0;
        std::vector<int32_t> draws = c.mDraws;
        // Captures the loop's locals by reference, so it is removed again before the case ends.
        RandomSource::SetIntSourceForTests([&]() { return draws.empty() ? 0 : draws[next++ % draws.size()]; });
        std::vector<int32_t> played;
        for (size_t run = 0; run < c.mWant.size(); ++run) {
            // A new instance for each run, so the position, and which exchanges were used, carries
            // over through the shared run state alone.
            DialogItemInstance instance(&item, String(), mOwnerID, -998);
            // Read before playing, to record the exchange this run is about to play.
            const int32_t index = instance.GetCurrentExchangeIndex();
            instance.PlayNextExchange();
            // The die-off modes get here once their exchanges are used up. Nothing started, so
            // there is no end to report, and the run counts as -1.
            if (!instance.mbPlayed) {
                played.push_back(-1);
                continue;
            }
            played.push_back(index);
            // Nothing times the exchange in this test, so its end is reported by hand; the next
            // update then completes the item's exit.
            instance.OnExchangeEnd(true);
            instance.Update();
            EXPECT_TRUE(instance.mbExitDone);
        }
        EXPECT_EQ(played, c.mWant);
        RandomSource::SetIntSourceForTests(nullptr);
        // Drops this item's progress, because the item of the next case may get the same UID.
        PropertySet* runtime = DialogManager::GetRuntimePropertySet().Get();
        runtime->RemoveKey(Symbol(std::to_string(item.mUID).c_str()), true);
    }
}

} // namespace dialog_runtime_test
