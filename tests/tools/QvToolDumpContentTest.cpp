// What the dumps show of what they read: an animation's tool properties, which the engine reads and
// drops, and the demo scene's records with the keys of every folder's types.
#include "QvToolRun.h"

#include "animation/AnimationFileBuilder.h"
#include "animation/KeyframedValue.h"
#include "common/FileBytes.h"
#include "meta/PropertySet.h"
#include "resource/TempTree.h"

#include <cinttypes>

namespace {

std::string SymbolHex(const char* name) {
    char text[20];
    std::snprintf(text, sizeof(text), "%016" PRIx64, Symbol(name).mCrc64);
    return text;
}

class QvToolDumpContentTest : public ::testing::Test {
protected:
    // The tool's own registration, as its commands run it, before the fixtures ask for types.
    void SetUp() override { QvToolStartEngineTypes(); }

    TempTree mTree;
};

// The tool's property set stands between the members and the values: with it stored, the dump shows
// its keys and still reads every value after it.
TEST_F(QvToolDumpContentTest, AnimDumpShowsTheToolProperties) {
    KeyframedValue<float> light(Symbol("Light Intensity"));
    light.AddKey(0.0f, 1.0f);
    light.AddKey(1.0f, 2.0f);
    PropertySet tool;
    tool.SetKeyValue(Symbol("Take"), String("take_3"));
    tool.SetKeyValue(Symbol("Frames"), 24);
    const struct {
        const char* mCase;
        PropertySet* mpToolProps;
        std::vector<std::string> mLines;
    } kCases[] = {
        {"none stored", nullptr, {"  mToolProps    none\n"}},
        {"stored",
         &tool,
         {"  mToolProps    stored, 2 keys (read and dropped by the engine):\n",
          "    " + SymbolHex("Take") + "  String                   take_3\n",
          "    " + SymbolHex("Frames") + "  int                      24\n"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mCase);
        AnimationFileRecipe recipe;
        recipe.mValues = {&light};
        recipe.mpToolProps = c.mpToolProps;
        ASSERT_TRUE(WriteFileBytes(mTree.Path("lamp.anm"), BuildAnimationFile(recipe).mBytes));
        const std::vector<std::string> words = {"anim-dump", mTree.Path("lamp.anm"), "--at", "0.5"};
        const QvToolRunOutput run = RunQvTool(words);
        ASSERT_EQ(run.mCode, 0) << Describe(words, run);
        for (const std::string& line : c.mLines)
            EXPECT_NE(run.mOut.find(line), std::string::npos) << line << "\n" << run.mOut;
        EXPECT_NE(run.mOut.find("values (1):\n"), std::string::npos) << run.mOut;
        EXPECT_NE(run.mOut.find("    at 0.50: 1.50\n"), std::string::npos) << run.mOut;
    }
}

// The walker's keys have types of the walk, animation and sound folders: the wiring list registers
// them all, so the dump reads every key group and shows each key with its type.
TEST_F(QvToolDumpContentTest, SceneDumpShowsKeysOfEveryFoldersTypes) {
    std::vector<uint8_t> scene;
    for (DemoEntry& entry : ReadDemoEntries()) {
        if (entry.mName == "demo.scene")
            scene = std::move(entry.mBytes);
    }
    ASSERT_FALSE(scene.empty());
    ASSERT_TRUE(WriteFileBytes(mTree.Path("demo.scene"), scene));
    const std::vector<std::string> words = {"scene-dump", mTree.Path("demo.scene")};
    const QvToolRunOutput run = RunQvTool(words);
    ASSERT_EQ(run.mCode, 0) << Describe(words, run);
    EXPECT_EQ(run.mOut.find("skipped"), std::string::npos) << run.mOut;
    EXPECT_EQ(run.mErr.find("not registered"), std::string::npos) << run.mErr;
    const size_t walker = run.mOut.find("\n  Walker\n");
    ASSERT_NE(walker, std::string::npos) << run.mOut;
    const std::string record = run.mOut.substr(walker, run.mOut.find("    parents:", walker) - walker);
    const struct {
        const char* mKey;
        const char* mTypeAndValue;
    } kKeys[] = {
        {"Skeleton File", "Handle<Skeleton> \"arm.skl\""},
        {"Walk Animation - Forward", "AnimOrChore  walker_walk.anm"},
        {"Footsteps - Sound files", "DCArray<Handle<SoundData>> [3] \"step_0.wav\""},
    };
    for (const auto& key : kKeys) {
        const size_t line = record.find("    " + SymbolHex(key.mKey) + " ");
        ASSERT_NE(line, std::string::npos) << key.mKey << "\n" << record;
        EXPECT_NE(record.substr(line, record.find('\n', line) - line).find(key.mTypeAndValue), std::string::npos)
            << key.mKey << "\n"
            << record;
    }
}

} // namespace
