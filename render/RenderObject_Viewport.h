#pragma once
// The viewport module (template "module_viewport.prop"): draws its agent's scene a second time,
// through the camera of a named agent of that scene, into a rectangle of the screen. It sits on its
// scene's viewport list from construction to destruction; its settings are the agent's keys
// "Viewport Origin", "Viewport Size", "Viewport Camera" and "Viewport Relative". Main thread only.
#include "core/String.h"
#include "core/TypeDescriptionFwd.h"
#include "core/Vector2.h"
#include "core/WeakPtr.h"
#include "meta/PropertySet.h"
#include "meta/TypeName.h"
#include "render/RenderDevice.h"
#include "meta/resource/Handle.h"
#include "scene/SceneRenderInterfaces.h"

#include <cstdint>

class Agent;
class Camera;
class Scene;

class RenderObject_Viewport : public ViewportInterface {
public:
    // Origin (0, 0), size (0, 0), relative, no camera name, not bottom-up, no agent; entered in the
    // scene's viewport list.
    explicit RenderObject_Viewport(Scene* scene);
    RenderObject_Viewport(const RenderObject_Viewport&) = delete;
    RenderObject_Viewport& operator=(const RenderObject_Viewport&) = delete;
    // Leaves the scene's viewport list and removes its key callbacks from the agent's set.
    ~RenderObject_Viewport() override;

    // The module set-up: for an agent whose set is or derives from the template and whose root node
    // holds no viewport yet, a viewport of the agent's scene, hung on the node and bound to the agent.
    static void CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate);

    // Stores the agent, binds the four keys on its set and applies their current values (a key of
    // the wrong type is skipped).
    void SetAgent(Agent* agent);

    // The pixel rectangle. Relative: fractions of the letterbox viewport of the back buffer, each
    // product truncated (saturating); the top measured from the bottom while bottom-up is set. Else
    // origin and size as pixels.
    ViewportRegion GetRegion() const;

    // The camera of the scene's record named by mCamera (record → agent → camera), or null.
    Camera* ResolveCamera() const;

    // The frame's collection (`lists`: bit i collects list i): with a resolved camera, every render
    // object of the scene whose agent is not hidden renders into this viewport's lists through that
    // camera, then those lists are sorted; otherwise nothing.
    void CollectRenderInstances(int32_t lists) override;
    // Empties the lists (the scene's clear after every frame).
    void ClearLists();
    void EndFrame() override;
    // Called before every pass of a scene drawn through the after-effect targets: from then on the
    // relative origin is measured from the bottom. Never cleared.
    void MarkDrawn() { mbBottomUp = true; }

    Scene* GetScene() const;
    Camera* GetLastCamera() const { return mpLastCamera; }

    // Key setters.
    void SetOrigin(Vector2 origin) { mViewportOrigin = origin; }
    void SetSize(Vector2 size) { mViewportSize = size; }
    void SetCameraName(String& name) { mCamera = name; }
    void SetRelative(bool relative) { mbViewportRelative = relative; }
    // Set by the renderer while it draws through its after-effect targets.
    void SetBottomUp(bool bottomUp) { mbBottomUp = bottomUp; }

    // The viewport's own four lists (owned).
    RenderInstanceLists* mpRenderInstanceLists = nullptr;
    Vector2 mViewportOrigin;
    Vector2 mViewportSize;
    bool mbViewportRelative = true;
    String mCamera;
    bool mbBottomUp = false;

private:
    WeakPtr<Scene> mScene;
    // The camera of the last collection (null when it resolved to none); diagnostics and tests.
    Camera* mpLastCamera = nullptr;
};

QV_TYPE_NAME(RenderObject_Viewport, "RenderObject_Viewport");
QV_DECLARE_TYPE_DESCRIPTION(RenderObject_Viewport);
