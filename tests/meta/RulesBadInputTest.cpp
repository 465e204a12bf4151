// Damaged and hostile ".rules" files: counts beyond the bytes, groups nested without end, and rule
// names that look like paths.
#include "RulesTestUtil.h"

#include "meta/resource/ObjectCache.h"

#include <cstdio>
#include <dirent.h>
#include <set>
#include <string>

namespace {

using rules_test::AddItem;

// The tests put damaged or awkward files in the home folder and load them through handles, so a
// bad file has to show up as a null handle and a console message, not as a crash.
class RulesBadInputTest : public rules_test::RulesFileTest {
protected:
    // The result is a set, so two listings compare equal whatever order readdir gives. It holds
    // the folder's own dot entries too, and is empty when the folder cannot be opened.
    std::set<std::string> HomeFiles() const {
        std::set<std::string> names;
        if (DIR* folder = opendir(HomePath("").c_str())) {
            while (dirent* entry = readdir(folder))
                names.insert(entry->d_name);
            closedir(folder);
        }
        return names;
    }

    // Conditions nested `depth` groups deep, an item at the bottom.
    void WriteNested(const std::string& name, int depth) {
        Rules rules;
        Rule* rule = rules.AddRule("Deep");
        LogicGroup* group = &rule->mConditions;
        // AddDefault returns the group it has just added, so each pass steps one level down and
        // the item ends up in the innermost group.
        for (int level = 0; level < depth; ++level)
            group = group->mLogicGroups.AddDefault();
        AddItem(*group, "Game Logic").SetKeyValue(Symbol("Value"), 1);
        ASSERT_TRUE(WriteRules(name, rules));
    }
};

TEST_F(RulesBadInputTest, RunTimeSetNamesAreCacheNamesNeverPaths) {
    struct Case {
        const char* mpFile;
        const char* mpRule;
        const char* mpExpected;
    };
    // The expected name is the file name without folders and extension, a colon, two spaces, then
    // the rule name without slashes, backslashes and dots. "a/b\c.rules" with "../../etc/passwd"
    // gives "c:  etcpasswd".
    const Case cases[] = {
        {"quest.rules", "OpenDoor", "quest:  OpenDoor"},
        {"chapter1/quest.rules", "a.b", "quest:  ab"},
        {"C:\\game\\quest.rules", "x", "quest:  x"},
        {"a/b\\c.rules", "../../etc/passwd", "c:  etcpasswd"},
        {"quest.rules", "..\\..\\boot.ini", "quest:  bootini"},
        {"noext", "/", "noext:  "},
        {"", "", ":  "},
    };
    for (const Case& test : cases)
        EXPECT_EQ(Rule::MakeRuntimeName(String(test.mpFile), String(test.mpRule)), test.mpExpected) << test.mpRule;

    {
        Rules rules;
        rules.AddRule("../../escape.prop");
        ASSERT_TRUE(WriteRules("paths.rules", rules));
    }
    // Taken after the file is written and before it is loaded, so a file created by the load or by
    // Execute makes the two listings differ.
    const std::set<std::string> before = HomeFiles();
    Handle<Rules> loaded("paths.rules");
    ASSERT_NE(loaded.Get(), nullptr);
    const Rule* rule = loaded->GetRule("../../escape.prop");
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->GetRuntimeProps().GetObjectName(), "paths:  escapeprop");
    loaded->Execute();
    EXPECT_EQ(HomeFiles(), before);
}

TEST_F(RulesBadInputTest, NameCountBeyondTheBytesFailsTheLoad) {
    {
        MetaStream stream;
        ASSERT_TRUE(stream.Open(String(HomePath("huge.rules").c_str()), MetaStream::eModeWrite));
        // The file is written by hand in this order: flags, a block with the logic name, then a
        // block with the rule count and the names.
        uint32_t flags = 1;
        stream.SerializeUInt32(flags);
        stream.BeginBlock();
        String logic(GameLogic::kGameLogicName);
        stream.SerializeString(logic);
        stream.EndBlock();
        stream.BeginBlock();
        // This is 2147483632, still positive as a signed 32-bit number, so a test for negative
        // counts would not catch it. One name follows.
        uint32_t count = 0x7FFFFFF0u;
        stream.SerializeUInt32(count);
        String name("only");
        stream.SerializeString(name);
        stream.EndBlock();
        ASSERT_EQ(stream.Close(), 1);
    }
    // Cleared here so that the last check sees only what this load printed.
    mConsole.Clear();
    Handle<Rules> huge("huge.rules");
    EXPECT_EQ(huge.Get(), nullptr);
    EXPECT_TRUE(huge.GetHandleObjectInfo()->HasFlag(HandleObjectInfo::eLoadFailed));
    EXPECT_FALSE(mConsole.Empty());
}

TEST_F(RulesBadInputTest, GroupsNestedTooDeepFailTheLoad) {
    WriteNested("shallow.rules", 40);
    WriteNested("deep.rules", 200);
    // The innermost item asks for Value equal to 1. Without this key the shallow rule would load
    // but evaluate false.
    Logic()->SetKeyValue(Symbol("Value"), 1);

    Handle<Rules> shallow("shallow.rules");
    ASSERT_NE(shallow.Get(), nullptr);
    EXPECT_TRUE(shallow->GetRule("Deep")->Evaluate());

    mConsole.Clear();
    Handle<Rules> deep("deep.rules");
    EXPECT_EQ(deep.Get(), nullptr);
    EXPECT_TRUE(mConsole.Contains("nested more than"));
}

TEST_F(RulesBadInputTest, EveryTruncationFailsOrLoadsCleanly) {
    {
        Rules rules;
        Rule* rule = rules.AddRule("Full");
        rule->mFlags.Set(Rule::eRuleRunOnce);
        LogicGroup::LogicItem& item = AddItem(rule->mConditions, "Game Logic");
        item.SetKeyValue(Symbol("Value"), 1);
        item.mKeyComparisonList[Symbol("Value")] = LogicGroup::eCompareGreaterOrEqual;
        item.mKeyNegateList[Symbol("Value")] = true;
        AddItem(rule->mActions, "Game Logic").mKeyActionList[Symbol("Value")] = LogicGroup::eActionAdd;
        rule->mActions.mItems.begin()->second.SetKeyValue(Symbol("Value"), 2);
        AddItem(rule->mElse, "Guybrush").SetKeyValue(Symbol("Text"), String("a text too long to sit inline"));
        rules.AddRule("Second");
        ASSERT_TRUE(WriteRules("full.rules", rules));
    }
    const std::string good = Bytes("full.rules");
    ASSERT_GT(good.size(), 64u);
    Logic()->SetKeyValue(Symbol("Value"), 1);
    Handle<Rules> handle("full.rules");
    int loads = 0;
    // Overwrites the one file, marks the object for reload so that Get reads the new bytes, and
    // runs whatever loads, since a damaged file may still give usable rules.
    auto load = [&](const std::string& bytes) {
        FILE* file = std::fopen(HomePath("full.rules").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        handle.GetHandleObjectInfo()->MarkForReload();
        if (Rules* rules = handle.Get()) {
            ++loads;
            rules->Execute();
        }
    };
    // Every cut through the header, then every fifth; a damaged word at every third offset.
    for (size_t length = 0; length < good.size(); length += length < 64 ? 1 : 5)
        load(good.substr(0, length));
    // Words are four bytes wide and start three apart, so neighbours overlap by one byte and no
    // byte is left out; the last word is cut at the end.
    for (size_t offset = 0; offset < good.size(); offset += 3) {
        std::string bad = good;
        for (size_t i = offset; i < offset + 4 && i < bad.size(); ++i)
            bad[i] = '\xFF';
        load(bad);
    }
    load(good);
    ASSERT_NE(handle.Get(), nullptr);
    EXPECT_NE(handle->GetRule("Full"), nullptr);
    // The undamaged reload above counts as one, so more than one means that some damaged form also
    // loaded and was executed.
    EXPECT_GT(loads, 1);
}

} // namespace
