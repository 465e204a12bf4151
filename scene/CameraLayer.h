#pragma once
// One layer of a scene's camera selection: a named stack of cameras. The scene's layers form a list
// with the newest at the head and the base layer (named like the scene, owner 0) at the tail; a
// chore that plays on the scene agent adds a layer of its own while it runs. The scene's active
// camera is the camera of the first layer, from the head, that has one. Main thread only.
#include "core/String.h"
#include "core/WeakPtr.h"

#include <cstdint>
#include <vector>

class Camera;
class Scene;

class CameraLayer {
public:
    CameraLayer(Scene* scene, const String& name, int32_t owner);
    CameraLayer(const CameraLayer&) = delete;
    CameraLayer& operator=(const CameraLayer&) = delete;
    ~CameraLayer() { Clear(); }

    // The top of the stack that is still alive; entries of destroyed cameras are dropped from the
    // top on the way. Null when none is left.
    Camera* GetCamera();
    // Replaces the stack by the camera alone (an empty stack for null); nothing when the camera is
    // already the only entry. Tells the scene of the change.
    void SetCamera(Camera* camera);
    // Puts the camera on top and tells the scene; nothing for null or the current camera.
    void PushCamera(Camera* camera);
    // Removes every entry of the camera (null: of the first dead entry's camera); tells the scene
    // when it was the scene's active camera.
    void PopCamera(Camera* camera);
    // The camera of the scene's agent of that name: its Camera module, or none when the agent has
    // none or the scene has no record of that name; nothing when the record has no agent.
    void SetCameraFromAgent(const String& agentName);
    // Empties the stack and forgets the scene.
    void Clear();

    Scene* GetScene() const { return mpScene; }
    const String& GetName() const { return mName; }
    int32_t GetOwner() const { return mOwner; }
    int32_t GetStackSize() const { return int32_t(mCameras.size()); }

    CameraLayer* mpPrev = nullptr; // toward the head (newer layers)
    CameraLayer* mpNext = nullptr; // toward the base layer

private:
    void NotifyScene();

    Scene* mpScene;
    String mName;
    int32_t mOwner;
    std::vector<WeakPtr<Camera>> mCameras; // push order: the top is the last
};
