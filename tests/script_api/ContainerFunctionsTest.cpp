// The container rows over a property set "bag.prop" read from the pack: an array of Strings, a map
// of String to int, a set of Symbols, a deque of floats and a map keyed by int.
#include "script_api/SceneScriptFixture.h"

#include "core/ConsoleCategory.h"
#include "meta/ContainerReflection.h"
#include "meta/PropertySet.h"
#include "meta/SymbolReflection.h"
#include "meta/resource/ObjectCache.h"
#include "script/ScriptObject.h"
#include "script_api/ScriptBinding.h"

namespace container_functions_test {

// Every container type the bag uses is described before a set holding one is read.
void DescribeBagTypes() {
    // These five instantiations match the five properties WriteBag stores; a property of another
    // container type needs its own line here. It runs twice per test, before the bag is written
    // and again once the engine has started.
    GetTypeDescription<DCArray<String>>();
    GetTypeDescription<Map<String, int32_t>>();
    GetTypeDescription<Set<Symbol>>();
    GetTypeDescription<Deque<float>>();
    GetTypeDescription<Map<int32_t, int32_t>>();
}

// Each test gets its own freshly written bag.prop and a script state with the globals bag, names,
// counts, tags, times and byNumber. Tests change those containers in place, so expected values
// within one test build on its earlier steps.
class ContainerFunctionsTest : public SceneScriptTest {
protected:
    void SetUp() override {
        // Calls EngineTest::SetUp by name because the bag has to be in the tree before
        // InstallSceneFolder and Start run.
        EngineTest::SetUp();
        WriteScenePack();
        WriteBag();
        InstallSceneFolder();
        ASSERT_TRUE(Start());
        Frame();
        DescribeBagTypes();
        // Plain globals, not locals, so they outlive this chunk and later Run calls can use them.
        // They also hold the containers on the script side, which the cache flush test depends on.
        Run("bag = 'bag' names = PropertyGet(bag, 'Names') counts = PropertyGet(bag, 'Counts') "
            "tags = PropertyGet(bag, 'Tags') times = PropertyGet(bag, 'Times') byNumber = PropertyGet(bag, "
            "'ByNumber')");
    }

    void WriteBag() {
        // The set is built and written before the engine starts, so the types are registered here
        // first.
        RegisterAllTypes();
        DescribeBagTypes();
        PropertySet set;
        DCArray<String> names;
        for (const char* name : {"a", "b", "c"})
            names.Add(String(name));
        Map<String, int32_t> counts;
        // In key order door is index 0 and lamp is index 1; tests that address counts by index
        // rely on it.
        counts[String("door")] = 4;
        counts[String("lamp")] = 1;
        Set<Symbol> tags;
        tags.insert(Symbol("red"));
        tags.insert(Symbol("round"));
        Deque<float> times;
        times.push_back(1.0f);
        times.push_back(2.5f);
        Map<int32_t, int32_t> byNumber;
        // With a single entry, 5 is no valid index, so an answer of 50 for '5' can only come from
        // the key.
        byNumber[5] = 50;
        ASSERT_TRUE(set.SetKeyValue(Symbol("Names"), names));
        ASSERT_TRUE(set.SetKeyValue(Symbol("Counts"), counts));
        ASSERT_TRUE(set.SetKeyValue(Symbol("Tags"), tags));
        ASSERT_TRUE(set.SetKeyValue(Symbol("Times"), times));
        ASSERT_TRUE(set.SetKeyValue(Symbol("ByNumber"), byNumber));
        ASSERT_TRUE(WritePropertySetFile(set, mTree.Path("pack/default/bag.prop")));
    }

    // The values of a script expression list, as text.
    static std::vector<std::string> Values(const std::string& expressions) { return Run("return " + expressions); }

    // Error-level "ScriptError" lines while the code runs.
    int32_t ScriptErrors(const std::string& code) {
        // The capture must exist before the code runs, as only lines logged during its lifetime
        // are counted.
        ConsoleCapture capture;
        Run(code);
        int32_t count = 0;
        // The comparison pair yields 0 or 1, so a line adds to the count only when both level and
        // category fit.
        for (const CapturedLine& line : capture.Lines())
            count += line.mLevel == kConsoleLevelError && line.Category() == "ScriptError";
        return count;
    }

    // The handle is a temporary that ends with the return, so the raw pointer does not itself keep
    // the set loaded; use it while the script still holds the bag's containers.
    static PropertySet* Bag() {
        return static_cast<PropertySet*>(
            GetResourceHandleByName(String("bag.prop"), GetTypeDescription<PropertySet>()).GetHandleObjectPointer());
    }
};

TEST_F(ContainerFunctionsTest, ReadsEachKindByIndexAndKey) {
    const struct {
        const char* mpExpression;
        const char* mpValue;
    } rows[] = {
        {"ContainerGetNumElements(names)", "3"},        {"ContainerGetElement(names, 0)", "a"},
        {"ContainerGetElement(names, 3)", "nil"},       {"ContainerGetElement(names, -1)", "nil"},
        {"ContainerGetElementName(names, 2)", "2"},     {"ContainerGetElement(counts, 'door')", "4"},
        {"ContainerGetElement(counts, 'Door')", "nil"}, // keys compare exactly
        {"ContainerGetElement(counts, 1)", "1"},        // by index in key order: door, lamp
        {"ContainerGetElementName(counts, 1)", "lamp"}, {"ContainerGetElementName(counts, 2)", ""},
        {"ContainerGetNumElements(tags)", "2"},         {"ContainerGetElement(times, 1)", "2.5"},
        {"ContainerGetElement(byNumber, '5')", "50"}, // an int key through its text
        {"ContainerGetElementName(byNumber, 0)", "5"},  {"ContainerGetNumElements(missing)", "0"},
        {"ContainerGetNumElements(nil)", "0"},          {"ContainerGetElementName(nil, 0)", ""},
        {"ContainerGetElement(nil, 0)", "nil"},
    };
    // An ordinary table that is no container; the row using it expects a count of 0.
    Run("missing = {}");
    for (const auto& row : rows)
        EXPECT_EQ(Values(row.mpExpression), std::vector<std::string>{row.mpValue}) << row.mpExpression;
    // Symbols are compared inside the script, so the test needs neither their text nor their
    // order: one index read twice is equal, two indices differ.
    EXPECT_EQ(Values("ContainerGetElement(tags, 0) == ContainerGetElement(tags, 0), "
                     "ContainerGetElement(tags, 0) ~= ContainerGetElement(tags, 1)"),
              (std::vector<std::string>{"true", "true"}));
}

TEST_F(ContainerFunctionsTest, WritesConvertToTheElementType) {
    // Setting past the end is refused; inserting appends, a number as its text.
    EXPECT_EQ(ScriptErrors("ContainerSetElement(names, 3, 'x')"), 1);
    EXPECT_EQ(Values("ContainerGetNumElements(names)"), std::vector<std::string>{"3"});
    EXPECT_EQ(ScriptErrors("ContainerInsertElement(names, 7) ContainerSetElement(names, 0, 'z')"), 0);
    // The type is asked for as well because Values returns text, where a number 7 and a string "7"
    // would look alike.
    EXPECT_EQ(
        Values("ContainerGetElement(names, 3), type(ContainerGetElement(names, 3)), ContainerGetElement(names, 0)"),
        (std::vector<std::string>{"7", "string", "z"}));
    // A new key adds, a known key or an index sets.
    Run("ContainerSetElement(counts, 'window', 9) ContainerSetElement(counts, 'door', 6) "
        "ContainerSetElement(counts, 1, 2)");
    // counts starts as door 4, lamp 1. Adding window makes the order door, lamp, window, so index
    // 1 is still lamp and becomes 2, while door becomes 6 by key.
    EXPECT_EQ(Values("ContainerGetElement(counts, 'window'), ContainerGetElement(counts, 'door'), "
                     "ContainerGetElement(counts, 'lamp'), ContainerGetNumElements(counts)"),
              (std::vector<std::string>{"9", "6", "2", "3"}));
    // The value comes before the key here, the reverse of ContainerSetElement.
    Run("ContainerInsertElement(counts, 3, 'shelf') ContainerInsertElement(byNumber, 70, '7')");
    EXPECT_EQ(Values("ContainerGetElement(counts, 'shelf'), ContainerGetElement(byNumber, '7')"),
              (std::vector<std::string>{"3", "70"}));
    EXPECT_EQ(ScriptErrors("ContainerInsertElement(counts, 3)"), 1) << "a map's element needs its key";
    Run("ContainerInsertElement(tags, 'blue') ContainerInsertElement(tags, 'red') ContainerSetElement(times, 0, 9.5) "
        "ContainerInsertElement(times, nil)");
    // red was already in the set, so only blue raises the count from 2 to 3. The nil inserted into
    // times lands at index 2 as 0.
    EXPECT_EQ(Values("ContainerGetNumElements(tags), ContainerGetElement(times, 0), ContainerGetElement(times, 2)"),
              (std::vector<std::string>{"3", "9.5", "0"}));
    // A value the element type cannot take changes nothing.
    EXPECT_EQ(ScriptErrors("ContainerInsertElement(names, {}) ContainerSetElement(names, 0, true)"), 2);
    EXPECT_EQ(Values("ContainerGetNumElements(names), ContainerGetElement(names, 0)"),
              (std::vector<std::string>{"4", "z"}));
}

TEST_F(ContainerFunctionsTest, RemovesAndClearsAndMarksTheSet) {
    Run("ContainerRemoveElement(counts, 'door') ContainerRemoveElement(counts, 'nokey') ContainerRemoveElement(names, "
        "1) "
        "ContainerRemoveElement(names, 5)");
    // The unknown key and the index 5 past the end remove nothing: counts keeps lamp, names goes
    // from a, b, c to a, c.
    EXPECT_EQ(Values("ContainerGetNumElements(counts), ContainerGetElement(names, 1), ContainerGetNumElements(names)"),
              (std::vector<std::string>{"1", "c", "2"}));
    PropertySet* bag = Bag();
    ASSERT_NE(bag, nullptr);
    // Starts from a known state, so the mark tested next can only come from the removal that
    // passes the bag as its last argument.
    bag->mPropertyFlags.Clear(PropertySet::eChangedByScript);
    Run("ContainerRemoveElement(names, 0, bag)");
    EXPECT_TRUE(bag->mPropertyFlags.Test(PropertySet::eChangedByScript));
    // Kept out of save games: the mark is not made.
    Run("PropertyDontSaveInSaveGames(bag) ContainerSetElement(times, 0, 1, bag)");
    // The mark was still set from the step above, so this holds only if the last chunk also took
    // it away.
    EXPECT_FALSE(bag->mPropertyFlags.Test(PropertySet::eChangedByScript));
    // Clearing an already empty container and clearing nil both count as no error.
    EXPECT_EQ(ScriptErrors("ContainerClear(names) ContainerClear(counts) ContainerClear(tags) ContainerClear(times) "
                           "ContainerClear(names) ContainerClear(nil)"),
              0);
    EXPECT_EQ(Values("ContainerGetNumElements(names) + ContainerGetNumElements(counts) + ContainerGetNumElements(tags) "
                     "+ ContainerGetNumElements(times)"),
              std::vector<std::string>{"0"});
}

// A container whose removal removes nothing: the clear reports once and ends.
class StuckContainer final : public ContainerInterface {
public:
    TypeDescription* GetContainerDataClassDescription() const override { return GetTypeDescription<int32_t>(); }
    // Never changes, so a clear that looped until the size reached 0 would not end.
    int32_t GetSize() const override { return 2; }
    String GetElementName(int32_t index) const override { return String::FromInt(index); }
    void* GetElement(int32_t) override { return &mValue; }
    void RemoveElement(int32_t) override { ++mRemovals; }
    void AddElement(int32_t, const void*, const void*) override {}
    void SetElement(int32_t, const void*, const void*) override {}
    int32_t mValue = 0;
    int32_t mRemovals = 0;
};

TEST_F(ContainerFunctionsTest, ClearOfAContainerThatCannotShrinkEnds) {
    StuckContainer stuck;
    {
        // The inner scope drops this reference once the table is stored, leaving the script global
        // to hold the object.
        Ptr<ScriptObject> object = ScriptObject::GetOrCreate(&stuck, GetTypeDescription<ContainerInterface>());
        ASSERT_TRUE(object);
        object->PushTable(GetScriptState());
        lua_setglobal(GetScriptState(), "stuck");
    }
    EXPECT_EQ(ScriptErrors("ContainerClear(stuck)"), 1);
    // One removal that leaves the size at 2 is enough for the clear to give up.
    EXPECT_EQ(stuck.mRemovals, 1);
    Run("stuck = nil");
    // The script object may still await collection while stuck lives on this stack frame, so its
    // pointer is cut before the test returns.
    if (Ptr<ScriptObject> object = ScriptObject::Find(&stuck))
        object->SetObject(nullptr, nullptr);
}

// A container the script holds keeps its set loaded through cache flushes; let go, the set goes.
TEST_F(ContainerFunctionsTest, HeldContainerKeepsItsSetLoaded) {
    // This handle stays alive to the end, yet the set is expected to unload, so holding it does
    // not pin the set.
    const HandleBase bag = GetResourceHandleByName(String("bag.prop"), GetTypeDescription<PropertySet>());
    // Leaves names as the only container held, so one is shown to be enough.
    Run("counts, tags, times, byNumber = nil, nil, nil, nil collectgarbage('collect')");
    Run("EngineFlushCache()");
    ASSERT_TRUE(bag.IsLoaded()) << "names still holds the set";
    EXPECT_EQ(Values("ContainerGetNumElements(names), ContainerGetElement(names, 2)"),
              (std::vector<std::string>{"3", "c"}));
    // Lua frees an object with a finalizer only in a collection after the one that finalized it,
    // hence two passes.
    Run("names = nil collectgarbage('collect') collectgarbage('collect')");
    Frame();
    Run("EngineFlushCache()");
    EXPECT_FALSE(bag.IsLoaded());
}

} // namespace container_functions_test
