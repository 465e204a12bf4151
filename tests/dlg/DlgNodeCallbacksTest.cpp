// Node begin and end script callbacks: the call text, the order of a kind's and the all-kinds
// function, children's own keys, replacement and refused names, run by the real script VM.
#include "language/LanguageFixture.h"

#include "dlg/DlgNodeCallbacks.h"
#include "script/ScriptRun.h"

#include <gtest/gtest.h>

#include <string>

namespace dlg_node_callbacks_test {

// The callback tables are reached through free functions, so names set by one test would still be
// there for the next. TearDown empties them before the base fixture goes down.
class DlgNodeCallbacksTest : public LanguageTest {
protected:
    void TearDown() override {
        ClearNodeScriptCallbacks();
        LanguageTest::TearDown();
    }

    // The script functions in these tests append to the script global `calls`. This runs a chunk
    // that returns it, so a test compares what really ran and in which order. No result reads as
    // an empty string.
    static std::string Calls() {
        DCArray<String> results = ExecuteScriptString(String("return calls"));
        return results.GetSize() > 0 ? std::string(results[0].c_str()) : std::string();
    }
};

TEST_F(DlgNodeCallbacksTest, CallText) {
    struct Case {
        const char* mFunction;
        const char* mDialog;
        uint64_t mID;
        int32_t mA, mB;
        bool mOk;
        const char* mText;
    };
    // The id is written in unsigned decimal, the null id too. A quote or a backslash gets a
    // backslash before it, and a newline becomes the decimal escape \010. Dots, colons and
    // underscores pass in a function name, while an empty name or one with further script text
    // behind it is refused.
    const Case cases[] = {
        {"F", "demo.dlog", DlgObjID::kNullValue, 3, 0, true,
         "F(\"demo.dlog\", \"dlg_id: 10992452178116052859\", 3, 0);"},
        {"Game.On:Begin_2", "", 5, -1, 7, true, "Game.On:Begin_2(\"\", \"dlg_id: 5\", -1, 7);"},
        {"F", "a\"b\\c\nd", 1, 0, 0, true, "F(\"a\\\"b\\\\c\\010d\", \"dlg_id: 1\", 0, 0);"},
        {"", "demo.dlog", 1, 0, 0, false, ""},
        {"F(1) os.exit", "demo.dlog", 1, 0, 0, false, ""},
        {"F;G", "demo.dlog", 1, 0, 0, false, ""},
    };
    for (const Case& c : cases) {
        // Starting from non-empty text shows that a refused name clears the output instead of
        // leaving the old text in it.
        String text("stale");
        EXPECT_EQ(BuildNodeCallbackText(String(c.mFunction), String(c.mDialog), DlgObjID(Symbol::FromCrc(c.mID)), c.mA,
                                        c.mB, text),
                  c.mOk)
            << c.mFunction;
        EXPECT_STREQ(text.c_str(), c.mText) << c.mFunction;
    }
}

TEST_F(DlgNodeCallbacksTest, KindThenAllChildrenOnlyTheirOwn) {
    ExecuteScriptString(String(
        "calls = '' "
        "function OnKind(d, id, a, b) calls = calls .. 'kind ' .. d .. ' ' .. id .. ' ' .. a .. ' ' .. b .. ';' end "
        "function OnAll(d, id, a, b) calls = calls .. 'all ' .. a .. ';' end "
        "function OnChoice(d, id, a, b) calls = calls .. 'choice;' end "
        "function OnEnd1(d, id, a, b) calls = calls .. 'end1;' end "
        "function OnEnd2(d, id, a, b) calls = calls .. 'end2;' end"));
    SetNodeBeginCallback(10, String("OnKind"));
    SetNodeBeginCallback(kDlgCallbackAllNodes, String("OnAll"));
    SetNodeBeginCallback(21, String("OnChoice"));
    Handle<Dlg> dlg;
    dlg.SetObject(String("demo.dlog"));
    NotifyNodeBegin(10, dlg, DlgObjID(Symbol::FromCrc(42)), 3, 1);
    EXPECT_EQ(Calls(), "kind demo.dlog dlg_id: 42 3 1;all 3;");
    // Kind 21 has its own function and kind 22 has none, so the two calls together add a single
    // "choice;".
    NotifyNodeBegin(21, dlg, DlgObjID(Symbol::FromCrc(42)), 0, 0);
    NotifyNodeBegin(22, dlg, DlgObjID(Symbol::FromCrc(42)), 0, 0);
    EXPECT_EQ(Calls(), "kind demo.dlog dlg_id: 42 3 1;all 3;choice;") << "children never reach the all-kinds function";
    // Kind 4 has no begin function of its own, so here the all-kinds function runs alone.
    NotifyNodeBegin(4, dlg, DlgObjID(), 1, 0);
    EXPECT_EQ(Calls(), "kind demo.dlog dlg_id: 42 3 1;all 3;choice;all 1;");

    SetNodeEndCallback(4, String("OnEnd1"));
    SetNodeEndCallback(4, String("OnEnd2"));
    ASSERT_NE(FindNodeEndCallback(4), nullptr);
    EXPECT_STREQ(FindNodeEndCallback(4)->c_str(), "OnEnd2") << "a second function replaces the first";
    ExecuteScriptString(String("calls = ''"));
    NotifyNodeEnd(4, dlg, DlgObjID(), 1, 0);
    EXPECT_EQ(Calls(), "end2;");

    SetNodeEndCallback(5, String("bad name()"));
    // The capture starts after the name was set, so the message found must come from the notify
    // call.
    ConsoleCapture console;
    NotifyNodeEnd(5, dlg, DlgObjID(), 1, 0);
    EXPECT_TRUE(console.Contains("is not a script function name"));
    EXPECT_EQ(Calls(), "end2;");

    ClearNodeScriptCallbacks();
    EXPECT_EQ(FindNodeBeginCallback(10), nullptr);
    EXPECT_EQ(FindNodeEndCallback(4), nullptr);
}

} // namespace dlg_node_callbacks_test
