// The element kinds of older dialog files: display names, the playback modes by name, language ids,
// removal orders, UID checks, moves, background chores, dependent visibility (cycles included), style
// guides and the kinds' default property sets.
#include "language/LanguageFixture.h"

#include "chore/Chore.h"
#include "common/FileBytes.h"
#include "dialog/DialogResource.h"
#include "dialog/DialogWiring.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/NoteReflection.h"
#include "meta/PropertySet.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "tools/dialog_tools/DialogWriters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dialog_elements_test {

namespace {

// Shared by the NotedItem objects of all tests in the process, so SetUp empties it before each
// test.
std::vector<std::string>& Removed() {
    static std::vector<std::string> sRemoved;
    return sRemoved;
}

// Items and branches that note their removal, to show the order removals take.
class NotedItem : public DialogItem {
public:
    // The name is noted before the base call, so an item stands in the list ahead of anything
    // removed below it.
    void RemoveChildren() override {
        Removed().push_back(mName.c_str());
        DialogItem::RemoveChildren();
    }
};

// Counts how often it is asked and passes on the base's answer, which lets a test see whether a
// parent stops at the first child that says no.
class CountedBranch : public DialogBranch {
public:
    bool HasValidUIDs() override {
        ++mAsked;
        return DialogBranch::HasValidUIDs();
    }
    int32_t mAsked = 0;
};

// Copies into a standard vector so that a whole list can be compared with an expected one in a
// single check.
std::vector<int32_t> IDs(const DArray<int32_t>& list) { return std::vector<int32_t>(list.begin(), list.end()); }

// Counts only lines of the dialog category, so what other systems print does not disturb an
// expected number of reports.
int32_t DialogLines(const ConsoleCapture& capture) {
    int32_t count = 0;
    for (const CapturedLine& line : capture.Lines())
        count += line.Category() == kConsoleCategoryDialogSystem ? 1 : 0;
    return count;
}

} // namespace

class DialogElementsTest : public LanguageTest {
protected:
    // Writes the files the tests load. The database holds texts 1 to 4, so an id such as 99 has no
    // record, and room_tone.chore is the only chore written here. A failed ASSERT leaves this
    // function only, not the test.
    void BeforeStart() override {
        LanguageTest::BeforeStart();
        InstallDialogFolder();
        const std::vector<uint8_t> database = MakeLangdbBytes({{1, "", "Ask about the crate"},
                                                               {2, "", "Hello there, friend!"},
                                                               {3, "", "Say goodbye"},
                                                               {4, "", "Goodbye."}});
        ASSERT_FALSE(database.empty());
        ASSERT_TRUE(WriteFileBytes(mTree.Path("pack/default/english.langdb"), database));
        const std::vector<uint8_t> chore = MakeLineChoreBytes("room_tone.chore", "Hero", {});
        ASSERT_FALSE(chore.empty());
        ASSERT_TRUE(WriteFileBytes(mTree.Path("pack/default/room_tone.chore"), chore));
    }
    // Selects the database written above by its name in the preferences, then runs the pending
    // callbacks so the change has been delivered before a test body begins.
    void AfterStart() {
        Prefs().SetKeyValue(Symbol("Game Language Database"), String("english.langdb"));
        PropertySet::ProcessPendingCallbacks();
    }
    void SetUp() override {
        LanguageTest::SetUp();
        AfterStart();
        Removed().clear();
    }
    // The current language database is let go before the base fixture takes down what it set up.
    void TearDown() override {
        LanguageDatabase::ClearCurrent();
        LanguageTest::TearDown();
    }
};

// The order of choice shown by the cases: a name of the item's own, then its display text, then
// the first exchange's display text, then that exchange's first line. An empty name or "Item" with
// a number from 1 up counts as no name, yet it is still returned when nothing else is found, as
// "Item 4" is.
TEST_F(DialogElementsTest, DisplayNames) {
    struct Case {
        const char* mpName;
        const char* mpItemName;
        int32_t mItemText;
        int32_t mExchangeText; // -1: the item has no exchange
        std::vector<int32_t> mLines;
        const char* mpWant;
    };
    const Case cases[] = {
        {"a default name gives way to the display text", "Item 2", 1, -1, {}, "Ask about the crate"},
        {"default names ignore case", "my ITEM 9", 1, -1, {}, "Ask about the crate"},
        {"item 0 is a real name", "Item 0", 1, -1, {}, "Item 0"},
        {"items is a real name", "Items", 1, -1, {}, "Items"},
        {"then the first exchange's display text", "", -1, 3, {2}, "Say goodbye"},
        {"then its first line", "", -1, -1 + 0, {2, 4}, "Hello there, friend!"},
        {"without lines the (empty) name", "", -1, -1 + 0, {}, ""},
        {"no exchange at all: the name", "Item 4", -1, -1, {}, "Item 4"},
    };
    for (const Case& c : cases) {
        DialogResource resource;
        DialogBuilder build(resource);
        DialogItem& item = build.AddSoloItem(c.mpItemName);
        item.mDispTextProxy.mLangID = c.mItemText;
        // A text id of -1 cannot tell an exchange without text from no exchange, so lines in the
        // row, or the word "lines" in its description, also ask for one. The row with an empty
        // exchange depends on that word; rewording it would change what is built.
        const bool withExchange =
            c.mExchangeText != -1 || !c.mLines.empty() || std::string(c.mpName).find("lines") != std::string::npos;
        if (withExchange) {
            DialogExchange& exchange = build.AddExchange(item);
            exchange.mDispTextProxy.mLangID = c.mExchangeText;
            for (int32_t id : c.mLines)
                build.AddLine(exchange, id);
        }
        EXPECT_STREQ(item.GetDisplayName(true).c_str(), c.mpWant) << c.mpName;
    }
    DialogResource resource;
    DialogBuilder build(resource);
    DialogExchange& exchange = build.AddExchange(build.AddSoloItem("x"));
    EXPECT_STREQ(exchange.GetDisplayName(true).c_str(), "") << "an exchange without lines";
    build.AddLine(exchange, 4);
    EXPECT_STREQ(exchange.GetDisplayName(true).c_str(), "Goodbye.");
    exchange.mDispTextProxy.mLangID = 3;
    EXPECT_STREQ(exchange.GetDisplayName(true).c_str(), "Say goodbye");
}

TEST_F(DialogElementsTest, PlaybackModesByName) {
    TypeDescription* type = GetDialogPlaybackModeDescription();
    ASSERT_EQ(GetTypeDescription<DialogItem::EnumPlaybackMode>(), type) << "meta's entry is the folder's";
    const char* const kNames[] = {"sequential_looping",
                                  "sequential_repeat_final",
                                  "sequential_die_off",
                                  "shuffle_repeat_all",
                                  "shuffle_repeat_final",
                                  "shuffle_die_off",
                                  "first_then_shuffle_repeat_remaining"};
    // The position of a name in the table is its numeric value, so each round checks both
    // directions: text to number, then that number back to the same text.
    for (int32_t value = 0; value < 7; ++value) {
        DialogItem::EnumPlaybackMode mode;
        String text(kNames[value]);
        EXPECT_EQ(PerformMetaOperation(&mode, type, nullptr, eMetaOpFromString, &text), eOpDone) << kNames[value];
        EXPECT_EQ(mode.mVal, value);
        String back;
        EXPECT_EQ(PerformMetaOperation(&mode, type, nullptr, eMetaOpToString, &back), eOpDone);
        EXPECT_STREQ(back.c_str(), kNames[value]);
    }
    ConsoleCapture capture;
    DialogItem::EnumPlaybackMode mode;
    // Only the first letter differs from a known name, so matching is by exact case. The value 7
    // below is one past the last mode and has no name to give.
    String capital("Shuffle_die_off");
    EXPECT_EQ(PerformMetaOperation(&mode, type, nullptr, eMetaOpFromString, &capital), eOpFailed);
    mode.mVal = 7;
    String none;
    EXPECT_EQ(PerformMetaOperation(&mode, type, nullptr, eMetaOpToString, &none), eOpFailed);

    // Mode 0 is sequential_looping in the table above, so that is how an item plays until told
    // otherwise.
    DialogItem fresh;
    EXPECT_TRUE(fresh.mbSpoken);
    EXPECT_TRUE(fresh.mbAllowAutoActing);
    EXPECT_EQ(fresh.mPlaybackMode.mVal, 0);
    EXPECT_EQ(fresh.mFallbackInput, 0);
    EXPECT_EQ(DialogText().mDialogElemType, 5);
    EXPECT_EQ(DialogLine().mDialogElemType, 0);
}

TEST_F(DialogElementsTest, LanguageIdsSkipOwnTextsButNeverLines) {
    DialogResource resource;
    DialogBuilder build(resource);
    DialogDialog& dialog = build.AddDialog("Talk");
    DialogBranch& branch = build.AddBranch(dialog, "start");
    DialogItem& choice = build.AddItem(branch, DialogBranch::eChoices, "Ask");
    choice.mDispTextProxy.mLangID = 1;
    DialogExchange& exchange = build.AddExchange(choice);
    exchange.mDispTextProxy.mLangID = 3;
    build.AddLine(exchange, 2);
    build.AddLine(exchange, 4);
    build.AddLine(exchange, 99); // no record: not valid, never listed
    DialogItem& enter = build.AddItem(branch, DialogBranch::eEnterItems, "Hi");
    build.AddLine(build.AddExchange(enter), 2);

    struct Case {
        const char* mpName;
        DialogBase* mpElement;
        uint32_t mFlags;
        bool mbRecurse;
        std::vector<int32_t> mWant;
    };
    const Case cases[] = {
        {"exchange, own text skipped", &exchange, DialogBase::kSkipOwnText, true, {2, 4}},
        {"exchange, everything", &exchange, 0, true, {3, 2, 4}},
        {"exchange, no recursion", &exchange, 0, false, {3}},
        {"item, own texts skipped", &choice, DialogBase::kSkipOwnText, true, {2, 4}},
        {"branch: enter items, exit items, then choices", &branch, 0, true, {2, 1, 3, 2, 4}},
        {"dialog without recursion: nothing of its own", &dialog, 0, false, {}},
    };
    for (const Case& c : cases) {
        DArray<int32_t> ids;
        c.mpElement->CollectLanguageResourceIDs(ids, c.mFlags, c.mbRecurse);
        EXPECT_EQ(IDs(ids), c.mWant) << c.mpName;
    }
    // Counting folds the repeats that collecting keeps: the ids 1, 2, 3 and 4 give four entries,
    // with 2 counted twice, once from each exchange.
    DialogLanguageIDCounts counts;
    dialog.CountLanguageResourceIDs(counts, 0, true);
    EXPECT_EQ(counts.size(), 4u);
    EXPECT_EQ(counts[2], 2);
    EXPECT_EQ(counts[1], 1);
    EXPECT_EQ(counts.count(99), 0u);

    DialogLine& line = *exchange.GetLineAt(0);
    // The line holds text 2, so a request to replace 7 leaves it alone; the second request names 2
    // and takes effect.
    line.ReplaceLangID(7, 8);
    EXPECT_EQ(line.mLangResProxy.mLangID, 2);
    line.ReplaceLangID(2, 8);
    EXPECT_EQ(line.mLangResProxy.mLangID, 8);
    // The copy keeps the text and the resource. Its UID of 0 is the value that HasValidUIDs
    // rejects, so a copy needs a UID of its own before it can pass that check.
    DialogLine copy(line);
    EXPECT_EQ(copy.mLangResProxy.mLangID, 8);
    EXPECT_EQ(copy.GetResource(), &resource);
    EXPECT_EQ(copy.mUID, 0u) << "UIDs are not copied";
}

// Choices hold a and b, enter items hold c. Removal gives b, a, c: each list from its back, and
// the choices before the enter items, the reverse of the order in which language ids are
// collected.
TEST_F(DialogElementsTest, RemovalsGoFromTheBackAndTakeEverythingBelow) {
    DialogResource resource;
    DialogBuilder build(resource);
    DialogDialog& dialog = build.AddDialog("Talk");
    DialogBranch& branch = build.AddBranch(dialog, "start");
    // Does by hand what the builder does for plain items, as these need the noting class. The same
    // id must go to Register and into the branch's list, since the branch reaches its items by id.
    // The object is not deleted here; removing the dialog takes it out of the resource.
    auto noted = [&](DialogBranch::ItemList list, const char* name, int32_t id) {
        auto* item = new NotedItem();
        item->mName = name;
        resource.Register(id, item);
        branch.GetList(list).Add(id);
        return item;
    };
    noted(DialogBranch::eChoices, "a", 11);
    noted(DialogBranch::eChoices, "b", 12);
    NotedItem* c = noted(DialogBranch::eEnterItems, "c", 13);
    DialogExchange& exchange = build.AddExchange(*c);
    build.AddLine(exchange, 1);
    // An element of another kind between the two lines. GetNumLines still gives 2, and
    // GetLineAt(1) steps over it to the line with text 2, so its index counts lines and not
    // elements.
    exchange.mElems.Add(DialogExchange::ExchangeElem{9, 2});
    build.AddLine(exchange, 2);
    AddSampleNote(exchange.mNotes, "n");
    EXPECT_EQ(exchange.GetNumLines(), 2);
    EXPECT_EQ(exchange.GetLineAt(1)->mLangResProxy.mLangID, 2);
    EXPECT_EQ(exchange.GetLineAt(2), nullptr);

    // Removal goes by id, so the id is looked up from the object first. The whole tree goes with
    // the dialog, so the references and pointers taken above must not be used after this; the
    // checks look at the resource instead.
    resource.RemoveResDialog(resource.FindDialogID(&dialog));
    EXPECT_EQ(Removed(), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_TRUE(resource.GetDialogs().empty() && resource.GetBranches().empty() && resource.GetItems().empty() &&
                resource.GetExchanges().empty() && resource.GetLines().empty());
    EXPECT_EQ(resource.mDialogs.GetSize(), 0);

    // Here only the children go and the exchange itself stays, so it can still be examined. With
    // no line left, RemoveLastLine answers false.
    DialogExchange& lone = build.AddExchange(build.AddSoloItem("x"));
    build.AddLine(lone, 1);
    lone.mElems.Add(DialogExchange::ExchangeElem{9, 2});
    AddSampleNote(lone.mNotes, "n");
    lone.RemoveChildren();
    EXPECT_EQ(lone.mElems.GetSize(), 0) << "other kinds go too";
    EXPECT_EQ(lone.mNotes.GetNoteCount(), 0);
    EXPECT_FALSE(lone.RemoveLastLine());
}

TEST_F(DialogElementsTest, ValidUidsAskEveryChild) {
    DialogResource resource;
    DialogBuilder build(resource);
    DialogDialog& dialog = build.AddDialog("Talk");
    // Register alone does not make a branch part of the dialog; its id must also be added to
    // mBranches. The two steps are written out because the branches are of the counting class.
    auto* first = new CountedBranch();
    auto* second = new CountedBranch();
    first->mUID = 0; // invalid
    second->mUID = 5;
    resource.Register(1, first);
    resource.Register(2, second);
    dialog.mBranches.Add(1);
    dialog.mBranches.Add(2);
    EXPECT_FALSE(dialog.HasValidUIDs());
    // The counters are read after exactly one call on the dialog, as each further call adds one to
    // them.
    EXPECT_EQ(first->mAsked, 1);
    EXPECT_EQ(second->mAsked, 1) << "asked after the first said no";
    first->mUID = 4;
    EXPECT_TRUE(dialog.HasValidUIDs());
    // The bad line sits under an item and an exchange of the second branch, so the answer has to
    // travel up through four levels to reach the dialog.
    DialogLine& line = build.AddLine(build.AddExchange(build.AddItem(*second, DialogBranch::eExitItems, "x")), 1);
    line.mUID = 0;
    EXPECT_FALSE(dialog.HasValidUIDs()) << "a line deep below";
}

// Only the branch has a chore. The item takes it from its parent when the argument is true; the
// exchange's parent is the item, which has none of its own, so the exchange gets nothing.
TEST_F(DialogElementsTest, BackgroundChoresInheritOneLevel) {
    DialogResource resource;
    DialogBuilder build(resource);
    DialogDialog& dialog = build.AddDialog("Talk");
    DialogBranch& branch = build.AddBranch(dialog, "start");
    DialogItem& item = build.AddItem(branch, DialogBranch::eChoices, "Ask");
    DialogExchange& exchange = build.AddExchange(item);
    branch.mhBackgroundChore.SetObject(String("room_tone.chore"));
    // Linking comes after the tree is built and before any query that looks from an element to its
    // parent.
    resource.LinkAll();
    EXPECT_STREQ(item.GetBackgroundChore(true).GetObjectName().c_str(), "room_tone.chore");
    EXPECT_TRUE(item.GetBackgroundChore(false).IsNull());
    EXPECT_TRUE(exchange.GetBackgroundChore(true).IsNull()) << "a grandparent's chore is never taken";
    EXPECT_STREQ(branch.GetBackgroundChore(false).GetObjectName().c_str(), "room_tone.chore");
    ConsoleCapture capture;
    // No file of this name is written by the fixture, so the load fails and the item falls back to
    // its branch's chore as if it had none.
    item.mhBackgroundChore.SetObject(String("missing.chore"));
    EXPECT_STREQ(item.GetBackgroundChore(true).GetObjectName().c_str(), "room_tone.chore")
        << "an own chore that cannot load gives way";
}

// An item that names a branch is visible only while that branch has a playable item that is not a
// fallback. Each step changes one thing about the crate branch's only item, so the watcher's
// answer turns on that change alone.
TEST_F(DialogElementsTest, DependentVisibility) {
    DialogResource resource;
    DialogBuilder build(resource);
    DialogDialog& dialog = build.AddDialog("Talk");
    DialogBranch& start = build.AddBranch(dialog, "start");
    DialogBranch& crate = build.AddBranch(dialog, "Crate");
    DialogItem& tale = build.AddItem(crate, DialogBranch::eChoices, "Tale");
    DialogItem& watcher = build.AddItem(start, DialogBranch::eChoices, "Watcher");
    // Differs in case from the branch's name "Crate" and must still find it.
    watcher.mDependentVisBranch = "CRATE";
    resource.LinkAll();
    EXPECT_TRUE(watcher.IsVisibleByDependentBranch());
    EXPECT_TRUE(watcher.IsPlayable());
    tale.mbFallbackModeOn = true;
    EXPECT_FALSE(watcher.IsVisibleByDependentBranch()) << "only fallback items there";
    tale.mbFallbackModeOn = false;
    AddSampleRule(tale, "never set");
    EXPECT_FALSE(watcher.IsVisibleByDependentBranch()) << "its only item's rule fails";
    // A name that matches no branch hides the item; it is not treated as having no condition.
    watcher.mDependentVisBranch = "nowhere";
    EXPECT_FALSE(watcher.IsVisibleByDependentBranch());

    // Cycles end as invisible with one report each walk.
    struct Case {
        const char* mpName;
        const char* mpWatcherBranch;
        const char* mpTaleBranch;
    };
    // In the first row, asking the start branch leads straight back to the watcher. In the second,
    // the watcher asks crate, crate asks its tale, and the tale asks start, where the watcher is.
    const Case cases[] = {
        {"an item naming its own branch", "start", ""},
        {"two branches naming each other through their items", "crate", "start"},
    };
    // With its failing rule still in place the tale would be unplayable anyway, and the second row
    // could give false without going round the cycle.
    tale.DeleteRule();
    for (const Case& c : cases) {
        watcher.mDependentVisBranch = c.mpWatcherBranch;
        tale.mDependentVisBranch = c.mpTaleBranch;
        // A new capture for each row keeps the reports of one walk out of the next row's count.
        ConsoleCapture capture;
        EXPECT_FALSE(watcher.IsPlayable()) << c.mpName;
        EXPECT_EQ(DialogLines(capture), 1) << c.mpName;
        // The search by name also has to come to an end while the cycle is in place. It follows
        // the count, so anything it prints is not included.
        EXPECT_EQ(resource.FindItemByName(String("nothing"), true), nullptr);
    }
}

// The dialog gives calm 1 and angry 2, the item gives calm 3 and then calm 4. The exchange has
// none of its own and ends with calm 3 and angry 2: the item's first calm beats both its second
// and the dialog's.
TEST_F(DialogElementsTest, StyleGuidesMergeOwnFirstAndReportDuplicates) {
    DialogResource resource;
    DialogBuilder build(resource);
    DialogDialog& dialog = build.AddDialog("Talk");
    DialogBranch& branch = build.AddBranch(dialog, "start");
    DialogItem& item = build.AddItem(branch, DialogBranch::eChoices, "Ask");
    DialogExchange& exchange = build.AddExchange(item);
    // MakeStyleGuides has to run first, as the pointer from GetStyleGuides is then dereferenced
    // without a check.
    auto guide = [](DialogBase& element, const char* name, int32_t uid) {
        element.MakeStyleGuides().emplace_back();
        element.GetStyleGuides()->back().mhStyleGuide.SetObject(String(name));
        element.GetStyleGuides()->back().mPaletteClassUID = uid;
    };
    guide(dialog, "calm.style", 1);
    guide(dialog, "angry.style", 2);
    // The key is the name without its extension and without regard to case, so this and the next
    // guide both count as calm.
    guide(item, "Calm.other", 3);
    guide(item, "CALM.style", 4); // same key as the one before it
    resource.LinkAll();
    ConsoleCapture capture;
    resource.RefreshStyleGuides();
    // Only the item's second calm is reported. Replacing an inherited guide is ordinary and
    // silent, otherwise there would be two reports.
    EXPECT_EQ(DialogLines(capture), 1);
    ASSERT_EQ(exchange.mEffectiveStyleGuides.size(), 2u);
    EXPECT_EQ(exchange.mEffectiveStyleGuides.at(String("calm")).mPaletteClassUID, 3) << "own over inherited, first";
    EXPECT_EQ(exchange.mEffectiveStyleGuides.at(String("angry")).mPaletteClassUID, 2);
}

TEST_F(DialogElementsTest, DefaultPropertySets) {
    DialogBase::CreateDefaultPropertySets();
    DialogBase::CreateDefaultPropertySets(); // once only
    const char* const kNames[] = {"Default_Dialog_Dialog.prop", "Default_Dialog_Branch.prop",
                                  "Default_Dialog_Item.prop", "Default_Dialog_Exchange.prop",
                                  "Default_Dialog_Line.prop"};
    for (const char* name : kNames) {
        // Stops the test if the set is missing, because the object info fetched next is used
        // without a null check.
        ASSERT_TRUE(ObjectCache::Get()->Exists(String(name))) << name;
        HandleObjectInfo* info = ObjectCache::Get()->FindObjectInfo(String(name));
        EXPECT_TRUE(info->HasFlag(HandleObjectInfo::eNonPurgable)) << name;
    }
    DialogItem item;
    PropertySet* defaults = item.GetDefaultPropertySet().Get();
    ASSERT_NE(defaults, nullptr);
    // Both start at values other than the expected ones, so a read that leaves its output
    // untouched cannot pass.
    bool visible = false;
    int32_t index = -1;
    EXPECT_TRUE(defaults->GetKeyValue(Symbol("dlg visible"), visible));
    EXPECT_TRUE(visible);
    EXPECT_TRUE(defaults->GetKeyValue(Symbol("dlg current exchange index"), index));
    EXPECT_EQ(index, 0);
    // Texts are the kind without a default set, which matches the five names above; lines do have
    // one.
    EXPECT_TRUE(DialogText().GetDefaultPropertySet().IsNull());
    EXPECT_NE(DialogLine().GetDefaultPropertySet().Get(), nullptr);
}

// Collecting typed sub-objects descends from each kind into its children only when asked (flag bit
// 0): the notes of every exchange below a dialog, an item, or none.
TEST_F(DialogElementsTest, CollectionDescendsWhenAsked) {
    DialogResource resource;
    DialogBuilder build(resource);
    DialogDialog& dialog = build.AddDialog("D");
    DialogBranch& branch = build.AddBranch(dialog, "start");
    DialogItem& enter = build.AddItem(branch, DialogBranch::eEnterItems, "enter");
    build.AddExchange(enter);
    DialogItem& choice = build.AddItem(branch, DialogBranch::eChoices, "choice");
    build.AddExchange(choice);
    build.AddExchange(choice);
    DialogItem& solo = build.AddSoloItem("solo");
    build.AddExchange(solo);
    resource.LinkAll();
    struct Case {
        const char* mpName;
        // The pointer loses its type here, so mpType must name the very class the object was taken
        // as; the compiler cannot check the pair.
        void* mpObject;
        TypeDescription* mpType;
        uint32_t mFlags;
        int32_t mWant;
    };
    // The dialog's 3 are one exchange under the enter item and two under the choice; the solo
    // item's exchange belongs to no branch and is not among them. Without descending, the dialog
    // has no notes of its own to give, while an exchange gives its own even with flags 0.
    const Case cases[] = {
        {"a dialog, descending", &dialog, GetTypeDescription<DialogDialog>(), 1, 3},
        {"a dialog, not asked", &dialog, GetTypeDescription<DialogDialog>(), 0, 0},
        {"a branch, every list", &branch, GetTypeDescription<DialogBranch>(), 1, 3},
        {"a solo item", &solo, GetTypeDescription<DialogItem>(), 1, 1},
        {"an exchange holds its own", resource.GetExchange(1), GetTypeDescription<DialogExchange>(), 0, 1},
    };
    for (const Case& c : cases) {
        // Made anew for each row, so the count holds only what this one operation found.
        MetaCollectTypedData data;
        data.mpWanted = GetTypeDescription<NoteCollection>();
        data.mFlags = c.mFlags;
        PerformMetaOperation(c.mpObject, c.mpType, nullptr, eMetaOpCollectTyped, &data);
        EXPECT_EQ(data.mObjects.mCount, c.mWant) << c.mpName;
    }
}

} // namespace dialog_elements_test
