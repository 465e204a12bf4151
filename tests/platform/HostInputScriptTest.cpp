// qvgame's scripted input: its text form (what is refused, with which line), the --input option,
// the writer's round trip, and the replay into the touch bridge, the window and the gamepad.
#include "engine/GameWindowTestFixture.h"
#include "engine/PlatformInputMapper.h"
#include "platform/host/HostInputScript.h"
#include "platform/host/HostOptions.h"
#include "platform/host/HostTouchBridge.h"

#include <string>
#include <vector>

namespace {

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
    ASSERT_EQ(events.size(), 8u);
    EXPECT_EQ(events[0].mKind, HostInputEvent::eTouchDown);
    EXPECT_EQ(events[0].mX, 512.0f);
    EXPECT_EQ(events[0].mY, 384.0f);
    EXPECT_EQ(events[1].mKind, HostInputEvent::eTouchMove);
    EXPECT_EQ(events[1].mTime, 0.5f);
    EXPECT_EQ(events[1].mX, -20.0f);
    EXPECT_EQ(events[1].mY, 10000.0f);
    EXPECT_EQ(events[2].mKind, HostInputEvent::eTouchUp);
    EXPECT_EQ(events[3].mCode, 'a');
    EXPECT_TRUE(events[3].mbPressed);
    EXPECT_EQ(events[4].mCode, 0xF700);
    EXPECT_FALSE(events[4].mbPressed);
    EXPECT_EQ(events[5].mCode, '#');
    EXPECT_EQ(events[6].mKind, HostInputEvent::ePad);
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
        {"down 1 2\n", "f.input:1: bad time \"down\" (seconds from 0)"},
        {"-1 up\n", "f.input:1: bad time \"-1\" (seconds from 0)"},
        {"nan up\n", "f.input:1: bad time \"nan\" (seconds from 0)"},
        {"1e999 up\n", "f.input:1: bad time \"1e999\" (seconds from 0)"},
        {"0x10 up\n", "f.input:1: bad time \"0x10\" (seconds from 0)"},
        {"# fine\n2 down 0 0\n1 up\n", "f.input:3: time 1 goes back (the line before is at 2)"},
        {"1\n", "f.input:1: an event must follow the time"},
        {"1 click 0 0\n", "f.input:1: unknown event \"click\" (down, move, up, key or pad)"},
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
        {"1 key \x01 down\n", "f.input:1: key wants a printable character, its 0x code or 0xF700 to 0xF7FF, not \"?\""},
        {"1 key a\n", "f.input:1: key wants a key then down or up"},
        {"1 key a pressed\n", "f.input:1: key wants a key then down or up"},
        {"1 pad a down\n", "f.input:1: unknown pad button \"a\""},
        {"1 pad A down now\n", "f.input:1: unexpected \"now\" after the event"},
        {"1 pad\n", "f.input:1: pad wants a button then down or up"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(ParseError(c.mText), c.mError) << c.mText;
    EXPECT_EQ(ParseError(std::string("1 down 1 1\n2 up \0\n", 18)), "f.input:2: unexpected \"?\" after the event");
}

TEST(HostInputScriptTest, TheWriterRoundTrips) {
    std::vector<HostInputEvent> events;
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
    add(0.1f, HostInputEvent::eTouchDown, 1.0f / 3.0f, -7.5f, 0, false);
    add(0.1f, HostInputEvent::eTouchMove, 3.4e38f, 1e-7f, 0, false);
    add(1.0f / 3.0f, HostInputEvent::eTouchUp, 0.0f, 0.0f, 0, false);
    add(2.0f, HostInputEvent::eKey, 0.0f, 0.0f, '#', true); // no literal: '#' starts a comment
    add(2.0f, HostInputEvent::eKey, 0.0f, 0.0f, ' ', true);
    add(2.0f, HostInputEvent::eKey, 0.0f, 0.0f, 'Z', false);
    add(2.0f, HostInputEvent::eKey, 0.0f, 0.0f, 0xF7AB, true);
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
    const std::string good = tree.Path("good.input");
    const std::string bad = tree.Path("bad.input");
    const std::string folder = tree.Path("");
    struct Case {
        std::vector<const char*> mArgs;
        HostOptionsResult mResult;
        std::string mError;
    };
    const Case kCases[] = {
        {{"qvgame", "--input", good.c_str()}, eHostOptionsRun, ""},
        {{"qvgame", "--input", bad.c_str()},
         eHostOptionsBad,
         "qvgame: " + bad + ":2: time 0.5 goes back (the line before is at 1)\n"},
        {{"qvgame", "--input", "/nonexistent/x.input"},
         eHostOptionsBad,
         "qvgame: /nonexistent/x.input: cannot be read\n"},
        {{"qvgame", "--input", folder.c_str()}, eHostOptionsBad, "qvgame: " + folder + ": cannot be read\n"},
        {{"qvgame", "--input"}, eHostOptionsBad, "qvgame: option --input needs a value\n"},
        {{"qvgame", "--input", bad.c_str(), "--help"},
         eHostOptionsBad,
         "qvgame: " + bad + ":2: time 0.5 goes back (the line before is at 1)\n"},
    };
    for (const Case& c : kCases) {
        HostOptions options;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(ParseHostOptions(int(c.mArgs.size()), const_cast<char**>(c.mArgs.data()), "/p", options, stderr),
                  c.mResult)
            << c.mArgs.back();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.mError);
        if (c.mResult == eHostOptionsRun) {
            EXPECT_EQ(options.mInputPath, good.c_str());
            EXPECT_EQ(options.mInput.GetEvents().size(), 2u);
        }
    }
    ::testing::internal::CaptureStdout();
    PrintHostUsage(stdout);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("--input FILE"), std::string::npos);
}

namespace {

class HostInputReplayTest : public GameWindowTest {
protected:
    void SetUp() override {
        ResetTouchBridgeForTests();
        GameWindowTest::SetUp();
        PlatformInputMapper::Initialize();
    }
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
    ScriptedWindow& window = static_cast<ScriptedWindow&>(Window());

    script.ApplyUntil(0.99f);
    EXPECT_TRUE(window.mMessages.empty());
    EXPECT_EQ(InputMapper::GetQueuedEventCount(), 0);
    script.ApplyUntil(1.0f);
    ASSERT_EQ(window.mMessages.size(), 1u);
    EXPECT_EQ(window.mMessages[0].mKind, kWindowMessagePointerDown);
    ASSERT_EQ(InputMapper::GetQueuedEventCount(), 2) << "the pointer move, then the button";
    EXPECT_FLOAT_EQ(InputMapper::GetQueuedEvent(0)->mX, 0.5f);
    EXPECT_FLOAT_EQ(InputMapper::GetQueuedEvent(0)->mY, 0.5f);
    DropQueued();

    script.ApplyUntil(1.1f);
    ASSERT_EQ(window.mMessages.size(), 2u);
    EXPECT_EQ(window.mMessages[1].mKind, kWindowMessagePointerUp);
    ASSERT_GE(InputMapper::GetQueuedEventCount(), 1);
    EXPECT_FLOAT_EQ(InputMapper::GetQueuedEvent(0)->mX, 1.0f) << "clamped to the window";
    EXPECT_FLOAT_EQ(InputMapper::GetQueuedEvent(0)->mY, 0.0f);
    EXPECT_FALSE(IsMouseButtonDown());
    DropQueued();

    mPicking.mCursorX = 256;
    mPicking.mCursorY = 576;
    mPicking.mPicks.clear();
    script.ApplyUntil(100.0f);
    EXPECT_TRUE(script.IsDone());
    ASSERT_EQ(window.mMessages.size(), 4u);
    EXPECT_EQ(window.mMessages[2].mKind, kWindowMessageKeyDown);
    EXPECT_EQ(window.mMessages[2].mA, 'q');
    EXPECT_EQ(window.mMessages[3].mKind, kWindowMessageKeyUp);
    const std::vector<InputMapper::RawEvent> events = Queued();
    ASSERT_EQ(events.size(), 3u);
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

    script.ApplyAll();
    EXPECT_EQ(window.mMessages.size(), 4u) << "each event applies once";
}

// The time a frame will reach is known before it runs, so an event lands before its frame.
TEST_F(HostInputReplayTest, NextFrameTotalTimeIsTheTotalTheFrameReaches) {
    for (double step : {1.0 / 60.0, 0.0171, 0.5, 6.0, 1.0 / 60.0}) {
        Advance(step);
        const float predicted = HostInputScript::NextFrameTotalTime();
        GameEngine::FrameTick();
        EXPECT_EQ(FrameClock::GetTotalTime(), predicted) << step;
    }
}
