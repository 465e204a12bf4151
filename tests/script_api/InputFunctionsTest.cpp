// The input binding group over the sweep's world and its mapper "pad.imap" (768/0 "OnPadClick",
// 65/1 "OnPadKey" with controller 2, 1024/0 "OnPadStick"). Frames do not dispatch input here: the
// tests dispatch by hand.
#include "script_api/ScriptApiSweep.h"

#include "common/ConsoleCapture.h"
#include "core/ConsoleCategory.h"
#include "engine/InputMapper.h"
#include "scene/Cursor.h"

#include <sstream>
#include <string>
#include <vector>

namespace input_functions_test {

// Drives one input mapper through script calls and reads the outcome from its mappings, its
// handler set, the event queue and the console. Activation takes two steps: an activated mapper is
// pending until the next DispatchEvents moves it to the active list. Queued events also wait for a
// dispatch, so a test that expects a callback dispatches once after activating and once more after
// queuing. Mapper lists and the queue are shared by the whole process, so input is restored after
// each test.
class InputFunctionsTest : public ScriptApiSweepTest {
protected:
    // Input is restored while the world and its mapper still exist, before the base class takes
    // them down.
    void TearDown() override {
        RestoreInput();
        ScriptApiSweepTest::TearDown();
    }

    // Finds the mapper by name on every call. The handle is a temporary, so the caller gets a
    // plain pointer that it does not own.
    static InputMapper* Pad() { return Handle<InputMapper>{String(kWorldMapper)}.Get(); }

    // "code/event/function/controller" of each mapping.
    static std::vector<std::string> Mappings() {
        std::vector<std::string> out;
        InputMapper* mapper = Pad();
        // A mapper that was not found gives an empty list, which then fails the comparison instead
        // of crashing.
        for (int32_t i = 0; mapper && i < mapper->mMappedEvents.GetSize(); ++i) {
            const InputMapper::EventMapping& m = mapper->mMappedEvents[i];
            out.push_back(std::to_string(m.mInputCode) + "/" + std::to_string(m.mEvent) + "/" +
                          m.mScriptFunction.c_str() + "/" + std::to_string(m.mControllerIndexOverride));
        }
        return out;
    }

    // Counts a line only when it has both the script error category and error level, so warnings
    // and other output do not add to it.
    static int32_t ScriptErrors(const ConsoleCapture& capture) {
        int32_t count = 0;
        for (const CapturedLine& line : capture.Lines())
            count += line.Category() == kConsoleCategoryScriptError && line.mLevel == kConsoleLevelError;
        return count;
    }
};

// A queued click reaches the mapped function at the next dispatch, with cursor 0's position,
// controller 4 and the agent; codes outside 1..1026 are not queued.
TEST_F(InputFunctionsTest, QueueEventReachesTheMappedFunctionAtTheNextDispatch) {
    // A position away from the origin, so the x check below cannot pass on a coordinate that was
    // never filled in.
    Cursor::GetFirst()->SetDevicePos(300, 200);
    float x = 0.0f;
    float y = 0.0f;
    Cursor::GetNormalizedPosByIndex(0, x, y);
    Run("got = nil function OnPadClick(e) got = {x = e.x, y = e.y, controller = e.controller, agent = e.agentName} "
        "end");
    Run("InputMapperActivate('pad.imap')");
    InputMapper::DispatchEvents(); // the pending mapper becomes active
    Run("InputMapperQueueEvent(768, 0, 'Box')");
    // Queuing alone must not call the function; got is still nil until the dispatch that follows.
    EXPECT_EQ(RunOne("return tostring(got)"), "nil");
    InputMapper::DispatchEvents();
    EXPECT_EQ(RunOne("return got.controller .. ' ' .. got.agent"), "4 Box");
    EXPECT_GT(x, 0.0f);
    // Nine significant digits are enough to carry a float through text and back without loss.
    EXPECT_FLOAT_EQ(std::stof(RunOne("return string.format('%.9g', got.x)")), x);
    EXPECT_FLOAT_EQ(std::stof(RunOne("return string.format('%.9g', got.y)")), y);

    struct Case {
        const char* call;
        int32_t queued;
    };
    // The accepted range is tested at both ends: 1 and 1026 are queued, 0 and 1027 are not. 784.9
    // counts as a number inside the range and is queued, while NaN and 1e30 are refused. The row
    // with a fourth argument of 7 shows that it does not replace controller 4.
    const Case cases[] = {
        {"InputMapperQueueEvent(0, 0)", 0},   {"InputMapperQueueEvent(1027, 0)", 0},
        {"InputMapperQueueEvent(-5, 0)", 0},  {"InputMapperQueueEvent(1026, 0)", 1},
        {"InputMapperQueueEvent(1, 1)", 1},   {"InputMapperQueueEvent(784.9, 0, nil, 7)", 1},
        {"InputMapperQueueEvent(0/0, 0)", 0}, {"InputMapperQueueEvent(1e30, 0)", 0},
    };
    for (const Case& c : cases) {
        // Empties the queue of what the previous row left, so the count is this row's alone.
        InputMapper::DispatchEvents();
        Run(c.call);
        EXPECT_EQ(InputMapper::GetQueuedEventCount(), c.queued) << c.call;
        // The rows that queue nothing have no first event, so the controller is checked only where
        // there is one.
        if (const InputMapper::RawEvent* event = InputMapper::GetQueuedEvent(0)) {
            EXPECT_EQ(event->mController, 4) << c.call;
        }
    }
}

// The first handler activates the mapper and the last one's removal deactivates it; references
// are released when a handler leaves the set, so add/remove pairs do not grow the globals table.
TEST_F(InputFunctionsTest, HandlersComeAndGoWithoutGrowingTheGlobals) {
    // Counted inside one chunk: running chunks has its own bookkeeping.
    const std::string counts =
        RunOne("local function count() local n = 0 for _ in pairs(_G) do n = n + 1 end return n end "
               "local h, h2 = {}, {} "
               "local before = count() "
               "InputMapperAddHandler('pad.imap', h) InputMapperRemoveHandler('pad.imap', h) "
               "local one = count() "
               "for i = 1, 1000 do InputMapperAddHandler('pad.imap', h) InputMapperRemoveHandler('pad.imap', h) end "
               "local many = count() "
               "InputMapperAddHandler('pad.imap', h) InputMapperAddHandler('pad.imap', h2) "
               "InputMapperAddHandler('pad.imap', h) "
               "InputMapperDeactivate('pad.imap') "
               "local deactivated = count() "
               "InputMapperAddHandler('pad.imap', nil) InputMapperAddHandler('absent.imap', h) "
               "return (one - before) .. ' ' .. (many - one) .. ' ' .. (deactivated - one) .. ' ' .. (count() - one)");
    // The chunk returns four differences in one string: after one pair against the start, then the
    // thousand pairs, the deactivation and the failed adds, each against the state after the first
    // pair.
    std::istringstream in(counts);
    int32_t onePair = -1, thousandPairs = -1, deactivated = -1, failed = -1;
    in >> onePair >> thousandPairs >> deactivated >> failed;
    EXPECT_LE(onePair, 2) << counts; // a reference slot and the free list's head at most
    // The first pair may leave a slot behind, but later pairs must reuse it, so a thousand more
    // add nothing.
    EXPECT_LE(thousandPairs, 0) << counts;
    EXPECT_LE(deactivated, 2) << counts; // three references, released on deactivation
    // Adding nil, or adding h to a mapper that does not exist, must not leave a reference, so the
    // bound stays the one used after deactivation.
    EXPECT_LE(failed, 2) << counts;

    // A global this time, because the following chunks need the same table to remove it again.
    Run("h = {}");
    Run("InputMapperAddHandler('pad.imap', h)");
    // The mapper reports active as soon as it has a handler, with no dispatch in between.
    EXPECT_TRUE(Pad()->IsActive());
    EXPECT_EQ(Pad()->GetHandlers().size(), 1u);
    // A new empty table looks the same as h but is another object, so the handler set keeps its
    // one entry.
    Run("InputMapperRemoveHandler('pad.imap', {})"); // not raw-equal: nothing
    EXPECT_EQ(Pad()->GetHandlers().size(), 1u);
    Run("InputMapperRemoveHandler('pad.imap', h)");
    EXPECT_FALSE(Pad()->IsActive());
    EXPECT_TRUE(Pad()->GetHandlers().empty());

    // A handler method is called instead of the global function.
    Run("calls = '' function h:OnPadClick(e) calls = calls .. 'h' end function OnPadClick() calls = calls .. 'g' end "
        "InputMapperAddHandler('pad.imap', h)");
    // Moves the mapper from pending to active first, so the click queued next has a mapper to
    // reach.
    InputMapper::DispatchEvents();
    Run("InputMapperQueueEvent(768, 0)");
    InputMapper::DispatchEvents();
    // Only the method's letter appears; "hg" or "gh" would mean the global function had been
    // called as well.
    EXPECT_EQ(RunOne("return calls"), "h");

    // The four ways to fail are a nil handler, a missing one, an unknown mapper and a first
    // argument that is not a name.
    const char* failures[] = {"InputMapperAddHandler('pad.imap', nil)", "InputMapperAddHandler('pad.imap')",
                              "InputMapperAddHandler('absent.imap', h)", "InputMapperAddHandler(5, h)"};
    for (const char* call : failures) {
        // h from the step above is still attached, so the size is read before each call and
        // compared, not expected to be zero.
        const size_t handlers = Pad()->GetHandlers().size();
        ConsoleCapture capture;
        Run(call);
        EXPECT_GE(ScriptErrors(capture), 1) << call;
        EXPECT_EQ(Pad()->GetHandlers().size(), handlers) << call;
    }
}

// Activity: the flag, the active list's names, DeactivateAll leaving pending mappers alone and
// returning its own arguments.
TEST_F(InputFunctionsTest, ActivityAndTheActiveList) {
    EXPECT_EQ(RunOne("return tostring(InputMapperIsActive('pad.imap'))"), "false");
    EXPECT_EQ(RunOne("return tostring(InputMapperIsActive('absent.imap'))"), "false");
    // 0 is true in Lua, so this switches the mapper on; only false or nil in that place switches
    // it off.
    Run("InputMapperActivate('pad.imap', 0)");
    EXPECT_EQ(RunOne("return tostring(InputMapperIsActive('pad.imap'))"), "true");
    EXPECT_EQ(RunOne("return #InputMapperGetActiveMapperNames()"), "0"); // pending until the dispatch
    InputMapper::DispatchEvents();
    EXPECT_EQ(RunOne("return table.concat(InputMapperGetActiveMapperNames(), ',')"), "pad.imap");
    Run("InputMapperActivate('pad.imap', false)");
    EXPECT_EQ(RunOne("return tostring(InputMapperIsActive('pad.imap'))"), "false");
    // A second argument given as nil counts: it reads false, as every boolean argument does.
    Run("InputMapperActivate('pad.imap')");
    Run("InputMapperActivate('pad.imap', nil)");
    EXPECT_EQ(RunOne("return tostring(InputMapperIsActive('pad.imap'))"), "false");
    Run("InputMapperActivate('pad.imap')");
    // Without this dispatch the mapper would still be pending, and the empty active list below
    // would hold even if Deactivate did nothing.
    InputMapper::DispatchEvents();
    Run("InputMapperDeactivate('pad.imap')");
    EXPECT_TRUE(InputMapper::GetActiveList().IsEmpty());

    // One active, one pending (a mapper made here): only the active one goes.
    Run("InputMapperActivate('pad.imap')");
    InputMapper::DispatchEvents();
    // Set active with no dispatch after it, so it stays pending while pad.imap is already in the
    // active list.
    InputMapper second;
    second.mName = String("second.imap");
    InputMapper::SetActive(&second, true);
    // The call hands its arguments back, so two passed in give a count of two.
    EXPECT_EQ(RunOne("return select('#', InputMapperDeactivateAll(1, 'two'))"), "2");
    EXPECT_TRUE(InputMapper::GetActiveList().IsEmpty());
    EXPECT_FALSE(Pad()->IsActive());
    EXPECT_TRUE(second.IsActive());
    // The pending list still starts with the local mapper, so DeactivateAll did not clear it.
    EXPECT_EQ(InputMapper::GetPendingList().GetFirst(), &second);
    // The mapper lives on this function's stack, so it must leave the pending list before the
    // function returns or the list would keep a dangling pointer.
    InputMapper::SetActive(&second, false);
}

// Editing the mappings, by count and index.
TEST_F(InputFunctionsTest, EditsTheMappings) {
    const std::vector<std::string> written = {"768/0/OnPadClick/-1", "65/1/OnPadKey/2", "1024/0/OnPadStick/-1"};
    // Stops here if the starting mappings differ, since every expectation below is built from
    // these three.
    ASSERT_EQ(Mappings(), written);
    struct Case {
        const char* call;
        std::vector<std::string> after; // the mappings past the written three, or all when `whole`
        // Rows that only append list just the new entry; rows that change or remove existing
        // mappings give the full list.
        bool whole;
    };
    // Omitted arguments of an add become event 0, no function and controller -1, and fractions are
    // cut toward zero. One argument too many, or none after the name, gives a blank mapping.
    // Adding keeps controller -5 as given, but the override setter stores -1 for it. A callback
    // name is cut at its last '(', so 'f(a)(b)' becomes 'f(a)'. The setters ignore an index
    // outside the list, whereas a delete at 99 removes the last mapping and a delete at -1 removes
    // nothing.
    const Case cases[] = {
        {"InputMapperAddEvent('pad.imap', 10)", {"10/0//-1"}, false},
        {"InputMapperAddEvent('pad.imap', 10, 1)", {"10/1//-1"}, false},
        {"InputMapperAddEvent('pad.imap', 10, 1, 'OnTen')", {"10/1/OnTen/-1"}, false},
        {"InputMapperAddEvent('pad.imap', 10, 1, 'OnTen', -5)", {"10/1/OnTen/-5"}, false},
        {"InputMapperAddEvent('pad.imap', 10, 1, 'OnTen', 3, 'more')", {"0/0//-1"}, false},
        {"InputMapperAddEvent('pad.imap')", {"0/0//-1"}, false},
        {"InputMapperAddEvent('pad.imap', 10.9, -1.9)", {"10/-1//-1"}, false},
        {"InputMapperSetCallback('pad.imap', 0, 'OnJump(self)')",
         {"768/0/OnJump/-1", "65/1/OnPadKey/2", "1024/0/OnPadStick/-1"},
         true},
        {"InputMapperSetCallback('pad.imap', 1, 'f(a)(b)')",
         {"768/0/OnPadClick/-1", "65/1/f(a)/2", "1024/0/OnPadStick/-1"},
         true},
        {"InputMapperSetControllerOverride('pad.imap', 2, -5)",
         {"768/0/OnPadClick/-1", "65/1/OnPadKey/2", "1024/0/OnPadStick/-1"},
         true},
        {"InputMapperSetControllerOverride('pad.imap', 0, 3)",
         {"768/0/OnPadClick/3", "65/1/OnPadKey/2", "1024/0/OnPadStick/-1"},
         true},
        {"InputMapperSetControllerOverride('pad.imap', 1, -5)",
         {"768/0/OnPadClick/-1", "65/1/OnPadKey/-1", "1024/0/OnPadStick/-1"},
         true},
        {"InputMapperSetInput('pad.imap', 2, 1025)",
         {"768/0/OnPadClick/-1", "65/1/OnPadKey/2", "1025/0/OnPadStick/-1"},
         true},
        {"InputMapperSetEvent('pad.imap', 0, 1)",
         {"768/1/OnPadClick/-1", "65/1/OnPadKey/2", "1024/0/OnPadStick/-1"},
         true},
        {"InputMapperSetInput('pad.imap', 3, 5) InputMapperSetEvent('pad.imap', -1, 5) "
         "InputMapperSetCallback('pad.imap', 99, 'x') InputMapperSetControllerOverride('pad.imap', -1, 1)",
         written, true},
        {"InputMapperDeleteEvent('pad.imap', 99)", {"768/0/OnPadClick/-1", "65/1/OnPadKey/2"}, true},
        {"InputMapperDeleteEvent('pad.imap', 0)", {"65/1/OnPadKey/2", "1024/0/OnPadStick/-1"}, true},
        {"InputMapperDeleteEvent('pad.imap', -1)", written, true},
        {"InputMapperClear('pad.imap')", {}, true},
        {"InputMapperClear('pad.imap') InputMapperDeleteEvent('pad.imap', 0)", {}, true},
        {"InputMapperAddEvent('absent.imap', 1) InputMapperClear('absent.imap')", written, true},
    };
    for (const Case& c : cases) {
        // Brings back the three written mappings, so a row does not see the edits of the one
        // before it.
        RestoreInput();
        Run(c.call);
        // For the first row this becomes four entries: the three written ones, then 10/0//-1.
        std::vector<std::string> want = c.whole ? c.after : written;
        if (!c.whole)
            want.insert(want.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(Mappings(), want) << c.call;
    }
}

// Code names, the fixed answers and the key poll.
TEST_F(InputFunctionsTest, NamesAndFixedAnswers) {
    struct Case {
        const char* code;
        const char* result;
    };
    // The last row adds up how many values the two calls return; the sum 0 means neither returns
    // anything.
    const Case cases[] = {
        {"return InputGetInputCodeName(768)", "Mouse Left Button"},
        {"return InputGetInputCodeName(9999)", " - UNKNOWN - "},
        {"return InputGetInputCodeName()", "None"},
        {"return tostring(IsJoystickXbox())", "false"},
        {"return tostring(InputPCMouseButtonsAreSwapped())", "false"},
        {"return tostring(InputPCIsVKeyPressed(65))", "false"},
        {"return tostring(InputPCIsVKeyPressed(1))", "false"}, // no touch
        {"return select('#', InputEnableNunchuk(true)) + select('#', InputSetVibration(0, true, 1))", "0"},
    };
    // Compares only as many characters as the expected text has, 17 for "Mouse Left Button", so an
    // answer with more text after it also passes.
    for (const Case& c : cases)
        EXPECT_EQ(RunOne(c.code).substr(0, std::string(c.result).size()), c.result) << c.code;
}

} // namespace input_functions_test
