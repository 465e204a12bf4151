#pragma once
#include <cstdint>

class GameWindow;

// A message mode of the game window: it hears the window's messages and its render hooks. Each
// operation is given the window it serves. Main thread only.
class CGameWinMessageMap {
public:
    virtual ~CGameWinMessageMap() = default;
    virtual void Enter(GameWindow& window) {}
    virtual void Leave(GameWindow& window) {}
    // Inside the frame's 2D scene, after the scenes.
    virtual void Draw(GameWindow& window) {}
    virtual void PreRender(GameWindow& window) {}
    // After each present.
    virtual void PostRender(GameWindow& window) {}
    // True when the kind is handled. The two words are wide enough for an object reference.
    virtual bool HandleMessage(GameWindow& window, int32_t kind, intptr_t a, intptr_t b) { return false; }
};

// Play: the input queue is on and the cursors are drawn; window messages become input events.
class GameWindow_PlayMode final : public CGameWinMessageMap {
public:
    // Enables the input queue and lets the cursors show.
    void Enter(GameWindow& window) override;
    // Disables the input queue and hides the cursors.
    void Leave(GameWindow& window) override;
    // Draws the visible cursors with their roll-over step (nothing while they are suppressed);
    // without a renderer only the roll-over step.
    void Draw(GameWindow& window) override;
    bool HandleMessage(GameWindow& window, int32_t kind, intptr_t a, intptr_t b) override;
};

// A system message over the game: input events are held back while it shows.
class GameWindow_SystemMessageMode final : public CGameWinMessageMap {
public:
    void Enter(GameWindow& window) override;
    void Leave(GameWindow& window) override;
};

// The mode holder: owns the play and system-message modes and forwards to the current one. The
// current mode is play for the holder's whole life.
class GameWindow_GameMode final : public CGameWinMessageMap {
public:
    enum : int32_t { kModeNone = 0, kModePlay = 1, kModeSystemMessage = 2, kModeCount = 3 };

    GameWindow_GameMode();
    ~GameWindow_GameMode() override;

    void Enter(GameWindow& window) override;
    void Leave(GameWindow& window) override;
    void Draw(GameWindow& window) override;
    // Not forwarded.
    void PreRender(GameWindow& window) override {}
    void PostRender(GameWindow& window) override;
    // False when the current slot is empty.
    bool HandleMessage(GameWindow& window, int32_t kind, intptr_t a, intptr_t b) override;

    int32_t GetCurrentModeIndex() const { return mCurrentMode; }

private:
    CGameWinMessageMap* Current() const { return mpModes[mCurrentMode]; }

    int32_t mCurrentMode = kModePlay;
    CGameWinMessageMap* mpModes[kModeCount] = {};
};
