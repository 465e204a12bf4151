// qvgame's scripted input: its text form (what is refused, with which line), the --input option,
// the writer's round trip, and the replay into the touch bridge, the window and the gamepad.
#include "engine/GameWindowTestFixture.h"
#include "HostRecordingInputTarget.h"
#include "common/ConsoleCapture.h"
#include "engine/PlatformInputMapper.h"
#include "core/ConsoleBase.h"
#include "core/ConsoleCategory.h"
#include "platform/host/HostConsole.h"
#include "platform/host/HostDisplayLink.h"
#include "platform/host/HostInputScript.h"
#include "platform/host/HostInputTrace.h"
#include "platform/host/HostOptions.h"
#include "platform/host/HostTouchBridge.h"
#include "platform/host/HostWindow.h"

#include <string>
#include <vector>

namespace {

// Feeds script texts to HostInputScript and checks the events they give, the errors for refused
// lines, the text written back and the replay. ParseError returns the error, or an empty string
// for an accepted text. A parsed script is walked by time, by frame or all at once, and its events
// go to the platform input or to a recording target, which must be set before the walk. Lines that
// await console text move on once the script has heard that text and is walked again. The last
// test covers the input trace's line format and output.
std::string ParseError(const std::string& text) {
    HostInputScript script;
    String error;
    if (script.Parse(text.data(), text.size(), "f.input", error))
        return "";
    EXPECT_TRUE(script.IsEmpty()) << "a refused script keeps no events";
    return error.c_str();
}

} // namespace

TEST(HostInputScriptTest, GoodLinesParseToTheirEvents) {
    // The layout varies on purpose: a comment, an empty line, a trailing comment, a tab, a
    // carriage return and a last line without a line break.
    const std::string text = "# a comment line\n"
                             "\n"
                             "0 down 512 384   # a trailing comment\n"
                             "0.5\tmove -20 1e4\r\n"
                             "0.5 up\n"
                             "1 key a down\n"
                             "1 key 0xf700 up\n"
                             "1 key 0x23 down\n"
                             "2 pad LS down\n"
                             "2.25 pad PAUSE up";
    HostInputScript script;
    String error;
    ASSERT_TRUE(script.Parse(text.data(), text.size(), "f.input", error)) << error.c_str();
    const std::vector<HostInputEvent>& events = script.GetEvents();
    // Ten lines less the comment and the empty one leave eight events.
    ASSERT_EQ(events.size(), 8u);
    EXPECT_EQ(events[0].mKind, HostInputEvent::eTouchDown);
    EXPECT_EQ(events[0].mX, 512.0f);
    EXPECT_EQ(events[0].mY, 384.0f);
    EXPECT_EQ(events[1].mKind, HostInputEvent::eTouchMove);
    EXPECT_EQ(events[1].mTime, 0.5f);
    // Touch positions may lie off the screen; the parser keeps them as written, and exponents are
    // read too, so 1e4 gives 10000.
    EXPECT_EQ(events[1].mX, -20.0f);
    EXPECT_EQ(events[1].mY, 10000.0f);
    EXPECT_EQ(events[2].mKind, HostInputEvent::eTouchUp);
    EXPECT_EQ(events[3].mCode, 'a');
    EXPECT_TRUE(events[3].mbPressed);
    EXPECT_EQ(events[4].mCode, 0xF700);
    EXPECT_FALSE(events[4].mbPressed);
    EXPECT_EQ(events[5].mCode, '#');
    EXPECT_EQ(events[6].mKind, HostInputEvent::ePad);
    // Pad names become button codes, here from the same set that the writer test walks: 0x1580 to
    // 0x158B, and 0x15FF for PAUSE.
    EXPECT_EQ(events[6].mCode, 0x1584);
    EXPECT_EQ(events[7].mCode, 0x15FF);
    EXPECT_EQ(events[7].mTime, 2.25f);
}

TEST(HostInputScriptTest, BadLinesAreRefusedWithTheirLineAndReason) {
    struct Case {
        const char* mText;
        const char* mError;
    };
    const Case kCases[] = {
        {"down 1 2\n", "f.input:1: bad time \"down\" (seconds from 0, @ and a frame, + and seconds, or on and a text)"},
        {"-1 up\n", "f.input:1: bad time \"-1\" (seconds from 0, @ and a frame, + and seconds, or on and a text)"},
        {"nan up\n", "f.input:1: bad time \"nan\" (seconds from 0, @ and a frame, + and seconds, or on and a text)"},
        {"1e999 up\n",
         "f.input:1: bad time \"1e999\" (seconds from 0, @ and a frame, + and seconds, or on and a text)"},
        {"0x10 up\n", "f.input:1: bad time \"0x10\" (seconds from 0, @ and a frame, + and seconds, or on and a text)"},
        {"# fine\n2 down 0 0\n1 up\n", "f.input:3: time 1 goes back (the line before is at 2)"},
        {"1\n", "f.input:1: an event must follow the time"},
        {"1 click 0 0\n", "f.input:1: unknown event \"click\" (down, move, up, key, pad, touch, gesture, kbd, alert, "
                          "app, battery, url, screen, orientation or token)"},
        {"1 down 5\n", "f.input:1: down wants X and Y"},
        {"1 down 5 inf\n", "f.input:1: bad position \"inf\""},
        {"1 down 5 6 7\n", "f.input:1: unexpected \"7\" after the event"},
        {"1 down 1 1\n2 down 1 1\n", "f.input:2: down while the finger is down"},
        {"1 move 1 1\n", "f.input:1: move while the finger is up"},
        {"1 up\n", "f.input:1: up while the finger is up"},
        {"1 key ab down\n", "f.input:1: key wants a printable character, its 0x code or 0xF700 to 0xF7FF, not \"ab\""},
        {"1 key 0x7F down\n",
         "f.input:1: key wants a printable character, its 0x code or 0xF700 to 0xF7FF, not \"0x7F\""},
        {"1 key 0x00041 down\n",
         "f.input:1: key wants a printable character, its 0x code or 0xF700 to 0xF7FF, not \"0x00041\""},
        {"1 key 0xF800 down\n",
         "f.input:1: key wants a printable character, its 0x code or 0xF700 to 0xF7FF, not \"0xF800\""},
        {"1 key \x01 down\n",
         "f.input:1: key wants a printable character, its 0x code or 0xF700 to 0xF7FF, not \"\\x01\""},
        {"1 key a\n", "f.input:1: key wants a key then down or up"},
        {"1 key a pressed\n", "f.input:1: key wants a key then down or up"},
        {"1 pad a down\n", "f.input:1: unknown pad button \"a\""},
        {"1 pad A down now\n", "f.input:1: unexpected \"now\" after the event"},
        {"1 pad\n", "f.input:1: pad wants a button then down or up, connect, disconnect or a pad number"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(ParseError(c.mText), c.mError) << c.mText;
    // The length is given because the text holds a zero byte, where a plain C string would end: 11
    // bytes for the first line and 7 for the second make 18.
    EXPECT_EQ(ParseError(std::string("1 down 1 1\n2 up \0\n", 18)), "f.input:2: unexpected \"\\x00\" after the event");
    // Bytes of the file never reach the terminal raw, even inside words the error repeats as they
    // are; whole UTF-8 characters stay readable.
    const struct {
        std::string mText;
        const char* mError;
    } kBytes[] = {
        {"1 key \xff\xfe down\n",
         "f.input:1: key wants a printable character, its 0x code or 0xF700 to 0xF7FF, not \"\\xff\\xfe\""},
        {"@1\xff down 1 1\n", "f.input:1: bad frame \"@1\\xff\" (@ and 0 to 2147483647)"},
        {"1 down 1 1\n2 up \x1b[2J\n", "f.input:2: unexpected \"\\x1b[2J\" after the event"},
        {"1 pad 9\xc3\xa9 down\n", "f.input:1: unknown pad button \"9\xc3\xa9\""},
        {"1 pad \xed\xa0\x80 down\n", "f.input:1: unknown pad button \"\\xed\\xa0\\x80\""},
    };
    // The bytes c3 a9 are valid UTF-8 for U+00E9 and stay. The bytes ed a0 80 would spell the
    // surrogate U+D800, which UTF-8 does not allow, so they are escaped one by one, like ff, fe
    // and the escape character 1b.
    for (const auto& c : kBytes)
        EXPECT_EQ(ParseError(c.mText), c.mError) << c.mError;
}

TEST(HostInputScriptTest, TheWriterRoundTrips) {
    std::vector<HostInputEvent> events;
    // Fills in the fields of the simple forms and leaves the others at their defaults; values that
    // a kind does not use are passed as zero.
    auto add = [&](float time, HostInputEvent::Kind kind, float x, float y, int32_t code, bool pressed) {
        HostInputEvent event;
        event.mTime = time;
        event.mKind = kind;
        event.mX = x;
        event.mY = y;
        event.mCode = code;
        event.mbPressed = pressed;
        events.push_back(event);
    };
    // The list has to follow the parser's own rules or it would not read back: times do not go
    // back, and the finger goes down, moves and then lifts.
    add(0.1f, HostInputEvent::eTouchDown, 1.0f / 3.0f, -7.5f, 0, false);
    // Times and positions are compared exactly, so the writer must print enough digits. With six,
    // 999999.94 would be written as 1e+06 and come back as another float.
    add(0.1f, HostInputEvent::eTouchMove, 999999.94f, 1e-7f, 0, false);
    add(1.0f / 3.0f, HostInputEvent::eTouchUp, 0.0f, 0.0f, 0, false);
    add(2.0f, HostInputEvent::eKey, 0.0f, 0.0f, '#', true); // no literal: '#' starts a comment
    // A space separates words, so it cannot stand for itself either and needs its code.
    add(2.0f, HostInputEvent::eKey, 0.0f, 0.0f, ' ', true);
    add(2.0f, HostInputEvent::eKey, 0.0f, 0.0f, 'Z', false);
    add(2.0f, HostInputEvent::eKey, 0.0f, 0.0f, 0xF7AB, true);
    // Twelve button codes in a row; the lowest bit of the code picks pressed or released, so both
    // states are written.
    for (int32_t code = 0x1580; code <= 0x158B; ++code)
        add(3.0f, HostInputEvent::ePad, 0.0f, 0.0f, code, code & 1);
    add(4.0f, HostInputEvent::ePad, 0.0f, 0.0f, 0x15FF, true);

    const std::string text = WriteHostInputScript(events);
    HostInputScript script;
    String error;
    ASSERT_TRUE(script.Parse(text.data(), text.size(), "w", error)) << error.c_str() << "\n" << text;
    ASSERT_EQ(script.GetEvents().size(), events.size()) << text;
    for (size_t i = 0; i < events.size(); ++i) {
        const HostInputEvent& back = script.GetEvents()[i];
        EXPECT_EQ(back.mTime, events[i].mTime) << i;
        EXPECT_EQ(back.mKind, events[i].mKind) << i;
        // What is compared depends on the kind: an up line carries no position, and code and
        // pressed state belong to keys and pad buttons.
        if (back.mKind == HostInputEvent::eTouchDown || back.mKind == HostInputEvent::eTouchMove) {
            EXPECT_EQ(back.mX, events[i].mX) << i;
            EXPECT_EQ(back.mY, events[i].mY) << i;
        } else if (back.mKind != HostInputEvent::eTouchUp) {
            EXPECT_EQ(back.mCode, events[i].mCode) << i;
            EXPECT_EQ(back.mbPressed, events[i].mbPressed) << i;
        }
    }
}

TEST(HostInputScriptTest, TheInputOptionReadsTheFileWhileParsing) {
    TempTree tree;
    tree.WriteFile("good.input", "1 down 512 384\n1.1 up\n");
    tree.WriteFile("bad.input", "1 down 512 384\n0.5 up\n");
    // The rows below keep pointers into these three strings, so the strings have to outlive the
    // table.
    const std::string good = tree.Path("good.input");
    const std::string bad = tree.Path("bad.input");
    // An empty relative path names the tree's own folder, which exists but cannot be read as a
    // script.
    const std::string folder = tree.Path("");
    struct Case {
        std::vector<const char*> mArgs;
        HostOptionsResult mResult;
        std::string mError;
    };
    // A fault inside the file is reported under the name "input" with its line, and an unreadable
    // file under its path. The file is read as soon as its option is met, so its error comes out
    // even when --help follows.
    const Case kCases[] = {
        {{"qvgame", "--input", good.c_str()}, eHostOptionsRun, ""},
        {{"qvgame", "--input", bad.c_str()},
         eHostOptionsBad,
         "qvgame: input:2: time 0.5 goes back (the line before is at 1)\n"},
        {{"qvgame", "--input", "/nonexistent/x.input"},
         eHostOptionsBad,
         "qvgame: /nonexistent/x.input: cannot be read\n"},
        {{"qvgame", "--input", folder.c_str()}, eHostOptionsBad, "qvgame: " + folder + ": cannot be read\n"},
        {{"qvgame", "--input"}, eHostOptionsBad, "qvgame: option --input needs a value\n"},
        {{"qvgame", "--input", bad.c_str(), "--help"},
         eHostOptionsBad,
         "qvgame: input:2: time 0.5 goes back (the line before is at 1)\n"},
    };
    for (const Case& c : kCases) {
        HostOptions options;
        ::testing::internal::CaptureStderr();
        // The parser takes char**, while the rows point at constant strings. The cast holds as
        // long as the parser does not write to its arguments.
        EXPECT_EQ(ParseHostOptions(int(c.mArgs.size()), const_cast<char**>(c.mArgs.data()), "/p", options, stderr),
                  c.mResult)
            << c.mArgs.back();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.mError);
        if (c.mResult == eHostOptionsRun) {
            // The options carry both the path and the parsed script, so later code need not open
            // the file again. The two events are the good file's down and up.
            EXPECT_EQ(options.mInputPath, good.c_str());
            EXPECT_EQ(options.mInput.GetEvents().size(), 2u);
        }
    }
    ::testing::internal::CaptureStdout();
    PrintHostUsage(stdout);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("--input FILE"), std::string::npos);
}

namespace {

// Plays scripts into the real bridge and input queue, with the fixture's window recording the
// messages it gets.
class HostInputReplayTest : public GameWindowTest {
protected:
    void SetUp() override {
        // The bridge's touches are global, so a finger left down earlier would change the events
        // of this test. The reset comes before the window is made.
        ResetTouchBridgeForTests();
        GameWindowTest::SetUp();
        PlatformInputMapper::Initialize();
    }
    // Undone in the reverse order of set-up: the mapper first, then the window, and the bridge
    // last.
    void TearDown() override {
        PlatformInputMapper::Shutdown();
        GameWindowTest::TearDown();
        ResetTouchBridgeForTests();
    }
};

} // namespace

// Events apply in order, each once, up to the time asked for: touches as the bridge's messages and
// pointer moves, keys as messages 1 and 2, pad buttons as their mapped events at cursor 0.
TEST_F(HostInputReplayTest, EventsApplyUpToTheTimeInOrder) {
    const std::string text = "1 down 512 384\n1.1 move 5000 -3\n1.1 up\n2 key q down\n2 key q up\n3 pad A down\n";
    HostInputScript script;
    String error;
    ASSERT_TRUE(script.Parse(text.data(), text.size(), "f.input", error));
    // The cast is unchecked and relies on this fixture keeping the base's window rather than
    // making one of its own.
    ScriptedWindow& window = static_cast<ScriptedWindow&>(Window());

    // Just short of the first event's time, so neither a message nor an input event may appear.
    script.ApplyUntil(0.99f);
    EXPECT_TRUE(window.mMessages.empty());
    EXPECT_EQ(InputMapper::GetQueuedEventCount(), 0);
    // The bound is inclusive: an event at 1 applies when the walk reaches exactly 1.
    script.ApplyUntil(1.0f);
    ASSERT_EQ(window.mMessages.size(), 1u);
    EXPECT_EQ(window.mMessages[0].mKind, kWindowMessagePointerDown);
    ASSERT_EQ(InputMapper::GetQueuedEventCount(), 2) << "the pointer move, then the button";
    // The point (512, 384) on the 1024 by 768 window gives 512 / 1024 = 0.5 and 384 / 768 = 0.5.
    EXPECT_FLOAT_EQ(InputMapper::GetQueuedEvent(0)->mX, 0.5f);
    EXPECT_FLOAT_EQ(InputMapper::GetQueuedEvent(0)->mY, 0.5f);
    // Emptied after each step, so that the next checks can count from index 0.
    DropQueued();

    // Move and up share the time 1.1, so one walk applies both, in file order. The move shows no
    // window message, just its pointer event.
    script.ApplyUntil(1.1f);
    ASSERT_EQ(window.mMessages.size(), 2u);
    EXPECT_EQ(window.mMessages[1].mKind, kWindowMessagePointerUp);
    ASSERT_GE(InputMapper::GetQueuedEventCount(), 1);
    // The move to (5000, -3) lies outside, so x stops at 1 and y at 0.
    EXPECT_FLOAT_EQ(InputMapper::GetQueuedEvent(0)->mX, 1.0f) << "clamped to the window";
    EXPECT_FLOAT_EQ(InputMapper::GetQueuedEvent(0)->mY, 0.0f);
    EXPECT_FALSE(IsMouseButtonDown());
    DropQueued();

    // The pad event takes its place from cursor 0, not from the last touch. Here 256 / 1024 = 0.25
    // and 576 / 768 = 0.75, which differ from the clamped touch above.
    mPicking.mCursorX = 256;
    mPicking.mCursorY = 576;
    // Earlier picks are dropped, so the last one found below comes from the events still to be
    // applied.
    mPicking.mPicks.clear();
    script.ApplyUntil(100.0f);
    EXPECT_TRUE(script.IsDone());
    // Two pointer and two key messages. The pad button adds none, because it goes to the input
    // queue without passing through the window's messages.
    ASSERT_EQ(window.mMessages.size(), 4u);
    EXPECT_EQ(window.mMessages[2].mKind, kWindowMessageKeyDown);
    EXPECT_EQ(window.mMessages[2].mA, 'q');
    EXPECT_EQ(window.mMessages[3].mKind, kWindowMessageKeyUp);
    const std::vector<InputMapper::RawEvent> events = Queued();
    ASSERT_EQ(events.size(), 3u);
    // The window message keeps 'q', code 113, while the queued event has 81, the code of capital
    // 'Q'. Type 0 is the press and 1 the release.
    EXPECT_EQ(events[0].mKey, 81);
    EXPECT_EQ(events[1].mKey, 81);
    EXPECT_EQ(events[1].mType, 1);
    // Extended gamepad A is controller button 0, at cursor 0 with the game-selectable agent there.
    EXPECT_EQ(events[2].mKey, 512);
    EXPECT_EQ(events[2].mType, 0);
    EXPECT_EQ(events[2].mController, 0);
    EXPECT_FLOAT_EQ(events[2].mX, 0.25f);
    EXPECT_FLOAT_EQ(events[2].mY, 0.75f);
    ASSERT_FALSE(mPicking.mPicks.empty());
    EXPECT_EQ(mPicking.mPicks.back().mX, 256);
    EXPECT_EQ(mPicking.mPicks.back().mY, 576);
    EXPECT_TRUE(mPicking.mPicks.back().mbSelectableOnly);

    // The script is done, so even a walk that ignores times has nothing left to apply.
    script.ApplyAll();
    EXPECT_EQ(window.mMessages.size(), 4u) << "each event applies once";
}

// A touch set stamped @3 reaches the bridge before frame 3 and queues that frame's pointer events;
// its end, stamped @5, before frame 5. The trace's frame follows.
TEST_F(HostInputReplayTest, FrameStampedTouchesQueueInTheirOwnFrame) {
    const std::string text = "@3 touch began 1 100 50\n@5 touch ended 1 100 50\n";
    HostInputScript script;
    String error;
    ASSERT_TRUE(script.Parse(text.data(), text.size(), "f.input", error)) << error.c_str();
    std::vector<std::string> queued;
    // Frames 0 to 6 reach past both stamps, so an event that came early or late would show under
    // the wrong frame number.
    for (int32_t frame = 0; frame < 7; ++frame) {
        // Feeding has to come before the queue is read: it sets the trace's frame and applies the
        // lines due at it.
        FeedHostInputBeforeFrame(frame, &script, nullptr);
        EXPECT_EQ(GetHostInputTraceFrame(), frame);
        for (const InputMapper::RawEvent& event : Queued())
            queued.push_back(std::to_string(frame) + ":" + std::to_string(event.mKey) + "/" +
                             std::to_string(event.mType));
        DropQueued();
    }
    // The trace's frame is global, so it goes back to 0 for the tests that follow.
    SetHostInputTraceFrame(0);
    // Each entry is frame, key and type. The touch that begins queues the pointer move 784 and
    // then the button 768; the end at the same place adds just the button's release.
    EXPECT_EQ(queued, (std::vector<std::string>{"3:784/0", "3:768/0", "5:768/1"}));
    EXPECT_FALSE(IsMouseButtonDown());
}

// A touch line naming a touch that is not down is a fresh touch the bridge does not know: nothing
// reaches the window or the queue.
TEST_F(HostInputReplayTest, TouchesNotDownAreIgnoredByTheBridge) {
    // The parser lets such lines through. For touch IDs it refuses a second began while the ID is
    // down, not a move or an end without a began.
    const std::string text = "@0 touch moved 9 10 10\n@0 touch ended 9 10 10\n@0 touch cancelled 8 1 1\n";
    HostInputScript script;
    String error;
    ASSERT_TRUE(script.Parse(text.data(), text.size(), "f.input", error)) << error.c_str();
    script.ApplyAll();
    EXPECT_TRUE(static_cast<ScriptedWindow&>(Window()).mMessages.empty());
    EXPECT_EQ(InputMapper::GetQueuedEventCount(), 0);
    EXPECT_FALSE(IsMouseButtonDown());
}

// The time a frame will reach is known before it runs, so an event lands before its frame.
TEST_F(HostInputReplayTest, NextFrameTotalTimeIsTheTotalTheFrameReaches) {
    // The long steps of 0.5 and 6 seconds are there because the prediction must match the clock's
    // total after them too, and the last short step checks that it still does afterwards.
    for (double step : {1.0 / 60.0, 0.0171, 0.5, 6.0, 1.0 / 60.0}) {
        Advance(step);
        // The order matters: the host time is moved on first, then the prediction is asked for,
        // and the tick comes last, since it changes the total that the prediction starts from. The
        // comparison is exact, so both sides must round alike.
        const float predicted = HostInputScript::NextFrameTotalTime();
        GameEngine::FrameTick();
        EXPECT_EQ(FrameClock::GetTotalTime(), predicted) << step;
    }
}

namespace {

// The target calls a whole script makes, applied at once.
std::vector<std::string> ScriptRecordedCalls(const std::string& text) {
    HostInputScript script;
    HostRecordingInputTarget target;
    // Set before the events are applied, so that they are recorded as text and do not reach the
    // touch bridge or the window.
    script.SetTarget(&target);
    String error;
    EXPECT_TRUE(script.Parse(text.data(), text.size(), "f.input", error)) << error.c_str() << "\n" << text;
    // Applies the whole script at once, whatever times and frames its lines carry.
    script.ApplyAll();
    return target.mCalls;
}

} // namespace

// Each event form reaches its own target call with its values; touch identities start at 1001.
TEST(HostInputScriptTest, EveryEventFormReachesItsTargetCall) {
    struct Case {
        const char* mText;
        std::vector<std::string> mCalls;
    };
    // The number after "in" counts the touches of the event, not those that changed: in the second
    // row touch 2 moves alone, but touch 1 is still down, so it says 2. The finger of down, move
    // and up is a touch of its own, 1001 in the fourth row beside script touch 4 as 1002, and its
    // up repeats the last position, (7,8).
    const Case kCases[] = {
        {"@3 touch began 1 100 50\n@5 touch ended 1 100 50\n",
         {"touches began 1001:(100,50) in 1", "touches ended 1001:(100,50) in 1"}},
        {"@0 touch began 1 1 2 2 3 4\n@0 touch moved 2 5 6\n@1 touch cancelled 1 0 0 2 0 0\n",
         {"touches began 1001:(1,2) 1002:(3,4) in 2", "touches moved 1002:(5,6) in 2",
          "touches cancelled 1001:(0,0) 1002:(0,0) in 2"}},
        // Touches not down are fresh ones, counted in the event but never held.
        {"@0 touch moved 9 1 1\n@0 touch ended 9 1 1\n@1 touch began 9 2 2\n",
         {"touches moved 1001:(1,1) in 1", "touches ended 1002:(1,1) in 1", "touches began 1003:(2,2) in 1"}},
        {"0 down 5 6\n0 touch began 4 1 1\n0 move 7 8\n0 up\n",
         {"touches began 1001:(5,6) in 1", "touches began 1002:(1,1) in 2", "touches moved 1001:(7,8) in 2",
          "touches ended 1001:(7,8) in 2"}},
        {"@0 gesture swipe left 1 2\n@0 gesture swipe down 0 0\n@0 gesture tap 3 4\n@0 gesture rotate\n",
         {"gesture 0 2 (1,2)", "gesture 0 8 (0,0)", "gesture 1 0 (3,4)", "gesture 2 0 (0,0)"}},
        {"@0 key down a\n@0 key up return\n@0 key down f12\n@0 key down 0x23\n@0 key down shift\n1 key b up\n",
         {"key 0x61 down", "key 0xD up", "key 0xF70F down", "key 0x23 down", "key 0x10 down", "key 0x62 up"}},
        {"@0 kbd type hello\n@0 kbd paste \"a # b\\n\\x41\\\\\" # comment\n@0 kbd backspace\n@0 kbd return\n"
         "@0 kbd done\n@0 kbd hide\n",
         {"kbd 0 \"hello\"", "kbd 1 \"a # b\nA\\\"", "kbd 2 \"\"", "kbd 3 \"\"", "kbd 4 \"\"", "kbd 5 \"\""}},
        {"@0 alert ok\n@0 alert ok \"my name\"\n@0 alert ok name pass\n@0 alert cancel\n",
         {"alert ok 0", "alert ok 1", "alert ok 2", "alert cancel 0"}},
        {"@2 pad connect 1 extended\n@2 pad connect 4 simple extended\n@4 pad 1 a=1 lx=-0.5 ly=7 rt=0.25\n"
         "@5 pad 1 pause\n@6 pad disconnect 4\n@6 pad A down\n",
         {"pad 1 connect 2", "pad 4 connect 3", "pad 1 a=1 rt=0.25 lx=-0.5 ly=1", "pad 1 pause", "pad 4 disconnect",
          "pad button 0x1580 down"}},
        {"@0 app resign\n@0 app background\n@0 app foreground\n@0 app active\n@0 app memory\n@0 app terminate\n",
         {"app 0", "app 1", "app 2", "app 3", "app 4", "app 5"}},
        {"@0 battery 0.1\n@0 battery -1 unknown\n@0 battery 1 full\n",
         {"battery 0.1 1", "battery -1 0", "battery 1 3"}},
        {"@0 url \"export-x://1f/replyapp#frag\"\n@0 url http://a.b/c\n",
         {"url export-x://1f/replyapp#frag", "url http://a.b/c"}},
        {"@0 screen connect 640x480\n@0 screen connect\n@0 screen disconnect\n",
         {"screen connect 640x480", "screen connect 0x0", "screen disconnect 0x0"}},
        {"@0 orientation 3\n@0 orientation facedown\n", {"orientation 3", "orientation 6"}},
        {"@0 token 00ab10\n@0 token fail\n", {"token ok 00ab10", "token fail "}},
    };
    // Some values change on the way: ly=7 is cut to 1, and the profiles add up, extended being 2
    // and simple with extended 3. Left-out values get defaults, so a battery line without a state
    // gives 1 and a screen without a size 0x0. An alert records how many texts it had, not the
    // texts.
    for (const Case& c : kCases)
        EXPECT_EQ(ScriptRecordedCalls(c.mText), c.mCalls) << c.mText;
}

TEST(HostInputScriptTest, AlertTextsArriveWholeAndNeverShowInErrors) {
    // Once C++ has read its escapes, the second text is "p#ss \"w\"". Inside quotes '#' does not
    // start a comment, and a backslash and quote give a plain quote.
    const std::string text = "@0 alert ok \"a name\" \"p#ss \\\"w\\\"\"\n";
    HostInputScript script;
    HostRecordingInputTarget target;
    script.SetTarget(&target);
    String error;
    ASSERT_TRUE(script.Parse(text.data(), text.size(), "f.input", error)) << error.c_str();
    script.ApplyAll();
    // The texts are kept apart from the recorded calls, which show their number alone.
    ASSERT_EQ(target.mAlertTexts.size(), 1u);
    EXPECT_EQ(target.mAlertTexts[0], (std::vector<std::string>{"a name", "p#ss \"w\""}));
    // Four different ways to fail: a third text, a quote left open, an unknown escape, and a text
    // after cancel.
    for (const char* bad : {"@0 alert ok secretname secretpass secretmore\n", "@0 alert ok \"secretname\n",
                            "@0 alert ok \"secret\\q\"\n", "@0 alert cancel secret\n"}) {
        // An empty reason would mean that the line was accepted, and it would also pass the search
        // below, so it is ruled out first.
        const std::string reason = ParseError(bad);
        EXPECT_NE(reason, "") << bad;
        EXPECT_EQ(reason.find("secret"), std::string::npos) << reason;
    }
}

// "@N" lines wait for display-link frame N, timed lines for their time, and neither overtakes an
// earlier line.
TEST(HostInputScriptTest, FrameLinesApplyBeforeTheirFrameInFileOrder) {
    const std::string text = "@1 app resign\n@3 app background\n0.5 app foreground\n@3 app active\n@7 app memory\n";
    HostInputScript script;
    HostRecordingInputTarget target;
    script.SetTarget(&target);
    String error;
    ASSERT_TRUE(script.Parse(text.data(), text.size(), "f.input", error)) << error.c_str();
    const struct {
        float mTime;
        int32_t mFrame;
        size_t mApplied;
    } kSteps[] = {{10.0f, 0, 0}, {0.0f, 1, 1}, {0.0f, 2, 1}, {0.4f, 3, 2}, {0.5f, 3, 4}, {99.0f, 6, 4}, {0.0f, 7, 5}};
    // At time 10 and frame 0 nothing applies, because "@1" looks at the frame alone. At 0.4 and
    // frame 3 the first "@3" line applies, but the 0.5 line holds back the second "@3" line behind
    // it. At 0.5 both go, which makes 4, and the last waits for frame 7 however late the time is.
    for (const auto& step : kSteps) {
        script.ApplyDue(step.mTime, step.mFrame);
        EXPECT_EQ(target.mCalls.size(), step.mApplied) << step.mTime << " @" << step.mFrame;
    }
    EXPECT_TRUE(script.IsDone());

    // The counting form numbers the frames itself from 0.
    HostInputScript counted;
    HostRecordingInputTarget countedTarget;
    counted.SetTarget(&countedTarget);
    const std::string frames = "@0 app resign\n@2 app active\n";
    ASSERT_TRUE(counted.Parse(frames.data(), frames.size(), "f.input", error));
    // Three calls stand for frames 0, 1 and 2. The "@2" line therefore waits through the second
    // call and applies in the third.
    for (size_t expected : {1u, 1u, 2u}) {
        counted.ApplyBeforeFrame();
        EXPECT_EQ(countedTarget.mCalls.size(), expected);
    }
}

// "+S" lines count from the event before them, "on" lines from the frame that printed their text (a
// line heard only once the event before applied); a seconds line after them still counts from the
// start. Each walk's time is the frame that runs next, the one whose lines the script then hears.
TEST(HostInputScriptTest, ProgressLinesWaitForTheLineOrEventBeforeThem) {
    const std::string text = "on \"waiting for a click\" +0.5 app resign\n"
                             "+0.25 app active\n"
                             "on waiting app memory\n"
                             "9.9 app background\n"
                             "+0 app foreground\n";
    HostInputScript script;
    HostRecordingInputTarget target;
    script.SetTarget(&target);
    String error;
    ASSERT_TRUE(script.Parse(text.data(), text.size(), "f.input", error)) << error.c_str();
    // An "on" line keeps its text without the quotes and its delay as the time, and the time base
    // says what that time counts from.
    ASSERT_EQ(script.GetEvents().size(), 5u);
    EXPECT_EQ(script.GetEvents()[0].mAwaitedText, "waiting for a click");
    EXPECT_EQ(script.GetEvents()[0].mTimeBase, HostInputEvent::eFromLine);
    EXPECT_EQ(script.GetEvents()[0].mTime, 0.5f);
    EXPECT_EQ(script.GetEvents()[1].mTimeBase, HostInputEvent::eFromPrevious);
    EXPECT_EQ(script.GetEvents()[3].mTimeBase, HostInputEvent::eFromStart);

    const struct {
        float mTime;       // the walk before a frame
        const char* mLine; // what that frame prints (null: nothing)
        size_t mApplied;   // events applied once the walk ran
    } kSteps[] = {
        {0.1f, "demo: waiting for a door", 0}, // not the text: nothing heard
        {9.0f, "demo: waiting for a click on Door Left", 0},
        {9.4f, nullptr, 0},
        {9.5f, "waiting, too early", 1}, // 9.0 + 0.5; the second "on" is not yet listening
        {9.7f, nullptr, 1},
        {9.75f, nullptr, 2}, // 9.5 + 0.25
        {9.8f, "still waiting", 2},
        {9.81f, nullptr, 3}, // heard before the 9.8 frame, no delay
        {9.85f, nullptr, 3},
        {9.9f, nullptr, 5}, // 9.9 s from the start; "+0" follows in the same walk
    };
    // The walk comes first and the line is heard after it, as a frame prints after its input was
    // fed. A heard line therefore counts from the time of the walk just made and can release its
    // event in the next walk at the earliest. The text may stand anywhere in the line.
    for (const auto& step : kSteps) {
        // No line of this script waits for a frame, so the frame number plays no part.
        script.ApplyDue(step.mTime, -1);
        EXPECT_EQ(target.mCalls.size(), step.mApplied) << step.mTime;
        if (step.mLine)
            script.HearConsoleLine(step.mLine);
    }
    EXPECT_TRUE(script.IsDone());

    // A line the script never hears holds it (and what follows) at that line; ApplyAll does not wait.
    HostInputScript waiting;
    HostRecordingInputTarget waitingTarget;
    waiting.SetTarget(&waitingTarget);
    const std::string awaited = "on never app resign\n+0 app active\n";
    ASSERT_TRUE(waiting.Parse(awaited.data(), awaited.size(), "f.input", error));
    // Neither a huge time nor the greatest frame number can stand in for the awaited text, and the
    // "+0" line stays behind it.
    waiting.ApplyDue(1e9f, 2147483647);
    EXPECT_TRUE(waitingTarget.mCalls.empty());
    waiting.ApplyAll();
    EXPECT_EQ(waitingTarget.mCalls.size(), 2u);
}

// At the end of a run, a script held at an "on" line whose text never came says so in one warning
// line naming that line and the text (bytes that are not printable escaped); a script that ran out,
// or waits for anything else, says nothing.
TEST(HostInputScriptTest, ALineThatNeverCameIsNamedOnceAtTheEnd) {
    const struct {
        const char* mpCase;
        std::string mText;
        const char* mpHeard; // printed before the walk (null: nothing)
        const char* mpLine;  // the report (null: none)
    } kCases[] = {
        {"never came, two events behind",
         "0 app resign\non \"door open\" +1 app active\n+0 app memory\n@9 app resign\n", nullptr,
         "f.input:2: never applied (nor the 2 events after it): no console line held \"door open\""},
        {"never came, one behind", "on ready app resign\n+1 app active\n", "not yet",
         "f.input:1: never applied (nor the event after it): no console line held \"ready\""},
        {"never came, last", "on \"\\x1b[2J\\tgone \xc3\xa9\" app resign\n", nullptr,
         "f.input:1: never applied: no console line held \"\\x1b[2J\\x09gone \xc3\xa9\""},
        {"heard, its delay not over", "on ready +5 app resign\n", "ready", nullptr},
        {"waiting for a time", "on ready app resign\n99 app active\n", "ready", nullptr},
        {"all applied", "on ready app resign\n", "ready", nullptr},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mpCase);
        HostInputScript script;
        HostRecordingInputTarget target;
        script.SetTarget(&target);
        String error;
        ASSERT_TRUE(script.Parse(c.mText.data(), c.mText.size(), "f.input", error)) << error.c_str();
        // The first walk applies what is due and brings the script to its "on" line. Text printed
        // before that would not be heard for it.
        script.ApplyDue(1.0f, 1);
        if (c.mpHeard)
            script.HearConsoleLine(c.mpHeard);
        // For "on ready +5" the text is heard at time 1, so its event is due at 6 and is still
        // waiting at 2. Its text did come, so there is nothing to report.
        script.ApplyDue(2.0f, 2);
        // Capturing starts after the walks, so the count below holds what the report printed.
        ConsoleCapture console;
        script.ReportUnheardLine();
        if (!c.mpLine) {
            EXPECT_TRUE(console.Empty()) << console.Last().mText;
            continue;
        }
        // One line in all, whatever the number of events left, and at warning level.
        ASSERT_EQ(console.Count(), 1u);
        EXPECT_EQ(console.Last().mText, c.mpLine);
        EXPECT_EQ(console.Last().mLevel, kConsoleLevelWarning);
    }
    // An empty script has nothing to say.
    ConsoleCapture console;
    HostInputScript().ReportUnheardLine();
    EXPECT_TRUE(console.Empty());
}

// The console's lines reach the script the display link plays, at every level (not only those shown),
// and none reaches a script once it is gone.
TEST(HostInputHearingTest, ConsoleLinesOfAnyLevelReachTheLinksScript) {
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    // The listener shows errors alone and writes to a temporary file, so an information line is
    // not shown. That makes it a good probe for hearing.
    InstallHostConsoleListener(out, kConsoleLevelError);
    ConsoleBase console;
    AttachHostConsoleListener(console);
    // Declared outside the block, so the target outlives the script that keeps calling it.
    HostRecordingInputTarget target;
    {
        // The script ends with the block while the console and its listener live on, which is the
        // state the last part of the test needs.
        HostInputScript script;
        script.SetTarget(&target);
        const std::string text = "on \"cloud sync\" app resign\non \"the door\" app active\n";
        String error;
        ASSERT_TRUE(script.Parse(text.data(), text.size(), "f.input", error)) << error.c_str();
        HostDisplayLink link(true);
        // Giving the link its input is what joins the console to the script; nothing else in this
        // block does.
        link.SetInput(&script);
        console.SetLevelAndCategory(3, "Cloud");
        console.Printf("cloud sync started\n");
        // Hearing a line does not apply the event at once; the next walk does. Without a delay the
        // event is due in that walk, even at the same time of 0.
        script.ApplyDue(0.0f, 0);
        EXPECT_EQ(target.mCalls.size(), 1u) << "an information line, not shown at level 0, is heard";
        console.SetLevelAndCategory(0, kConsoleCategoryScriptOutput);
        console.Printf("waiting for the door\n");
        script.ApplyDue(0.0f, 1);
        EXPECT_EQ(target.mCalls.size(), 2u);
    }
    // The same without a link: the script is named as the hearing one and then deleted. It has to
    // take itself off, or the next printed line would call into freed memory.
    HostInputScript* const gone = new HostInputScript;
    SetHostInputHearingScript(gone);
    delete gone;
    console.Printf("a line after the script died\n"); // heard by nobody, and no use after free
    // The listener is pointed back at stdout before the file is closed, because it would otherwise
    // go on writing console lines to a closed file.
    InstallHostConsoleListener(stdout, kConsoleLevelError);
    std::fclose(out);
}

TEST(HostInputScriptTest, LimitsAndBadNewLinesAreRefusedWithTheirLine) {
    struct Case {
        std::string mText;
        const char* mError;
    };
    // 33 touches in one set, one more than the limit, so a single line is refused.
    std::string manyTouches = "@0 touch began";
    for (int i = 0; i < 33; ++i)
        manyTouches += " " + std::to_string(i) + " 1 1";
    std::string held;
    for (int i = 0; i < 33; ++i)
        held += "@0 touch began " + std::to_string(i) + " 1 1\n";
    // Exactly 32 touches, the largest accepted set, used further down with the other values that
    // lie right at their limits.
    std::string fullSet = "@0 touch began";
    for (int i = 0; i < 32; ++i)
        fullSet += " " + std::to_string(i) + " 1 1";
    // One byte over the limit of 1024 for a text.
    const std::string longText(1025, 'a');
    // Errors about free texts, as for kbd, alert, url and "on", say what is wrong without quoting
    // the text, while other errors repeat the offending word. Frame lines are ordered among
    // themselves, as are seconds lines. After an "on" text just a "+" delay may stand, so "@5"
    // there is taken for the event's name and refused.
    const Case kCases[] = {
        {"@x app resign\n", "f.input:1: bad frame \"@x\" (@ and 0 to 2147483647)"},
        {"@-1 app resign\n", "f.input:1: bad frame \"@-1\" (@ and 0 to 2147483647)"},
        {"@2147483648 app resign\n", "f.input:1: bad frame \"@2147483648\" (@ and 0 to 2147483647)"},
        {"@\n", "f.input:1: bad frame \"@\" (@ and 0 to 2147483647)"},
        {"@5 app resign\n@4 app active\n", "f.input:2: frame 4 goes back (the line before is at frame 5)"},
        {"@2147483647 app resign\n@1 app active\n",
         "f.input:2: frame 1 goes back (the line before is at frame 2147483647)"},
        {"1 down 1000001 0\n", "f.input:1: position \"1000001\" outside -1e6..1e6"},
        {"@0 touch began 1 0 -1e7\n", "f.input:1: position \"-1e7\" outside -1e6..1e6"},
        {"@0 touch began 1 nan 0\n", "f.input:1: bad position \"nan\""},
        {"@0 touch began 1 0\n", "f.input:1: touch wants ID X Y for each touch"},
        {"@0 touch pressed 1 0 0\n", "f.input:1: touch wants began, moved, ended or cancelled"},
        {"@0 touch began -1 0 0\n", "f.input:1: bad touch id \"-1\" (0 to 2147483647)"},
        {"@0 touch began 1 0 0 1 2 2\n", "f.input:1: touch 1 twice in one set"},
        {"@0 touch began 1 0 0\n@1 touch began 1 0 0\n", "f.input:2: touch 1 began while down"},
        {manyTouches + "\n", "f.input:1: more than 32 touches in a set"},
        {held, "f.input:33: more than 32 touches down"},
        {"@0 gesture swipe sideways 0 0\n", "f.input:1: gesture swipe wants left, right, up or down"},
        {"@0 gesture tap 1\n", "f.input:1: gesture tap wants X and Y"},
        {"@0 gesture pinch\n", "f.input:1: gesture wants swipe, tap or rotate"},
        {"@0 key down\n", "f.input:1: key down wants a key"},
        {"@0 key up banana\n",
         "f.input:1: unknown key \"banana\" (a printable character, its 0x code, 0xF700 to 0xF7FF or a key name)"},
        {"@0 kbd type\n", "f.input:1: the text missing"},
        {"@0 kbd type \"open\n", "f.input:1: the text: the quote is not closed"},
        {"@0 kbd type \"\\q\"\n", "f.input:1: the text: bad escape (\\\" \\\\ \\n \\t \\xHH)"},
        {"@0 kbd type \"\\x00\"\n", "f.input:1: the text is not UTF-8 text"},
        {"@0 kbd type \"\xC3\"\n", "f.input:1: the text is not UTF-8 text"},
        {"@0 kbd type \"\xED\xA0\x80\"\n", "f.input:1: the text is not UTF-8 text"},
        {"@0 kbd type " + longText + "\n", "f.input:1: the text over 1024 bytes"},
        {"@0 kbd type a b\n", "f.input:1: unexpected text after the event"},
        {"@0 kbd shout\n", "f.input:1: kbd wants type, paste, backspace, return, done or hide"},
        {"@0 kbd hide now\n", "f.input:1: unexpected \"now\" after the event"},
        {"@0 alert maybe\n", "f.input:1: alert wants ok or cancel"},
        {"@0 pad connect 0 extended\n", "f.input:1: bad pad \"0\" (1 to 4)"},
        {"@0 pad connect 5 extended\n", "f.input:1: bad pad \"5\" (1 to 4)"},
        {"@0 pad connect 1\n", "f.input:1: pad connect wants its profiles (simple, extended)"},
        {"@0 pad connect 1 micro\n", "f.input:1: unknown pad profile \"micro\" (simple or extended)"},
        {"@0 pad disconnect\n", "f.input:1: pad disconnect wants a pad number"},
        {"@0 pad 5 a=1\n", "f.input:1: bad pad \"5\" (1 to 4)"},
        {"@0 pad 1\n", "f.input:1: pad 1 wants pause or NAME=VALUE"},
        {"@0 pad 1 q=1\n", "f.input:1: unknown pad value \"q=1\" (a b x y ls rs lt rt dx dy lx ly rx ry, as NAME=V)"},
        {"@0 pad 1 a=inf\n", "f.input:1: bad pad value \"a=inf\""},
        {"@0 pad 1 pause now\n", "f.input:1: unexpected \"now\" after the event"},
        {"@0 app sleep\n", "f.input:1: app wants resign, background, foreground, active, memory or terminate"},
        {"@0 battery 1.5\n", "f.input:1: battery wants a level from 0 to 1, or -1 when unknown"},
        {"@0 battery 0.5 flat\n", "f.input:1: unknown battery state \"flat\" (unknown, unplugged, charging or full)"},
        {"@0 url\n", "f.input:1: url wants a URL"},
        {"@0 url a b\n", "f.input:1: unexpected text after the event"},
        {"@0 screen connect 0x10\n", "f.input:1: bad screen size \"0x10\" (WxH, 1 to 16384)"},
        {"@0 screen on\n", "f.input:1: screen wants connect or disconnect"},
        {"@0 orientation 7\n",
         "f.input:1: orientation wants 0 to 6 or unknown, portrait, upsidedown, landscapeleft, landscaperight, "
         "faceup, facedown"},
        {"@0 token abc\n", "f.input:1: token wants its bytes in hex (two digits each, at most 1024 bytes), or fail"},
        {"@0 app resign\n" + std::string(4097, ' ') + "\n", "f.input:2: the line is over 4 KiB"},
        {"+ app resign\n", "f.input:1: bad delay \"+\" (+ and seconds from 0)"},
        {"+-1 app resign\n", "f.input:1: bad delay \"+-1\" (+ and seconds from 0)"},
        {"++1 app resign\n", "f.input:1: bad delay \"++1\" (+ and seconds from 0)"},
        {"+inf app resign\n", "f.input:1: bad delay \"+inf\" (+ and seconds from 0)"},
        {"+1\n", "f.input:1: an event must follow the time"},
        {"on\n", "f.input:1: the awaited text missing"},
        {"on # a comment\n", "f.input:1: the awaited text missing"},
        {"on \"\" app resign\n", "f.input:1: the awaited text is empty or holds a line break"},
        {"on \"a\\nb\" app resign\n", "f.input:1: the awaited text is empty or holds a line break"},
        {"on \"open app resign\n", "f.input:1: the awaited text: the quote is not closed"},
        {"on \"\\x01\\xff\" app resign\n", "f.input:1: the awaited text is not UTF-8 text"},
        {"on " + longText + " app resign\n", "f.input:1: the awaited text over 1024 bytes"},
        {"on text\n", "f.input:1: an event must follow the time"},
        {"on text +x app resign\n", "f.input:1: bad delay \"+x\" (+ and seconds from 0)"},
        {"on text @5 app resign\n", "f.input:1: unknown event \"@5\" (down, move, up, key, pad, touch, gesture, kbd, "
                                    "alert, app, battery, url, screen, orientation or token)"},
        {"on text +1 down 1\n", "f.input:1: down wants X and Y"},
        {"on text +1 kbd type a b\n", "f.input:1: unexpected text after the event"},
        {"on text +1 app resign now\n", "f.input:1: unexpected \"now\" after the event"},
        {"on a down 1 1\n+1 down 2 2\n", "f.input:2: down while the finger is down"},
        // Only seconds lines order seconds lines: a "+S" line in between does not move the clock on.
        {"2 app resign\n+5 app active\n1 app memory\n", "f.input:3: time 1 goes back (the line before is at 2)"},
    };
    // The message is cut to 80 characters, since some rows hold a line of more than 4 KiB.
    for (const Case& c : kCases)
        EXPECT_EQ(ParseError(c.mText), c.mError) << c.mText.substr(0, 80);
    // The limits themselves pass.
    EXPECT_EQ(ParseError(fullSet + "\n@0 kbd type " + std::string(1024, 'a') + "\n" + std::string(4096, ' ') +
                         "\n@2147483647 pad 4 lx=-1e6\n1 down 1e6 -1e6\non " + std::string(1024, 'a') + " +1e30 up\n"),
              "");
    // The file: at most 1 MiB, refused whole past it.
    std::string big(HostInputScript::kMaxFileSize, '\n');
    EXPECT_EQ(ParseError(big), "");
    // One byte more goes over the limit. The error has no line number, because it concerns the
    // file as a whole.
    big += '\n';
    EXPECT_EQ(ParseError(big), "f.input: the file is over 1 MiB");
}

TEST(HostInputScriptTest, TheWriterRoundTripsTheNewForms) {
    // Lines keep to the order the parser asks for: frames rise from 0 to 4, and seconds, delays
    // and awaited lines follow. Quotes, '#', a control byte and a two-byte character are there to
    // test the writer's escaping.
    const std::string text =
        "@0 touch began 1 1.5 -2 7 3 4\n@1 touch cancelled 1 0 0\n@1 gesture swipe up 1 2\n"
        "@1 gesture tap 3 4\n@1 gesture rotate\n@2 key down return\n@2 key up 0xF700\n"
        "@2 kbd paste \"x\\\"#\\x01\xC3\xA9\"\n@2 kbd done\n@2 alert ok a \"b c\"\n@2 alert cancel\n"
        "@3 pad connect 2 simple extended\n@3 pad 2 dx=-1 ry=0.5\n@3 pad 2 pause\n"
        "@3 pad disconnect 2\n@4 app memory\n@4 battery 0.25 charging\n@4 url \"a://b#c\"\n"
        "@4 screen connect 800x600\n@4 screen disconnect\n@4 orientation 5\n@4 token 0001ff\n"
        "@4 token fail\n5.5 key \\ down\non \"a \\\"b\\\" #c\" +0.25 key a down\n+0.5 key a up\n"
        "on plain key b down\n";
    HostInputScript first;
    String error;
    ASSERT_TRUE(first.Parse(text.data(), text.size(), "f.input", error)) << error.c_str();
    const std::string written = WriteHostInputScript(first.GetEvents());
    HostInputScript second;
    ASSERT_TRUE(second.Parse(written.data(), written.size(), "w", error)) << error.c_str() << "\n" << written;
    // The second writing is compared with the first and not with the text above, because the
    // writer may spell a value another way, for instance a key by its code instead of its name.
    EXPECT_EQ(WriteHostInputScript(second.GetEvents()), written);
    ASSERT_EQ(second.GetEvents().size(), first.GetEvents().size()) << written;
    // Equal writings alone would miss a value dropped in the first writing, as it would be lacking
    // in both. Comparing the events with those first parsed catches that.
    for (size_t i = 0; i < first.GetEvents().size(); ++i) {
        const HostInputEvent& a = first.GetEvents()[i];
        const HostInputEvent& b = second.GetEvents()[i];
        EXPECT_EQ(a.mKind, b.mKind) << i;
        EXPECT_EQ(a.mFrame, b.mFrame) << i;
        EXPECT_EQ(a.mCode, b.mCode) << i;
        EXPECT_EQ(a.mArg, b.mArg) << i;
        EXPECT_EQ(a.mText, b.mText) << i;
        EXPECT_EQ(a.mTexts, b.mTexts) << i;
        EXPECT_EQ(a.mTouches.size(), b.mTouches.size()) << i;
        EXPECT_EQ(a.mTimeBase, b.mTimeBase) << i;
        EXPECT_EQ(a.mTime, b.mTime) << i;
        EXPECT_EQ(a.mAwaitedText, b.mAwaitedText) << i;
    }
    const std::vector<HostInputEvent>& events = second.GetEvents();
    // The checks below count back from the end, and with fewer than three events the unsigned
    // subtraction would wrap to a huge index.
    ASSERT_GE(events.size(), 3u);
    // Third from the end is the "on" line with the quoted text, then come the "+0.5" line and the
    // plain "on" line, whose missing delay reads as 0.
    const HostInputEvent& awaited = events[events.size() - 3];
    EXPECT_EQ(awaited.mTimeBase, HostInputEvent::eFromLine);
    EXPECT_EQ(awaited.mAwaitedText, "a \"b\" #c");
    EXPECT_EQ(awaited.mTime, 0.25f);
    EXPECT_EQ(events[events.size() - 2].mTimeBase, HostInputEvent::eFromPrevious);
    EXPECT_EQ(events[events.size() - 2].mTime, 0.5f);
    EXPECT_EQ(events.back().mAwaitedText, "plain");
    EXPECT_EQ(events.back().mTime, 0.0f);
}

TEST(HostInputScriptTest, TheHelpTextNamesEveryEvent) {
    const std::string help = GetHostInputScriptHelp();
    // Fragments are looked for, so the wording around them may change, but a form that drops out
    // of the help fails by name.
    for (const char* word :
         {"@N", "+S", "on TEXT [+S]", "touch began", "gesture", "key down|up", "kbd type", "alert ok", "pad connect",
          "app resign", "battery", "url", "screen connect", "orientation", "token", "'#'"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

TEST(HostInputTraceTest, LinesNameFrameCodeTypeControllerPositionAndAgent) {
    // Numbers are printed with six significant digits, so 0.09765625, which is 100 / 1024, is
    // shortened to 0.0976562. A missing agent is shown as "-".
    EXPECT_EQ(FormatHostInputTrace(3, 784, 0, -1, 0.09765625f, 0.0651042f, nullptr),
              "input f=3 code=784 type=0 ctrl=-1 x=0.0976562 y=0.0651042 agent=-");
    // The line break in the agent's name becomes '?', so one event stays on one line of the trace.
    EXPECT_EQ(FormatHostInputTrace(4, 512, 1, 0, -1.0f, 1e-7f, "Door\nTwo"),
              "input f=4 code=512 type=1 ctrl=0 x=-1 y=1e-07 agent=Door?Two");
    // The smallest integers and very large negative floats give about the longest line the fields
    // can make, and none of it may be cut. The lowest int is written as a subtraction because
    // 2147483648 does not fit an int. An empty name prints like a missing one.
    EXPECT_EQ(FormatHostInputTrace(-2147483647 - 1, -2147483647 - 1, -2147483647 - 1, -2147483647 - 1, -3.4e38f,
                                   -3.4e38f, ""),
              "input f=-2147483648 code=-2147483648 type=-2147483648 ctrl=-2147483648 x=-3.4e+38 y=-3.4e+38 agent=-");

    // Accepted events go to the output with the frame the shell set; none without an output.
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    // No output is set yet, so this event is dropped and not kept for later. Together with the one
    // traced after the output is taken away, it must be missing from the file.
    TraceHostInputEvent(1, 0, -1, 0.0f, 0.0f, nullptr);
    SetHostInputTraceOutput(out);
    SetHostInputTraceFrame(6);
    TraceHostInputEvent(512, 1, 0, 0.5f, 0.25f, nullptr);
    // The output is a global pointer to this file, so it is taken away before the file is closed.
    SetHostInputTraceOutput(nullptr);
    SetHostInputTraceFrame(0);
    TraceHostInputEvent(2, 0, -1, 0.0f, 0.0f, nullptr);
    // The same stream was just written, and C asks for a repositioning before it may be read; this
    // also goes back to the start.
    std::rewind(out);
    char text[256] = {};
    const size_t got = std::fread(text, 1, sizeof(text) - 1, out);
    std::fclose(out);
    // The string is built from the number of bytes read, so the comparison covers the whole
    // output, and a second line would make it fail.
    EXPECT_EQ(std::string(text, got), "input f=6 code=512 type=1 ctrl=0 x=0.5 y=0.25 agent=-\n");
}
