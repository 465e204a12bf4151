#pragma once
// The renderer's per-frame after-effect values, read by the screen-space parameter interface on
// every draw: the view camera and ambient-occlusion radius of the last scene with its after-effect
// switch on that the frame prepared, the id of the after-effect pass being run (0: none) and the
// mode value choosing the screen-space feature bit.
//
// No after-effect pass exists in this renderer: nothing is ever queued, so the effect id and the
// mode value keep their initial 0 and the screen-space interface always raises feature bit 14. The
// queues and the chain stay as the hooks a pass catalogue would fill. Static, main thread only.
#include "core/Vector2.h"

#include <cstdint>
#include <deque>

class Camera;
class Scene;
struct K3AfterEffect;

class AfterEffects {
public:
    AfterEffects() = delete;

    static constexpr int32_t kMaxChainLength = 10;
    // The pass id whose screen-space draws raise feature bit 25 instead of the mode's bit.
    static constexpr int32_t kSpecialEffectId = 30;

    // A scene about to be drawn with its after-effect switch on: its view camera and its
    // "FX Ambient Occlusion Radius" become current. Its requests would be queued here; no
    // after-effect exists, so none is. Null does nothing.
    static void PrepareScene(Scene* scene);
    // The frame's end: no camera, both queues and the chain emptied.
    static void EndFrame();

    // The camera's four depth-of-field values (far, near, far ramp, near ramp); without a camera the
    // outputs are left as they are.
    static void GetCameraDepthOfField(float& far, float& near, float& farRamp, float& nearRamp);
    // The camera's fields of view; without a camera the outputs are left as they are.
    static void GetCameraFieldOfView(float& vertical, float& horizontal);
    // The stored radius, in `radius` and as the answer.
    static float GetAmbientOcclusionRadius(float& radius);

    static Camera* GetCamera();
    static int32_t GetEffectId();
    static int32_t GetModeValue();
    // 1/width and 1/height of the slot target the last pass chose (TargetSlots::SetTexelSize).
    static Vector2 GetTexelSize();
    // The feature bits of the screen-space interface: bit 25 for effect id 30, else bit 14, 15 or 16
    // for mode 0, 1 or 2, none for any other mode.
    static uint32_t GetScreenSpaceFeatures();

    // Hooks for a pass catalogue (nothing calls them in this renderer); EndFrame empties both.
    static std::deque<K3AfterEffect*>& GetPostSceneQueue();
    static std::deque<K3AfterEffect*>& GetInSceneQueue();
    static int32_t GetChainLength(int32_t chain);

    // Back to the start-up state (tests).
    static void ResetForTests();
};
