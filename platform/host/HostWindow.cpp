/*
 * Turns SDL events into the game's input events and shows the game's frames in an SDL window.
 * PumpEvents polls SDL, opens or closes controllers, passes each event through MapHostWindowEvent
 * and delivers the results before polling the next. The mapping calls no SDL function: what it
 * must remember between events (held button, life-cycle flags, pad slots, direction pad) is in
 * HostWindowInputState. Frames take a separate path, from OnPresent through a streaming texture to
 * the software renderer that Open creates.
 */
#include "platform/host/HostWindow.h"

#include "platform/host/HostInputScript.h"
#include "platform/host/HostInputTrace.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kMouseTouch = 0; // the finger the left mouse button is

// Sets just the kind and code; the other fields keep their defaults until the caller fills in what
// its kind needs.
HostInputEvent MakeEvent(HostInputEvent::Kind kind, int32_t code = 0) {
    HostInputEvent event;
    event.mKind = kind;
    event.mCode = code;
    return event;
}

// The phase travels as the event's code, and the identity is the same for each phase, so began,
// moved and ended join into one touch.
void AddTouch(HostTouchPhase phase, float x, float y, std::vector<HostInputEvent>& out) {
    HostInputEvent event = MakeEvent(HostInputEvent::eTouches, phase);
    event.mTouches.push_back({kMouseTouch, x, y});
    out.push_back(event);
}

void AddApp(HostAppEvent app, std::vector<HostInputEvent>& out) { out.push_back(MakeEvent(HostInputEvent::eApp, app)); }

// The life cycle in the system's order: resign before background, foreground before active.
void MapWindowEvent(const SDL_WindowEvent& window, HostWindowInputState& state, std::vector<HostInputEvent>& out) {
    // The two flags record what the game was last told, so each case adds just the steps still
    // owed. From the active state, MINIMIZED gives resign then background; a FOCUS_LOST arriving
    // after it finds mbActive false and adds nothing. In the other order FOCUS_LOST gives the
    // resign and MINIMIZED just the background.
    switch (window.event) {
    case SDL_WINDOWEVENT_FOCUS_LOST:
        if (state.mbActive)
            AddApp(eHostAppResign, out);
        state.mbActive = false;
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        if (state.mbActive)
            AddApp(eHostAppResign, out);
        if (!state.mbBackground)
            AddApp(eHostAppBackground, out);
        state.mbActive = false;
        state.mbBackground = true;
        break;
    case SDL_WINDOWEVENT_RESTORED:
        // Leaves mbActive alone: a restored window is told active when focus arrives. A restore
        // from a maximised window finds mbBackground false and adds nothing.
        if (state.mbBackground)
            AddApp(eHostAppForeground, out);
        state.mbBackground = false;
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        // Focus can come before RESTORED. The foreground step is then made here, and clearing
        // mbBackground keeps the later RESTORED from sending it again.
        if (state.mbBackground)
            AddApp(eHostAppForeground, out);
        if (!state.mbActive)
            AddApp(eHostAppActive, out);
        state.mbBackground = false;
        state.mbActive = true;
        break;
    case SDL_WINDOWEVENT_CLOSE:
        AddApp(eHostAppTerminate, out);
        break;
    default:
        break;
    }
}

// A key event takes one of two paths: editing commands while the on-screen keyboard shows,
// otherwise a hardware key with separate press and release events.
void MapKey(const SDL_KeyboardEvent& key, bool keyboardShown, std::vector<HostInputEvent>& out) {
    // This stands before both paths, so holding Backspace in the on-screen keyboard deletes once
    // per press.
    if (key.repeat)
        return;
    const bool down = key.type == SDL_KEYDOWN;
    // Printable characters are not handled here, because SDL reports them as SDL_TEXTINPUT too and
    // they would be entered twice. Releases are dropped, since one press is one edit.
    if (keyboardShown) {
        if (!down)
            return;
        const SDL_Keycode sym = key.keysym.sym;
        if (sym == SDLK_BACKSPACE)
            out.push_back(MakeEvent(HostInputEvent::eKeyboard, eHostKeyboardBackspace));
        else if (sym == SDLK_RETURN || sym == SDLK_KP_ENTER)
            out.push_back(MakeEvent(HostInputEvent::eKeyboard, eHostKeyboardReturn));
        else if (sym == SDLK_ESCAPE)
            out.push_back(MakeEvent(HostInputEvent::eKeyboard, eHostKeyboardHide));
        return;
    }
    const int32_t character = MapHostKeyCharacter(key.keysym.sym);
    if (!character)
        return;
    HostInputEvent event = MakeEvent(HostInputEvent::eKey, character);
    event.mbPressed = down;
    out.push_back(event);
}

// Answers the pad number from 1, leaving 0 for "no such pad"; callers subtract 1 to index the
// state arrays. Looking up -1 finds the lowest free slot: with {7, -1, -1, -1}, instance 7 is pad
// 1 and -1 gives pad 2.
int32_t PadOf(const HostWindowInputState& state, int32_t instance) {
    for (int32_t i = 0; i < kHostMaxPads; ++i)
        if (state.mPadInstance[i] == instance)
            return i + 1;
    return 0;
}

// Sends one changed value. mArg is a bit mask naming the entry of mPadValues that counts: value
// index 3 gives mArg 8 and fills mPadValues[3]. The index must therefore be within that array.
void AddPadValue(int32_t pad, int32_t value, float number, std::vector<HostInputEvent>& out) {
    HostInputEvent event = MakeEvent(HostInputEvent::ePadValues, pad);
    event.mArg = 1 << value;
    event.mPadValues[value] = std::clamp(number, -1.0f, 1.0f);
    out.push_back(event);
}

void MapPadButton(const SDL_ControllerButtonEvent& button, HostWindowInputState& state,
                  std::vector<HostInputEvent>& out) {
    // Controllers that found no free slot have no pad number, so their buttons and axes are
    // dropped here and in MapPadAxis.
    const int32_t pad = PadOf(state, button.which);
    if (!pad)
        return;
    const bool pressed = button.state == SDL_PRESSED;
    bool* dpad = state.mDpad[pad - 1];
    switch (button.button) {
    case SDL_CONTROLLER_BUTTON_A:
        return AddPadValue(pad, ePadA, pressed, out);
    case SDL_CONTROLLER_BUTTON_B:
        return AddPadValue(pad, ePadB, pressed, out);
    case SDL_CONTROLLER_BUTTON_X:
        return AddPadValue(pad, ePadX, pressed, out);
    case SDL_CONTROLLER_BUTTON_Y:
        return AddPadValue(pad, ePadY, pressed, out);
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
        return AddPadValue(pad, ePadLeftShoulder, pressed, out);
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
        return AddPadValue(pad, ePadRightShoulder, pressed, out);
    case SDL_CONTROLLER_BUTTON_START:
        // Pause is a single event with no release, so just the press makes one.
        if (pressed)
            out.push_back(MakeEvent(HostInputEvent::ePadPause, pad));
        return;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: {
        // The axis is worked out from both held buttons, not from this event alone. Left held
        // gives -1, adding right gives 0, and releasing left then gives 1 because right is still
        // remembered.
        dpad[button.button == SDL_CONTROLLER_BUTTON_DPAD_LEFT ? 0 : 1] = pressed;
        return AddPadValue(pad, ePadDpadX, float(int(dpad[1]) - int(dpad[0])), out);
    }
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: {
        dpad[button.button == SDL_CONTROLLER_BUTTON_DPAD_UP ? 2 : 3] = pressed;
        // Up minus down, so up alone is 1 and down alone is -1.
        return AddPadValue(pad, ePadDpadY, float(int(dpad[2]) - int(dpad[3])), out);
    }
    default:
        return;
    }
}

void MapPadAxis(const SDL_ControllerAxisEvent& axis, HostWindowInputState& state, std::vector<HostInputEvent>& out) {
    const int32_t pad = PadOf(state, axis.which);
    if (!pad)
        return;
    // SDL axes run from -32768 to 32767, so the negative end comes out just beyond -1 and relies
    // on the clamp in AddPadValue. SDL's stick y grows downwards; negating it below makes up
    // positive, as on the direction pad.
    const float value = float(axis.value) / 32767.0f;
    switch (axis.axis) {
    case SDL_CONTROLLER_AXIS_LEFTX:
        return AddPadValue(pad, ePadLeftX, value, out);
    case SDL_CONTROLLER_AXIS_LEFTY:
        return AddPadValue(pad, ePadLeftY, -value, out);
    case SDL_CONTROLLER_AXIS_RIGHTX:
        return AddPadValue(pad, ePadRightX, value, out);
    case SDL_CONTROLLER_AXIS_RIGHTY:
        return AddPadValue(pad, ePadRightY, -value, out);
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
        return AddPadValue(pad, ePadLeftTrigger, value, out);
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
        return AddPadValue(pad, ePadRightTrigger, value, out);
    default:
        return;
    }
}

void MapPadDevice(const SDL_ControllerDeviceEvent& device, HostWindowInputState& state,
                  std::vector<HostInputEvent>& out) {
    if (device.type == SDL_CONTROLLERDEVICEADDED) {
        // A second "added" for a controller that already has a pad must not take another slot or
        // connect twice.
        if (PadOf(state, device.which))
            return;
        const int32_t free = PadOf(state, -1);
        if (!free)
            return;
        state.mPadInstance[free - 1] = device.which;
        // The slot may have belonged to a controller removed with a direction held; without this
        // reset that direction would count in the new controller's first axis values.
        std::fill(std::begin(state.mDpad[free - 1]), std::end(state.mDpad[free - 1]), false);
        HostInputEvent event = MakeEvent(HostInputEvent::ePadConnect, free);
        event.mArg = int32_t(kHostPadSimple | kHostPadExtended);
        out.push_back(event);
        return;
    }
    const int32_t pad = PadOf(state, device.which);
    // A controller that never got a pad was never announced as connected, so its removal makes no
    // disconnect either.
    if (device.type != SDL_CONTROLLERDEVICEREMOVED || !pad)
        return;
    // Frees the slot for the next controller. Other pads keep their numbers, as nothing is moved
    // down.
    state.mPadInstance[pad - 1] = -1;
    out.push_back(MakeEvent(HostInputEvent::ePadDisconnect, pad));
}

} // namespace

int32_t MapHostKeyCharacter(int32_t sdlKeycode) {
    // SDL's key codes here are the unshifted characters, so the A key gives 0x61 with or without
    // Shift. 0x7F is left out because it is SDLK_DELETE, which has its own value below.
    if (sdlKeycode >= 0x20 && sdlKeycode < 0x7F)
        return sdlKeycode;
    // SDL numbers F1 to F12 consecutively, so the offset carries over: F1 gives 0xF704 and F12
    // gives 0xF70F.
    if (sdlKeycode >= SDLK_F1 && sdlKeycode <= SDLK_F12)
        return 0xF704 + (sdlKeycode - SDLK_F1);
    switch (sdlKeycode) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return 0x0D;
    case SDLK_ESCAPE:
        return 0x1B;
    case SDLK_BACKSPACE:
        return 0x08;
    case SDLK_TAB:
        return 0x09;
    case SDLK_DELETE:
        return 0xF728;
    // Left and right modifiers share one code, so the game cannot tell them apart.
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return 16;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return 17;
    case SDLK_LALT:
    case SDLK_RALT:
        return 18;
    case SDLK_UP:
        return 0xF700;
    case SDLK_DOWN:
        return 0xF701;
    case SDLK_LEFT:
        return 0xF702;
    case SDLK_RIGHT:
        return 0xF703;
    case SDLK_INSERT:
        return 0xF727;
    case SDLK_HOME:
        return 0xF729;
    case SDLK_END:
        return 0xF72B;
    case SDLK_PAGEUP:
        return 0xF72C;
    case SDLK_PAGEDOWN:
        return 0xF72D;
    case SDLK_PRINTSCREEN:
        return 0xF72E;
    case SDLK_SCROLLLOCK:
        return 0xF72F;
    case SDLK_PAUSE:
        return 0xF730;
    default:
        return 0;
    }
}

// Appends to `out` without clearing it, so the caller must empty it between events. Unhandled
// events leave both `out` and the state as they were.
void MapHostWindowEvent(const SDL_Event& event, bool keyboardShown, HostWindowInputState& state,
                        std::vector<HostInputEvent>& out) {
    switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const bool down = event.type == SDL_MOUSEBUTTONDOWN;
        // Comparing with the remembered state drops repeated presses and a release whose press was
        // never seen, so each ended touch follows a began one.
        if (event.button.button != SDL_BUTTON_LEFT || down == state.mbMouseDown)
            return;
        state.mbMouseDown = down;
        AddTouch(down ? eHostTouchBegan : eHostTouchEnded, float(event.button.x), float(event.button.y), out);
        return;
    }
    case SDL_MOUSEMOTION:
        // Movement without the button held makes nothing, as a finger has no hover.
        if (state.mbMouseDown)
            AddTouch(eHostTouchMoved, float(event.motion.x), float(event.motion.y), out);
        return;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return MapKey(event.key, keyboardShown, out);
    case SDL_TEXTINPUT:
        if (keyboardShown) {
            HostInputEvent typed = MakeEvent(HostInputEvent::eKeyboard, eHostKeyboardType);
            // The length is bounded by SDL's fixed text array, so text that fills it without a
            // terminator is not read past its end. One event may carry several bytes of UTF-8,
            // passed on as one string.
            typed.mText.assign(event.text.text, strnlen(event.text.text, sizeof(event.text.text)));
            out.push_back(typed);
        }
        return;
    case SDL_WINDOWEVENT:
        return MapWindowEvent(event.window, state, out);
    case SDL_QUIT:
        return AddApp(eHostAppTerminate, out);
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
        return MapPadDevice(event.cdevice, state, out);
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        return MapPadButton(event.cbutton, state, out);
    case SDL_CONTROLLERAXISMOTION:
        return MapPadAxis(event.caxis, state, out);
    default:
        return;
    }
}

// ---- The window ----

namespace {

// The index of SDL's software renderer, -1 when SDL has none.
int SoftwareRendererIndex() {
    // The position in SDL's driver list is what SDL_CreateRenderer takes as its index, so the
    // driver is looked up by name rather than by a fixed number.
    const int count = SDL_GetNumRenderDrivers();
    for (int i = 0; i < count; ++i) {
        SDL_RendererInfo info;
        if (SDL_GetRenderDriverInfo(i, &info) == 0 && info.name && std::strcmp(info.name, "software") == 0)
            return i;
    }
    return -1;
}

} // namespace

std::unique_ptr<HostWindow> HostWindow::Open(int32_t width, int32_t height, const char* title, String& error) {
    // The engine's OpenGL ES context is current on this thread (surfaceless EGL). SDL must not make
    // a GL context of its own current here: under an X server that is a GLX context, which the GL
    // dispatch refuses while the EGL one is current ("BadAccess ... X_GLXMakeCurrent", and Xlib
    // ends the process). So the window takes the read-back picture through SDL's software renderer
    // over the window's own surface, and that surface is kept off GL too (SDL otherwise probes a
    // GL context on Linux to decide).
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        error = String("SDL cannot start: ") + SDL_GetError();
        return nullptr;
    }
    // Made only after SDL_Init succeeds, because the destructor calls SDL_Quit. From here on, an
    // early return releases whatever was created.
    std::unique_ptr<HostWindow> window(new HostWindow());
    window->mpWindow = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, 0);
    const int software = SoftwareRendererIndex();
    if (window->mpWindow && software >= 0)
        window->mpRenderer = SDL_CreateRenderer(window->mpWindow, software, SDL_RENDERER_SOFTWARE);
    // One test covers three failures: no window, no software driver, or a renderer that could not
    // be created. Each leaves mpRenderer null.
    if (!window->mpRenderer) {
        error = String("no SDL window: ") + (software < 0 ? "SDL has no software renderer" : SDL_GetError());
        return nullptr; // the destructor closes what was made and SDL
    }
    // Mouse positions arrive in points whatever the window's pixel size.
    SDL_RenderSetLogicalSize(window->mpRenderer, width, height);
    return window;
}

// Also runs on a half-built object from a failed Open, hence the null checks. The order matters:
// destroying a renderer frees its textures, so the texture goes first, then the renderer, the
// window and finally SDL itself.
HostWindow::~HostWindow() {
    for (SDL_GameController* controller : mControllers)
        SDL_GameControllerClose(controller);
    if (mpTexture)
        SDL_DestroyTexture(mpTexture);
    if (mpRenderer)
        SDL_DestroyRenderer(mpRenderer);
    if (mpWindow)
        SDL_DestroyWindow(mpWindow);
    SDL_Quit();
}

void HostWindow::OnPresent(const HostFrame& frame) {
    // An empty frame leaves the previous picture on the window.
    if (!frame.mpTopRow || frame.mWidth <= 0 || frame.mHeight <= 0)
        return;
    // The texture is kept across frames and replaced only when the frame size changes. If creation
    // fails it stays null, so this frame is skipped and the next one tries again.
    if (!mpTexture || mTextureWidth != frame.mWidth || mTextureHeight != frame.mHeight) {
        if (mpTexture)
            SDL_DestroyTexture(mpTexture);
        mpTexture = SDL_CreateTexture(mpRenderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, frame.mWidth,
                                      frame.mHeight);
        mTextureWidth = mpTexture ? frame.mWidth : 0;
        mTextureHeight = mpTexture ? frame.mHeight : 0;
        if (!mpTexture)
            return;
    }
    // Bottom-up rows go up as they lie in memory and are turned over by the copy to the window.
    const bool bottomUp = frame.mRowStep < 0;
    // SDL_UpdateTexture reads forward from the address it is given, so a negative row step cannot
    // be passed on. For 480 rows with a step of -2560, the upload starts at row 479, the lowest in
    // memory, with a pitch of 2560; the picture is then upside down in the texture until the flip.
    const uint8_t* lowest = bottomUp ? frame.Row(frame.mHeight - 1) : frame.mpTopRow;
    SDL_UpdateTexture(mpTexture, nullptr, lowest, int(bottomUp ? -frame.mRowStep : frame.mRowStep));
    SDL_RenderClear(mpRenderer);
    const SDL_RendererFlip flip = bottomUp ? SDL_FLIP_VERTICAL : SDL_FLIP_NONE;
    // Null rectangles stretch the whole texture over the whole logical size set in Open, whatever
    // the frame's own size.
    SDL_RenderCopyEx(mpRenderer, mpTexture, nullptr, nullptr, 0.0, nullptr, flip);
    SDL_RenderPresent(mpRenderer);
}

// keyboardShown is fixed for the whole call: if a delivered event shows or hides the on-screen
// keyboard, events still pending are mapped by the old state.
void HostWindow::PumpEvents(HostInputTarget& target, bool keyboardShown) {
    SDL_Event event;
    std::vector<HostInputEvent> mapped;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_CONTROLLERDEVICEADDED) {
            // The mapping wants the instance id; a controller that cannot be opened is left out.
            SDL_GameController* controller = SDL_GameControllerOpen(event.cdevice.which);
            if (!controller)
                continue;
            // Kept open even when all pads are taken; the mapping then ignores its events.
            mControllers.push_back(controller);
            // In an "added" event SDL gives a device index, but button, axis and removal events
            // carry the instance id. Storing the index would leave PadOf unable to match them.
            event.cdevice.which = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
        } else if (event.type == SDL_CONTROLLERDEVICEREMOVED) {
            // Just the handle is closed here. The event still goes on to the mapping below, which
            // frees the pad slot and sends the disconnect.
            for (size_t i = 0; i < mControllers.size(); ++i) {
                if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(mControllers[i])) == event.cdevice.which) {
                    SDL_GameControllerClose(mControllers[i]);
                    mControllers.erase(mControllers.begin() + long(i));
                    break;
                }
            }
        }
        mapped.clear();
        MapHostWindowEvent(event, keyboardShown, mState, mapped);
        for (const HostInputEvent& input : mapped)
            mPlayer.Deliver(input, target);
    }
}

void FeedHostInputBeforeFrame(int32_t frame, HostInputScript* script, HostWindow* window) {
    // Set before anything is delivered, so that input from both sources is traced under this
    // frame.
    SetHostInputTraceFrame(frame);
    if (window)
        window->PumpEvents(GetHostDefaultInputTarget(), IsOnScreenKeyboardShown());
    if (script)
        script->ApplyBeforeFrame(frame);
}
