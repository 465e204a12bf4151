// The function manifest (script_api/script_functions.txt, built into qvtool) against the
// registry: every script function of the engine is listed once under its group, the unmarked ones
// are exactly those registered there, and the script state binds exactly those at every start.
#include "script/ScriptTestFixture.h"

#include "core/EngineHeap.h"
#include "script/ScriptFunctionRegistry.h"
#include "tools/qvtool/QvToolCommands.h"

#include <map>
#include <set>

namespace {

int RegistrationProbe(lua_State*) { return 0; }

std::vector<ScriptFunctionManifestName> ManifestNames() {
    std::vector<ScriptFunctionManifestName> names;
    std::string error;
    EXPECT_TRUE(QvToolParseScriptFunctionManifest(QvToolScriptFunctionManifestText(), names, error)) << error;
    return names;
}

TEST(ScriptFunctionManifestTest, ListsEveryFunctionOnceUnderTheFortyEightGroups) {
    const std::vector<ScriptFunctionManifestName> names = ManifestNames();
    EXPECT_EQ(names.size(), 972u);
    std::set<std::string> distinct;
    std::set<int32_t> groups;
    for (const ScriptFunctionManifestName& entry : names) {
        EXPECT_TRUE(distinct.insert(entry.mName).second) << entry.mName << " twice (line " << entry.mLine << ")";
        groups.insert(entry.mGroup);
    }
    // Every group but the empty one holds names.
    EXPECT_EQ(groups.size(), size_t(kScriptGroupCount - 1));
    EXPECT_EQ(groups.count(eScriptGroupEmpty), 0u);
    // Names kept as scripts spell them, beside the right spelling where both exist.
    for (const char* name : {"FileSetExtention", "FileStripExtention", "MathGetEulars", "PlatformOpenAchivementUI",
                             "PlatformOpenAchievementUI", "pgds", "pgdg"})
        EXPECT_EQ(distinct.count(name), 1u) << name;
}

// Every script function of the engine is bound: the manifest keeps no name marked unbound.
TEST(ScriptFunctionManifestTest, NoNameIsMarkedUnbound) {
    for (const ScriptFunctionManifestName& entry : ManifestNames())
        EXPECT_FALSE(entry.mbMarkedUnbound) << entry.mName << " (line " << entry.mLine << ") is marked unbound";
    RegisterScriptApiFunctions();
    size_t registered = 0;
    for (int32_t group = 0; group < kScriptGroupCount; ++group)
        for (const ScriptFunctionNode* node = GetScriptFunctionGroup(ScriptFunctionGroupId(group)).mpHead; node;
             node = node->mpNext)
            ++registered;
    EXPECT_EQ(registered, 972u);
}

// Registration only links static records: no allocation, on the first call or any later one.
TEST(ScriptFunctionManifestTest, RegistrationAllocatesNothing) {
    const uint64_t before = EngineHeap::GetAllocationCount();
    RegisterScriptApiFunctions();
    static ScriptFunctionNode sProbe;
    RegisterScriptFunction(sProbe, eScriptGroupEmpty, &RegistrationProbe, "qvRegistrationProbe");
    EXPECT_EQ(EngineHeap::GetAllocationCount(), before);
    // The probe leaves the registry again.
    ASSERT_EQ(GetScriptFunctionGroup(eScriptGroupEmpty).mpHead, &sProbe);
    GetScriptFunctionGroup(eScriptGroupEmpty).mpHead = sProbe.mpNext;
}

TEST(ScriptFunctionManifestTest, UnmarkedNamesAreExactlyTheRegisteredOnes) {
    RegisterScriptApiFunctions();
    std::map<std::string, const ScriptFunctionManifestName*> listed;
    for (const ScriptFunctionManifestName& entry : ManifestNames())
        listed[entry.mName] = &entry;
    const std::vector<ScriptFunctionManifestName> names = ManifestNames();
    for (const ScriptFunctionManifestName& entry : names) {
        bool registered = false;
        for (const ScriptFunctionNode* node = GetScriptFunctionGroup(ScriptFunctionGroupId(entry.mGroup)).mpHead; node;
             node = node->mpNext)
            registered = registered || entry.mName == node->mpName;
        EXPECT_EQ(registered, !entry.mbMarkedUnbound)
            << entry.mName << " (line " << entry.mLine << ") in "
            << GetScriptFunctionGroupName(ScriptFunctionGroupId(entry.mGroup));
    }
    std::set<std::string> registered;
    for (int32_t group = 0; group < kScriptGroupCount; ++group) {
        for (const ScriptFunctionNode* node = GetScriptFunctionGroup(ScriptFunctionGroupId(group)).mpHead; node;
             node = node->mpNext) {
            EXPECT_TRUE(registered.insert(node->mpName).second) << node->mpName << " registered twice";
            const auto found = std::find_if(names.begin(), names.end(), [&](const ScriptFunctionManifestName& e) {
                return e.mName == node->mpName;
            });
            ASSERT_NE(found, names.end()) << node->mpName << " is not in the manifest";
            EXPECT_EQ(found->mGroup, group)
                << node->mpName << " registered in " << GetScriptFunctionGroupName(ScriptFunctionGroupId(group));
        }
    }
}

using ScriptFunctionManifestStateTest = ScriptTest;

TEST_F(ScriptFunctionManifestStateTest, EveryStartBindsTheUnmarkedNamesAndNoOther) {
    const std::vector<ScriptFunctionManifestName> names = ManifestNames();
    for (int32_t start = 0; start < 2; ++start) {
        for (const ScriptFunctionManifestName& entry : names) {
            lua_getglobal(L, entry.mName.c_str());
            EXPECT_EQ(lua_type(L, -1), entry.mbMarkedUnbound ? LUA_TNIL : LUA_TFUNCTION) << entry.mName;
            lua_pop(L, 1);
        }
        ScriptManagerInitialize(); // a restart binds them again
        L = GetScriptState();
        ASSERT_NE(L, nullptr);
    }
}

} // namespace
