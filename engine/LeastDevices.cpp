// The stand-ins the service groups hand out when no renderer or sound layer runs.
#include "engine/GameEngine.h"
#include "engine/GameWindow.h"
#include "engine/RenderDeviceInterface.h"
#include "engine/SoundSystemInterface.h"

namespace {

class LeastRenderDevice final : public RenderDeviceInterface {
public:
    // Reports success without touching the window handle argument, so start-up code that tests the
    // result carries on.
    bool Initialize(void*) override { return true; }
    // Both sizes come out as 0, so a caller must not divide by them unchecked.
    void GetWindowSize(int32_t& width, int32_t& height) override { width = height = 0; }
    bool DrawsFrames() override { return false; }
    Rect GetViewportRect() override {
        Rect rect;
        // Without a game window the rectangle stays as default-constructed.
        if (GameWindow* window = GameEngine::GetGameWindow())
            window->GetRect(rect);
        return rect;
    }
};

class LeastSoundSystem final : public SoundSystemInterface {
public:
    bool Initialize() override { return true; }
    void Update() override {}
};

} // namespace

// Built on the first call and shared by every caller, who must not delete it.
RenderDeviceInterface& GetLeastRenderDevice() {
    static LeastRenderDevice sDevice;
    return sDevice;
}

SoundSystemInterface& GetLeastSoundSystem() {
    static LeastSoundSystem sSound;
    return sSound;
}
