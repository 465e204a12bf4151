// The rules and game-logic groups over the scene fixture's pack and a rule set "quest.rules" written
// by the engine's writer: "OpenDoor" (runs once) sets "Door Open" when "Has Key" is true, else sets
// "Door Tried".
#include "script_api/SceneScriptFixture.h"

#include "common/ConsoleCapture.h"
#include "core/ConsoleCategory.h"
#include "core/FileMemory.h"
#include "meta/GameLogic.h"
#include "meta/LogicGroup.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/Rule.h"
#include "meta/Rules.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/FileSys_Directory.h"
#include "script/ScriptObject.h"
#include "script/vm/VmApi.h"

#include <string>
#include <vector>

namespace rule_functions_test {

class RuleFunctionsTest : public SceneScriptTest {
protected:
    void SetUp() override {
        SceneScriptTest::SetUp();
        WriteQuestRules();
        FileSysBase::Get()
            ->GetLocationDirectory(FileSysBase::kLocationHome)
            ->Open(String(mTree.Path("pack/default/").c_str()), true, 2);
        // Actions change keys the game-logic set has.
        Logic()->ClearKeys(true);
        Logic()->SetKeyValue(Symbol("Door Open"), false);
        Logic()->SetKeyValue(Symbol("Door Tried"), false);
    }

    void WriteQuestRules() {
        Rules rules;
        Rule* rule = rules.AddRule("OpenDoor");
        ASSERT_NE(rule, nullptr);
        rule->mFlags.Set(Rule::eRuleRunOnce);
        Item(rule->mConditions).SetKeyValue(Symbol("Has Key"), true);
        Item(rule->mActions).SetKeyValue(Symbol("Door Open"), true);
        Item(rule->mElse).SetKeyValue(Symbol("Door Tried"), true);
        FileMemory file;
        {
            MetaStream stream;
            ASSERT_TRUE(stream.OpenFile(&file, MetaStream::eModeWrite));
            PerformMetaOperation(&rules, GetTypeDescription<Rules>(), nullptr, eMetaOpSerialize, &stream);
            ASSERT_EQ(stream.Close(), 1);
        }
        std::string bytes(size_t(file.GetSize()), '\0');
        file.Seek(0, FileInterface::kSeekStart);
        file.Read(bytes.data(), int32_t(bytes.size()));
        mTree.WriteFile("pack/default/quest.rules", bytes);
    }

    static LogicGroup::LogicItem& Item(LogicGroup& group) {
        LogicGroup::LogicItem& item = group.mItems[String("Game Logic")];
        item.mName = "Game Logic";
        return item;
    }
    static PropertySet* Logic() { return GameLogic::GetLogicProps()->Get(); }
    static std::string Key(const char* name) {
        bool value = false;
        if (!Logic()->GetKeyValue(Symbol(name), value))
            return "none";
        return value ? "true" : "false";
    }
    // The rule's script object as the global "door".
    void PushDoorRule() {
        Rules* rules = Handle<Rules>(String("quest.rules")).Get();
        ASSERT_NE(rules, nullptr);
        Rule* rule = rules->GetRule(String("OpenDoor"));
        ASSERT_NE(rule, nullptr);
        Ptr<ScriptObject> object = ScriptObject::GetOrCreate(rule, GetTypeDescription<Rule>());
        ASSERT_TRUE(object);
        lua_State* L = GetScriptState();
        object->PushTable(L);
        lua_setglobal(L, "door");
    }
};

// A loaded rule set waits to be turned on; turned off again it runs nothing.
TEST_F(RuleFunctionsTest, RuleSetsRunOnlyWhileActive) {
    Logic()->SetKeyValue(Symbol("Has Key"), false);
    Run("RulesExecute('quest')");
    EXPECT_EQ(Key("Door Tried"), "false");
    Run("RulesSetActive('quest', true) RulesExecute('quest')");
    EXPECT_EQ(Key("Door Tried"), "true");
    Logic()->SetKeyValue(Symbol("Door Tried"), false);
    Run("RulesSetActive('quest.rules', false) RulesExecute('quest')");
    EXPECT_EQ(Key("Door Tried"), "false");
    Run("RulesSetActive('missing', true) RulesExecute('missing')");
}

// A run-once rule runs its actions the first time only; afterwards it neither acts nor tests true.
TEST_F(RuleFunctionsTest, RunOnceRuleActsOnce) {
    PushDoorRule();
    Logic()->SetKeyValue(Symbol("Has Key"), true);
    EXPECT_EQ(RunOne("return tostring(RuleTestCondition(door))"), "true");
    Run("RuleExecute(door)");
    EXPECT_EQ(Key("Door Open"), "true");
    EXPECT_EQ(Key("Door Tried"), "false");
    Logic()->SetKeyValue(Symbol("Door Open"), false);
    Run("RuleExecute(door) RulePerformActions(door)");
    EXPECT_EQ(Key("Door Open"), "false");
    EXPECT_EQ(Key("Door Tried"), "false");
    EXPECT_EQ(RunOne("return tostring(RuleTestCondition(door))"), "false");
    struct Case {
        const char* mpCode;
        const char* mpResult;
    };
    const Case cases[] = {
        {"return tostring(RuleTestCondition(nil))", "true"},
        {"return tostring(RuleTestCondition({}))", "true"},
        {"return tostring(RuleTestCondition(AgentFind('Box')))", "true"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunOne(c.mpCode), c.mpResult) << c.mpCode;
    // A resource of another type reports.
    ConsoleCapture capture;
    EXPECT_EQ(RunOne("return tostring(RuleTestCondition(Load('thing.prop')))"), "true");
    int32_t lines = 0;
    for (const CapturedLine& line : capture.Lines())
        lines += line.mLevel == kConsoleLevelError && line.Category() == kConsoleCategoryScriptError;
    EXPECT_EQ(lines, 1);
}

// The game-logic set takes one parent at a time and loses its own keys when it changes; an agent's
// own set can stand in for it.
TEST_F(RuleFunctionsTest, GameLogicSetAndAgent) {
    OpenScene("SceneOpen('room')");
    Logic()->SetKeyValue(Symbol("Own"), true);
    Run("GameLogicSet('thing.prop')");
    EXPECT_EQ(Key("Own"), "none");
    Handle<PropertySet> thing(String("thing.prop"));
    EXPECT_TRUE(Logic()->IsMyParent(thing, true));
    Logic()->SetKeyValue(Symbol("Own"), true);
    Run("GameLogicSet('thing.prop')");
    EXPECT_EQ(Key("Own"), "true");
    Run("GameLogicSet('module_camera.prop')");
    EXPECT_EQ(Key("Own"), "none");
    EXPECT_FALSE(Logic()->IsMyParent(thing, true));
    EXPECT_EQ(RunOne("return tostring(GameLogicGet() ~= nil)"), "true");
    Run("GameLogicClear()");
    EXPECT_TRUE(Logic()->GetParentList().empty());
    Run("GameLogicSetAgent('Box')");
    Agent* box = Find("Box");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(GameLogic::GetLogicProps()->GetHandleObjectInfo(),
              GameLogicGetAgentProperties(box).GetHandleObjectInfo());
    Run("GameLogicSetAgent('Nobody') GameLogicSetChangedCallback('Changed')");
    EXPECT_EQ(GameLogic::GetLogicProps()->GetHandleObjectInfo(),
              GameLogicGetAgentProperties(box).GetHandleObjectInfo());
}

} // namespace rule_functions_test
