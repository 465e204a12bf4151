// The text module on the render folder's services: set-up from "module_text.prop", the text keys
// and what they store, and a layout driven by keys alone (font from the pack, made by the font
// generator).
#include "../scene/CameraFixture.h"
#include "common/TypeRegistrationForTests.h"

#include "common/ConsoleCapture.h"
#include "meta/HandleReflection.h"
#include "meta/MetaOperation.h"
#include "meta/RegisterAllTypes.h"
#include "render/Font.h"
#include "render/RenderObject_Text.h"
#include "tools/demo_builder/FontSource.h"

#include <fstream>
#include <string>

// Writes a generated font into the pack folder of the fixture's tree, then checks how a text
// object takes its state from property keys. Each test adds an agent, fetches its text with
// FindForAgent and reads the public fields. Keys arrive by two routes: as lines in the agent's
// class set, applied at set-up, or through WriteKey on the live agent. Nothing is drawn; the last
// test calls PrepareToRender to turn the stored keys into a layout.
class TextRenderObjectTest : public CameraSceneTest {
protected:
    void BeforeStart() override {
        RegisterTypesForTests();
        const std::vector<uint8_t> bytes = MakeGeneratedFontBytes(MakeFixedFontSpec("text_fixed.font"));
        ASSERT_FALSE(bytes.empty());
        // The name must match the handle that KeysAloneLayTheTextOut writes to "Text Font". The
        // stream is flushed and closed by its destructor when this method returns.
        std::ofstream out(mTree.Path("pack/default/text_fixed.font"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // An agent of a class deriving from the text template, with the class's keys.
    Agent* AddTextAgent(const char* name, const std::string& keys = std::string()) {
        // The set is named after the agent, "Caption" giving "Caption_text.prop", so agents with
        // different names don't share a class set.
        const std::string className = std::string(name) + "_text.prop";
        return AddAgent(mpScene, name, MakeClassSet(className.c_str(), {Template(eModuleText)}, keys));
    }
};

TEST_F(TextRenderObjectTest, SetupMakesOneTextPerAgentOnlyFromTheTemplate) {
    // The counter-example: an agent built only from the camera template must have no text to find.
    Agent* plain = AddAgent(mpScene, "Plain", MakeClassSet("trt_plain.prop", {Template(eModuleCamera)}));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(RenderObject_Text::FindForAgent(plain), nullptr);

    Agent* agent = AddTextAgent("Caption");
    ASSERT_NE(agent, nullptr);
    RenderObject_Text* text = RenderObject_Text::FindForAgent(agent);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetAgent(), agent);
    EXPECT_EQ(text->mpScene, mpScene);
    EXPECT_TRUE(mpScene->GetRenderObjects().Contains(text));

    // Counted after the first set-up, so that the repeated call by hand can be shown to attach no
    // second record and to leave the same text in place.
    const int32_t records = agent->GetNode()->GetObjDataCount();
    RenderObject_Text::SetupAgent(agent, Template(eModuleText));
    EXPECT_EQ(agent->GetNode()->GetObjDataCount(), records);
    EXPECT_EQ(RenderObject_Text::FindForAgent(agent), text);
}

// The agent passes no keys of its own. The null font matters beyond this test:
// KeysAloneLayTheTextOut relies on it for its first PrepareToRender.
TEST_F(TextRenderObjectTest, KeysAbsentFromTheSetKeepTheDefaults) {
    RenderObject_Text* text = RenderObject_Text::FindForAgent(AddTextAgent("Bare"));
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(text->mFlags.Test(RenderObject_Text::kFlagWrap));
    EXPECT_FALSE(text->mFlags.Test(RenderObject_Text::kFlagShadow));
    EXPECT_EQ(text->mShadowHeight, 2.0f);
    EXPECT_EQ(text->mExtrudeX, 20.0f);
    EXPECT_EQ(text->mMaxLinesToDisplay, 2);
    EXPECT_EQ(text->mReferenceScreenSize.x, 800.0f);
    EXPECT_TRUE(text->mhFont.IsNull());
}

// Thresholds of the switches the keys decide, applied at set-up and on later writes.
TEST_F(TextRenderObjectTest, ShadowWrapAndMarginKeysStoreTheirValues) {
    Agent* agent = AddTextAgent("Switches", "Text Shadow Height | float | 0.05\n"
                                            "Text Width | float | 0.1\n"
                                            "Text Extrude X | float | -5\n");
    RenderObject_Text* text = RenderObject_Text::FindForAgent(agent);
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(text->mFlags.Test(RenderObject_Text::kFlagShadow));
    // The width is stored at 100 times the key, 0.1 becoming 10, even though the wrap switch stays
    // off.
    EXPECT_FLOAT_EQ(text->mWrapWidth, 10.0f);
    EXPECT_FALSE(text->mFlags.Test(RenderObject_Text::kFlagWrap));
    // A negative margin is held at 0.
    EXPECT_EQ(text->mExtrudeX, 0.0f);

    // 0.05 left the shadow off and 0.1 turns it on, whereas a width of 0.1 does not yet wrap and
    // 0.11 does.
    WriteKey(agent, "Text Shadow Height", 0.1f);
    EXPECT_TRUE(text->mFlags.Test(RenderObject_Text::kFlagShadow));
    WriteKey(agent, "Text Width", 0.11f);
    EXPECT_TRUE(text->mFlags.Test(RenderObject_Text::kFlagWrap));
    WriteKey(agent, "Text Extrude Y", 7.0f);
    EXPECT_EQ(text->mExtrudeY, 7.0f);
    WriteKey(agent, "Text Background", true);
    EXPECT_TRUE(text->mFlags.Test(RenderObject_Text::kFlagBackground));
    WriteKey(agent, "Text Color", Color{1.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_EQ(text->mColor.g, 0.0f);
    WriteKey(agent, "Text Max Lines To Display", int32_t(3));
    EXPECT_EQ(text->mMaxLinesToDisplay, 3);
}

TEST_F(TextRenderObjectTest, AlignmentKeysReplaceTheirBitsUnmasked) {
    Agent* agent = AddTextAgent("Aligned");
    RenderObject_Text* text = RenderObject_Text::FindForAgent(agent);
    ASSERT_NE(text, nullptr);
    WriteKey(agent, "Text Alignment Horizontal", TextAlignmentType{TextAlignmentType::eCentered});
    WriteKey(agent, "Text Alignment Vertical", TextAlignmentType{TextAlignmentType::eBottom});
    // The whole flag word is compared, so this also shows that no other switch is set: 2 for
    // centred plus 32 for bottom.
    EXPECT_EQ(text->mFlags.mFlags, 2 | 32);
    WriteKey(agent, "Text Alignment Vertical", TextAlignmentType{TextAlignmentType::eNone});
    EXPECT_EQ(text->mFlags.mFlags, 2);
    // A vertical value given as horizontal clears the horizontal bits and lands in the vertical ones.
    WriteKey(agent, "Text Alignment Horizontal", TextAlignmentType{TextAlignmentType::eTop});
    // The old 2 is cleared and the 8 is stored as given; masking the value to the horizontal bits
    // would have left 0.
    EXPECT_EQ(text->mFlags.mFlags, 8);
}

TEST_F(TextRenderObjectTest, AlignmentNamesMatchExactly) {
    struct Case {
        const char* mName;
        int32_t mValue; // -1: unchanged, with a console line
    };
    const Case cases[] = {{"Centered", 2}, {"Left Justified", 1}, {"Right Justified", 4}, {"Top", 8},   {"Middle", 16},
                          {"Bottom", 32},  {"None", 0},           {"centered", -1},       {"Top ", -1}, {"", -1}};
    for (const Case& c : cases) {
        // Starts at 4 so that a rejected name can be seen to leave the value alone. "Right
        // Justified" also ends at 4, and there only the absent console line tells success from
        // rejection.
        TextAlignmentType alignment{TextAlignmentType::eRightJustified};
        const String name(c.mName);
        ConsoleCapture capture;
        // The operation reports eOpDone for unknown names too, so the result can't be used to
        // detect a bad name.
        EXPECT_EQ(PerformMetaOperation(&alignment, GetTypeDescription<TextAlignmentType>(), nullptr, eMetaOpFromString,
                                       const_cast<String*>(&name)),
                  eOpDone)
            << c.mName;
        EXPECT_EQ(alignment.mAlignmentType, c.mValue < 0 ? 4 : c.mValue) << c.mName;
        EXPECT_EQ(capture.Contains("unknown text alignment"), c.mValue < 0) << c.mName;
    }
}

TEST_F(TextRenderObjectTest, OnlyANewStringResetsThePage) {
    Agent* agent = AddTextAgent("Paged", "Text Max Lines To Display | int | 1\n");
    RenderObject_Text* text = RenderObject_Text::FindForAgent(agent);
    ASSERT_NE(text, nullptr);
    WriteKey(agent, "Text String", String("aaaaa\nbbbbb"));
    // Page 1 has to exist here, because SetCurrentPage ignores a page the text doesn't have.
    EXPECT_EQ(text->GetPageCount(), 2);
    text->SetCurrentPage(1);
    // SetCurrentPage marks the text dirty, so the mark is cleared by hand. Laying out instead
    // would return the page to 0, as there is no controller.
    text->mbDirty = false;
    // A separate String with equal characters: the comparison is by content, and an equal string
    // changes neither the page nor the dirty mark.
    WriteKey(agent, "Text String", String("aaaaa\nbbbbb"));
    EXPECT_EQ(text->GetCurrentPage(), 1);
    EXPECT_FALSE(text->mbDirty);
    WriteKey(agent, "Text String", String("ccccc\nddddd"));
    EXPECT_EQ(text->GetCurrentPage(), 0);
    EXPECT_TRUE(text->mbDirty);
}

TEST_F(TextRenderObjectTest, KeysAloneLayTheTextOut) {
    Agent* agent = AddTextAgent("Laid", "Text String | String | aaaaa bbbbb\n");
    RenderObject_Text* text = RenderObject_Text::FindForAgent(agent);
    ASSERT_NE(text, nullptr);
    text->PrepareToRender(); // no font yet: nothing laid out
    EXPECT_TRUE(text->mPageStarts.IsEmpty());
    WriteKey(agent, "Text Alignment Horizontal", TextAlignmentType{TextAlignmentType::eCentered});
    WriteKey(agent, "Text Alignment Vertical", TextAlignmentType{TextAlignmentType::eTop});
    WriteKey(agent, "Text Font", Handle<Font>("text_fixed.font"));
    EXPECT_TRUE(text->mbDirty);
    text->PrepareToRender();
    EXPECT_FALSE(text->mbDirty);
    EXPECT_EQ(text->mBounds[0], -55.0f);
    EXPECT_EQ(text->mBounds[1], -20.0f);
    EXPECT_EQ(text->mBounds[2], 55.0f);
    // Ten, not eleven: the space advances the pen but gets no quad.
    EXPECT_EQ(text->VisibleGlyphCount(0), 10);
}
