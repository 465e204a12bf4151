#pragma once
// qvgame --window: an SDL2 window showing the main view's presents (copied through SDL's software
// renderer: SDL makes no GL context of its own beside the engine's), whose mouse, keyboard, game
// controllers and window events become the same input events as a script's (HostInputEvent),
// delivered through a HostInputTarget.
//
// The mapping is a pure function of the SDL event and a small state (MapHostWindowEvent), so it is
// tested on hand-built events; only HostWindow itself starts SDL. Main thread only.
#include "core/StdUniquePtr.h"
#include "platform/host/HostFrameSink.h"
#include "platform/host/HostInputTarget.h"

class HostInputScript;

#include <cstdint>
#include <vector>

union SDL_Event;
struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct _SDL_GameController;

// What the mapping keeps between events. Pads: slot p-1 holds the SDL instance id of pad p (-1:
// free); the direction pad's four buttons per pad make its two axes.
struct HostWindowInputState {
    bool mbMouseDown = false;
    bool mbActive = true; // as the life-cycle events last told the game
    bool mbBackground = false;
    int32_t mPadInstance[kHostMaxPads] = {-1, -1, -1, -1};
    bool mDpad[kHostMaxPads][4] = {}; // left, right, up, down held
};

// Appends the events one SDL event makes:
// - the left mouse button is a finger (touch 0, in window coordinates, which are points);
// - keys while the on-screen keyboard is hidden: "key" events with the key's character (printable,
//   control, 16-18 for shift, ctrl and alt, 0xF700 and up for the special keys), repeats dropped;
//   while it shows: text input types, Backspace and Return edit, Escape hides, other keys nothing;
// - focus lost: resign; minimised: background; restored: foreground; focus gained: active; close
//   and quit: terminate. The system's order is kept: resign comes before background and foreground
//   before active, whatever order SDL reports them in, and repeats are dropped;
// - game controllers: added takes the first free pad (1-4; none free: ignored) and connects it with
//   both profiles; for SDL_CONTROLLERDEVICEADDED, `which` must already hold the controller's
//   instance id (HostWindow opens it and puts the id there). Buttons A B X Y and the shoulders are
//   0 or 1, the direction pad gives dx and dy of -1, 0 or 1 (up positive), Start is pause; sticks
//   are axis / 32767 with y inverted, triggers axis / 32767; values clamped to -1..1. Removed
//   disconnects and frees the pad.
void MapHostWindowEvent(const SDL_Event& event, bool keyboardShown, HostWindowInputState& state,
                        std::vector<HostInputEvent>& out);

// The character a key sends as a hardware key (SDL key code in, 0 for keys that send nothing).
int32_t MapHostKeyCharacter(int32_t sdlKeycode);

class HostWindow final : public HostFrameSink {
public:
    // Starts SDL's video and game-controller parts and opens a window of width x height points,
    // titled `title`. Null with the reason when SDL or the window fails.
    static std::unique_ptr<HostWindow> Open(int32_t width, int32_t height, const char* title, String& error);
    ~HostWindow() override;
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // Shows the picture, scaled to the window.
    void OnPresent(const HostFrame& frame) override;
    // Reads every pending SDL event and delivers what it maps to.
    void PumpEvents(HostInputTarget& target, bool keyboardShown);

private:
    HostWindow() = default;

    SDL_Window* mpWindow = nullptr;
    SDL_Renderer* mpRenderer = nullptr;
    SDL_Texture* mpTexture = nullptr;
    int32_t mTextureWidth = 0;
    int32_t mTextureHeight = 0;
    HostWindowInputState mState;
    HostInputPlayer mPlayer{HostInputPlayer::kWindowIdentityBase};
    std::vector<_SDL_GameController*> mControllers;
};

// What the display link does before frame `frame` (from 0): the trace names that frame, the
// window's events are delivered (the keyboard's state as the touch bridge keeps it), then the
// script's events due by then. Either may be missing. Both go to the default target.
void FeedHostInputBeforeFrame(int32_t frame, HostInputScript* script, HostWindow* window);
