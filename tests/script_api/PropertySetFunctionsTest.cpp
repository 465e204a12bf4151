// The save-game marks of the property-set rows, which scripts cannot read back.
#include "script_api/SceneScriptFixture.h"

#include "meta/PropertySet.h"
#include "meta/RuntimePropertySets.h"

namespace property_set_functions_test {

// Checks the mPropertyFlags of runtime property sets around script calls. MakeChild gives a set
// that only inherits its key, PropertyMakeLocal turns that key into the set's own, and the flags
// then show whether the call counted as a script change.
class PropertySetFunctionsTest : public SceneScriptTest {
protected:
    // A set "child.prop" whose parent "parent.prop" holds the int key "A".
    PropertySet* MakeChild(const char* childName) {
        // Both children share this parent: the second call gets the same set and writes the same
        // value again.
        PropertySet* parent = GetOrCreateRuntimePropertySet(String("parent.prop")).Get();
        PropertySet* child = GetOrCreateRuntimePropertySet(String(childName)).Get();
        if (!parent || !child)
            return nullptr;
        parent->SetKeyValue<int32_t>(Symbol("A"), 1);
        child->AddParent(parent->GetHandle(), false);
        // Cleared last, so a mark seen later comes from the script call, not from this setup.
        child->mPropertyFlags.Clear(PropertySet::eChangedByScript);
        return child;
    }
};

TEST_F(PropertySetFunctionsTest, MakeLocalMarksTheSetChangedUnlessKeptOutOfSaves) {
    PropertySet* kept = MakeChild("kept.prop");
    PropertySet* out = MakeChild("out.prop");
    ASSERT_TRUE(kept && out);
    EXPECT_EQ(RunOne("return PropertyMakeLocal('kept', 'A')"), "true");
    EXPECT_TRUE(kept->mPropertyFlags.Test(PropertySet::eChangedByScript));
    kept->mPropertyFlags.Clear(PropertySet::eChangedByScript);
    EXPECT_EQ(RunOne("return PropertyMakeLocal('kept', 'A')"), "false") << "already local";
    EXPECT_FALSE(kept->mPropertyFlags.Test(PropertySet::eChangedByScript));

    // Set by hand, as the child starts unmarked and the check that the mark goes would otherwise
    // prove nothing.
    out->mPropertyFlags.Set(PropertySet::eChangedByScript);
    Run("PropertyDontSaveInSaveGames('out')");
    EXPECT_TRUE(out->mPropertyFlags.Test(PropertySet::eDontSaveInSaveGames));
    EXPECT_FALSE(out->mPropertyFlags.Test(PropertySet::eChangedByScript)) << "the changed mark goes";
    // Still true: the key becomes local as before, only the changed mark is held back.
    EXPECT_EQ(RunOne("return PropertyMakeLocal('out', 'A')"), "true");
    EXPECT_FALSE(out->mPropertyFlags.Test(PropertySet::eChangedByScript));
}

} // namespace property_set_functions_test
