// The SDL window's input mapping on hand-built SDL events (SDL itself is never started here): the
// mouse as a finger, keys and text by keyboard state, the life cycle in the system's order, and the
// game controllers' slots and values.
#include "platform/host/HostWindow.h"
#include "HostRecordingInputTarget.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds SDL events by hand, maps them through MapHostWindowEvent and compares the calls that a
// recording target has logged. WindowCalls joins the two halves: one SDL event is mapped to zero
// or more HostInputEvents, and one HostInputPlayer delivers these before the next SDL event is
// mapped. HostWindowInputState carries what has to outlast a single event, such as the controller
// that holds each pad slot, so the order within an event list matters. A test that looks at the
// slots afterwards passes its own state; the others start from a fresh one.
SDL_Event SdlMouseButton(bool down, uint8_t button, int32_t x, int32_t y) {
    SDL_Event event = {};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.button = button;
    event.button.x = x;
    event.button.y = y;
    return event;
}

SDL_Event SdlMouseMotion(int32_t x, int32_t y) {
    SDL_Event event = {};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    return event;
}

// Only the key code and the repeat flag are filled in. Scancode and modifiers stay zero, so the
// expected characters below must follow from the key code alone.
SDL_Event SdlKey(bool down, SDL_Keycode sym, bool repeat = false) {
    SDL_Event event = {};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.keysym.sym = sym;
    event.key.repeat = repeat ? 1 : 0;
    return event;
}

SDL_Event SdlText(const char* text) {
    SDL_Event event = {};
    event.type = SDL_TEXTINPUT;
    // The event holds its text in a fixed array, so a longer string is cut to fit and still ends
    // in a null. The sizeof is right only because the field is an array and not a pointer.
    SDL_strlcpy(event.text.text, text, sizeof(event.text.text));
    return event;
}

SDL_Event SdlWindow(uint8_t what) {
    SDL_Event event = {};
    event.type = SDL_WINDOWEVENT;
    event.window.event = what;
    return event;
}

// The same number goes into the added and the removed event, and later button and axis events must
// carry it too, since it is what ties them to the pad slot.
SDL_Event SdlPadDevice(bool added, int32_t instance) {
    SDL_Event event = {};
    event.type = added ? SDL_CONTROLLERDEVICEADDED : SDL_CONTROLLERDEVICEREMOVED;
    event.cdevice.which = instance;
    return event;
}

// The press is written twice, in the event type and in the state field, as SDL does, so the result
// does not depend on which of them the mapping reads.
SDL_Event SdlPadButton(int32_t instance, uint8_t button, bool pressed) {
    SDL_Event event = {};
    event.type = pressed ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    event.cbutton.which = instance;
    event.cbutton.button = button;
    event.cbutton.state = pressed ? SDL_PRESSED : SDL_RELEASED;
    return event;
}

SDL_Event SdlPadAxis(int32_t instance, uint8_t axis, int16_t value) {
    SDL_Event event = {};
    event.type = SDL_CONTROLLERAXISMOTION;
    event.caxis.which = instance;
    event.caxis.axis = axis;
    event.caxis.value = value;
    return event;
}

// The target calls the events make, through a window player.
std::vector<std::string> WindowCalls(const std::vector<SDL_Event>& events, bool keyboardShown,
                                     HostWindowInputState& state) {
    HostRecordingInputTarget target;
    HostInputPlayer player(0);
    std::vector<HostInputEvent> mapped;
    for (const SDL_Event& event : events) {
        // Emptied for each event, so an input that was already delivered cannot be delivered again
        // with the next one.
        mapped.clear();
        // keyboardShown stays the same for the whole list, while the state may be changed by one
        // event and read by the next.
        MapHostWindowEvent(event, keyboardShown, state, mapped);
        for (const HostInputEvent& input : mapped)
            player.Deliver(input, target);
    }
    return target.mCalls;
}

std::vector<std::string> WindowCalls(const std::vector<SDL_Event>& events, bool keyboardShown = false) {
    HostWindowInputState state;
    return WindowCalls(events, keyboardShown, state);
}

} // namespace

TEST(HostWindowTest, TheLeftMouseButtonIsAFinger) {
    // Ten events make four calls. A press starts a new finger number, so the second press is
    // finger 2. Movement without a press, the other buttons, a second press while the button is
    // down and a release without a press make no call.
    EXPECT_EQ(WindowCalls({SdlMouseMotion(1, 1), SdlMouseButton(true, SDL_BUTTON_RIGHT, 2, 2),
                           SdlMouseButton(true, SDL_BUTTON_LEFT, 10, 20), SdlMouseButton(true, SDL_BUTTON_LEFT, 10, 20),
                           SdlMouseMotion(30, 40), SdlMouseButton(false, SDL_BUTTON_MIDDLE, 0, 0),
                           SdlMouseButton(false, SDL_BUTTON_LEFT, 31, 41), SdlMouseMotion(50, 50),
                           SdlMouseButton(false, SDL_BUTTON_LEFT, 0, 0), SdlMouseButton(true, SDL_BUTTON_LEFT, 5, 5)}),
              (std::vector<std::string>{"touches began 1:(10,20) in 1", "touches moved 1:(30,40) in 1",
                                        "touches ended 1:(31,41) in 1", "touches began 2:(5,5) in 1"}));
}

TEST(HostWindowTest, KeysAreCharactersWhileTheKeyboardIsHiddenAndEditItWhileShown) {
    // Keyboard hidden: presses and releases become character calls. The repeat of a held key gives
    // nothing, nor does Caps Lock, nor the text event, which would otherwise report the same "a" a
    // second time.
    EXPECT_EQ(
        WindowCalls({SdlKey(true, SDLK_a), SdlKey(true, SDLK_a, true), SdlKey(false, SDLK_a), SdlKey(true, SDLK_UP),
                     SdlKey(true, SDLK_F1), SdlKey(true, SDLK_RETURN), SdlKey(true, SDLK_ESCAPE),
                     SdlKey(true, SDLK_LSHIFT), SdlKey(true, SDLK_PAUSE), SdlKey(true, SDLK_CAPSLOCK), SdlText("a")}),
        (std::vector<std::string>{"key 0x61 down", "key 0x61 up", "key 0xF700 down", "key 0xF704 down", "key 0xD down",
                                  "key 0x1B down", "key 0x10 down", "key 0xF730 down"}));
    // Keyboard shown: text comes from the text event alone, so the press of A makes no call.
    // Backspace, Return and Escape become the keyboard calls 2, 3 and 5, and the release of Return
    // adds nothing. The sample text is two characters in three UTF-8 bytes and must arrive whole,
    // in one call.
    EXPECT_EQ(WindowCalls({SdlKey(true, SDLK_a), SdlText("h\xC3\xA9"), SdlKey(true, SDLK_BACKSPACE),
                           SdlKey(true, SDLK_RETURN), SdlKey(false, SDLK_RETURN), SdlKey(true, SDLK_ESCAPE)},
                          true),
              (std::vector<std::string>{"kbd 0 \"h\xC3\xA9\"", "kbd 2 \"\"", "kbd 3 \"\"", "kbd 5 \"\""}));
    struct Case {
        SDL_Keycode mSym;
        int32_t mCharacter;
    };
    // F12 gives 0xF70F, eleven above the 0xF704 that F1 gives in the first check, so the function
    // keys run in one block; F13 lies outside it and gives 0. Keypad Enter gives the same 0x0D as
    // Return.
    const Case kCases[] = {{SDLK_SPACE, 0x20},
                           {SDLK_HASH, '#'},
                           {SDLK_TAB, 9},
                           {SDLK_BACKSPACE, 8},
                           {SDLK_DOWN, 0xF701},
                           {SDLK_LEFT, 0xF702},
                           {SDLK_RIGHT, 0xF703},
                           {SDLK_F12, 0xF70F},
                           {SDLK_INSERT, 0xF727},
                           {SDLK_DELETE, 0xF728},
                           {SDLK_HOME, 0xF729},
                           {SDLK_END, 0xF72B},
                           {SDLK_PAGEUP, 0xF72C},
                           {SDLK_PAGEDOWN, 0xF72D},
                           {SDLK_PRINTSCREEN, 0xF72E},
                           {SDLK_SCROLLLOCK, 0xF72F},
                           {SDLK_RCTRL, 17},
                           {SDLK_LALT, 18},
                           {SDLK_F13, 0},
                           {SDLK_KP_ENTER, 0x0D}};
    for (const Case& c : kCases)
        EXPECT_EQ(MapHostKeyCharacter(c.mSym), c.mCharacter) << c.mSym;
}

// Focus lost: resign; minimised: background; restored: foreground; focus gained: active; close:
// terminate. Whatever order SDL reports them in, resign precedes background and foreground precedes
// active, and nothing repeats.
TEST(HostWindowTest, WindowEventsFollowTheLifeCycleInTheSystemsOrder) {
    EXPECT_EQ(WindowCalls({SdlWindow(SDL_WINDOWEVENT_FOCUS_LOST), SdlWindow(SDL_WINDOWEVENT_MINIMIZED),
                           SdlWindow(SDL_WINDOWEVENT_RESTORED), SdlWindow(SDL_WINDOWEVENT_FOCUS_GAINED),
                           SdlWindow(SDL_WINDOWEVENT_CLOSE)}),
              (std::vector<std::string>{"app 0", "app 1", "app 2", "app 3", "app 5"}));
    // Minimised arrives before focus lost, and focus gained before restored. The result must still
    // be 0, 1, 2, 3 with no repeats, although focus is gained twice, and the move adds nothing.
    // The list pins the order of the calls, not which event causes which call.
    EXPECT_EQ(WindowCalls({SdlWindow(SDL_WINDOWEVENT_MINIMIZED), SdlWindow(SDL_WINDOWEVENT_FOCUS_LOST),
                           SdlWindow(SDL_WINDOWEVENT_FOCUS_GAINED), SdlWindow(SDL_WINDOWEVENT_RESTORED),
                           SdlWindow(SDL_WINDOWEVENT_FOCUS_GAINED), SdlWindow(SDL_WINDOWEVENT_MOVED)}),
              (std::vector<std::string>{"app 0", "app 1", "app 2", "app 3"}));
    // Quit is an event of the application and not of a window, yet it must end in the same
    // terminate call as closing the window.
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    EXPECT_EQ(WindowCalls({quit}), (std::vector<std::string>{"app 5"}));
}

// Axis values are scaled by 32767: 16384 / 32767 prints as 0.500015. The raw -32768 would land
// just past -1 on that scale and is held at -1. Stick Y is turned over, so SDL's 32767 for down
// becomes -1 and -16384 on the right stick becomes a positive half.
TEST(HostWindowTest, ControllersTakePadSlotsAndMapTheirValues) {
    HostWindowInputState state;
    // Instance 7 takes pad 1 and 9 takes pad 2; adding or removing 7 a second time changes
    // nothing. The D-pad buttons fold into two axes on which opposite buttons cancel: left gives
    // dx=-1, right pressed as well gives 0, and letting left go leaves 1. Pressing and releasing
    // Start gives a single pause. Guide, and events from instance 5, which was not added, make no
    // call.
    EXPECT_EQ(WindowCalls({SdlPadDevice(true, 7),
                           SdlPadDevice(true, 7),
                           SdlPadDevice(true, 9),
                           SdlPadButton(7, SDL_CONTROLLER_BUTTON_A, true),
                           SdlPadButton(9, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true),
                           SdlPadButton(7, SDL_CONTROLLER_BUTTON_DPAD_LEFT, true),
                           SdlPadButton(7, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true),
                           SdlPadButton(7, SDL_CONTROLLER_BUTTON_DPAD_LEFT, false),
                           SdlPadButton(7, SDL_CONTROLLER_BUTTON_DPAD_UP, true),
                           SdlPadButton(7, SDL_CONTROLLER_BUTTON_DPAD_DOWN, true),
                           SdlPadButton(7, SDL_CONTROLLER_BUTTON_DPAD_UP, false),
                           SdlPadButton(7, SDL_CONTROLLER_BUTTON_START, true),
                           SdlPadButton(7, SDL_CONTROLLER_BUTTON_START, false),
                           SdlPadButton(7, SDL_CONTROLLER_BUTTON_GUIDE, true),
                           SdlPadAxis(7, SDL_CONTROLLER_AXIS_LEFTX, -32768),
                           SdlPadAxis(7, SDL_CONTROLLER_AXIS_LEFTY, 32767),
                           SdlPadAxis(7, SDL_CONTROLLER_AXIS_RIGHTY, -16384),
                           SdlPadAxis(9, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 16384),
                           SdlPadAxis(5, SDL_CONTROLLER_AXIS_LEFTX, 100),
                           SdlPadButton(5, SDL_CONTROLLER_BUTTON_A, true),
                           SdlPadDevice(false, 7),
                           SdlPadDevice(false, 7),
                           SdlPadDevice(true, 11)},
                          false, state),
              (std::vector<std::string>{"pad 1 connect 3", "pad 2 connect 3", "pad 1 a=1", "pad 2 rs=1", "pad 1 dx=-1",
                                        "pad 1 dx=0", "pad 1 dx=1", "pad 1 dy=1", "pad 1 dy=0", "pad 1 dy=-1",
                                        "pad 1 pause", "pad 1 lx=-1", "pad 1 ly=-1", "pad 1 ry=0.500015",
                                        "pad 2 lt=0.500015", "pad 1 disconnect", "pad 1 connect 3"}));
    // Removing 7 freed the first slot, so the next controller, 11, moves into it while 9 stays
    // where it was. The pad number in the calls is the slot index plus one.
    EXPECT_EQ(state.mPadInstance[0], 11);
    EXPECT_EQ(state.mPadInstance[1], 9);
    // Four pads at most: a fifth controller is left out.
    HostWindowInputState full;
    // The four calls are the four connects. The fifth controller has no slot, so its button press
    // has no pad to go to and is dropped.
    EXPECT_EQ(WindowCalls({SdlPadDevice(true, 1), SdlPadDevice(true, 2), SdlPadDevice(true, 3), SdlPadDevice(true, 4),
                           SdlPadDevice(true, 5), SdlPadButton(5, SDL_CONTROLLER_BUTTON_A, true)},
                          false, full)
                  .size(),
              4u);
}
