// A text render object whose source is a display text of an older dialog file: it shows the text's
// language record by the text's name, comments removed, read again from the current database at
// each layout; an unknown name keeps the string it had.
#include "language/LanguageFixture.h"

#include "common/FileBytes.h"
#include "dialog/DialogResource.h"
#include "dialog/DialogWiring.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "render/NullRenderDevice.h"
#include "render/RenderObject_Text.h"
#include "render/RenderWiring.h"
#include "tools/demo_builder/FontSource.h"
#include "tools/dialog_tools/DialogWriters.h"
#include "tools/language_tools/LanguageWriters.h"

#include <gtest/gtest.h>

#include <string>

namespace dialog_text_source_test {

// Builds a small dialog with two display texts in memory and puts it in the object cache, then
// points text agents at it by file name and text name. A text name leads to a record id, and the
// id to a string in whichever language database the preference names, so switching databases
// changes what is shown without touching the agents. BeforeStart writes the databases and the font
// to disk, SetUp selects English and opens the scene, and the test reads each text back through a
// forced layout.
class DialogTextSourceTest : public LanguageTest {
protected:
    void BeforeStart() override {
        LanguageTest::BeforeStart();
        InstallDialogFolder();
        // Both databases use ids 7 and 8, so a text resolved to id 7 gives "Mind the crate" in
        // English and "Vorsicht Kiste" in German.
        ASSERT_TRUE(WriteFileBytes(mTree.Path("pack/default/english.langdb"),
                                   MakeLangdbBytes({{7, "", "Mind the [painted] crate"}, {8, "", "Exit"}})));
        ASSERT_TRUE(WriteFileBytes(mTree.Path("pack/default/german.langdb"),
                                   MakeLangdbBytes({{7, "", "Vorsicht Kiste"}, {8, "", "Ausgang"}})));
        ASSERT_TRUE(WriteFileBytes(mTree.Path("pack/default/text_fixed.font"),
                                   MakeGeneratedFontBytes(MakeFixedFontSpec("text_fixed.font"))));
    }
    void SetUp() override {
        GetNullRenderDevice().ResetScreen();
        LanguageTest::SetUp();
        RenderServices::Install(&mRenderFolder);
        RenderMemoryServices::Install(&mRenderMemory);
        RenderSceneServices::Install(&mRenderScene);
        UseDatabase("english.langdb");
        auto* resource = new DialogResource();
        DialogBuilder build(*resource);
        build.AddText("Sign", 7);
        build.AddText("Door", 8);
        resource->SetName(String("signs.dlg"));
        // The cache name must match the one AddSign puts in its handle, since the dialog exists
        // only in memory and no signs.dlg is written to the tree.
        HandleObjectInfo* info =
            ObjectCache::Get()->AddObject(String("signs.dlg"), resource, GetDialogResourceDescription());
        ASSERT_FALSE(ObjectCache::Get()->IsEmptyInfo(info));
        // Marks the object as already loaded, as its contents were built here and there is no file
        // to read them from.
        info->mFlags |= HandleObjectInfo::eLoaded;
        mpScene = MakeOpenScene("signs.scene");
    }
    void TearDown() override {
        LanguageDatabase::ClearCurrent();
        LanguageTest::TearDown();
        GetNullRenderDevice().ResetScreen();
    }
    // Setting the preference only queues the change; running the pending callbacks here makes the
    // new database current before the caller goes on.
    void UseDatabase(const char* name) {
        Prefs().SetKeyValue(Symbol("Game Language Database"), String(name));
        PropertySet::ProcessPendingCallbacks();
    }
    // A text agent showing the named display text of "signs.dlg".
    RenderObject_Text* AddSign(const char* agentName, const char* textName) {
        const std::string className = std::string(agentName) + "_text.prop";
        Agent* agent = AddAgent(mpScene, agentName, MakeClassSet(className.c_str(), {eModuleText}));
        RenderObject_Text* text = RenderObject_Text::FindForAgent(agent);
        if (!text)
            return nullptr;
        // This is the string that remains when the text name is not found in the dialog.
        WriteKey(agent, "Text String", String("placeholder"));
        WriteKey(agent, "Text Font", Handle<Font>("text_fixed.font"));
        WriteKey(agent, "Text Dialog File", Handle<DialogResource>("signs.dlg"));
        WriteKey(agent, "Text Dialog Text Resource", String(textName));
        return text;
    }
    static std::string Shown(RenderObject_Text* text) {
        // Without the dirty flag a text already laid out could keep its old string after a
        // database switch.
        text->mbDirty = true;
        text->PrepareToRender();
        return text->mText.c_str();
    }

    RenderFolderServices mRenderFolder;
    RenderMemoryProvider mRenderMemory;
    RenderSceneProvider mRenderScene;
    Scene* mpScene = nullptr;
};

TEST_F(DialogTextSourceTest, ShowsTheNamedTextFromTheCurrentDatabase) {
    RenderObject_Text* sign = AddSign("Sign", "sign");
    RenderObject_Text* door = AddSign("Door", "Door");
    RenderObject_Text* none = AddSign("None", "Window");
    ASSERT_NE(sign, nullptr);
    ASSERT_NE(door, nullptr);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(Shown(sign), "Mind the crate") << "found ignoring case, comment removed";
    EXPECT_EQ(Shown(door), "Exit");
    EXPECT_EQ(Shown(none), "placeholder") << "no such text: the string stays";
    EXPECT_GT(sign->VisibleGlyphCount(0), 0);
    UseDatabase("german.langdb");
    EXPECT_EQ(Shown(sign), "Vorsicht Kiste") << "the proxy reads the new database";
    EXPECT_EQ(Shown(door), "Ausgang");
}

} // namespace dialog_text_source_test
