/*
 * Turns four property keys of an agent into a screen rectangle and a camera name, and fills a
 * private set of render lists with the scene's objects as that camera sees them. CreateForAgent
 * makes the viewport and SetAgent binds its setters to the keys, so later key changes land in the
 * fields that GetRegion and ResolveCamera read on each call. CollectRenderInstances fills and
 * sorts the lists, which ClearLists and EndFrame empty again. The scene is held weakly and tested
 * before use.
 */
#include "render/RenderObject_Viewport.h"

#include "core/FloatToInt.h"
#include "core/Symbol.h"
#include "engine/RenderDeviceInterface.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertyKeyBinding.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/ValueTypeReflection.h"
#include "render/GLRenderDevice.h"
#include "render/K3RenderInstanceLists.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

// A null scene is accepted: the viewport then sits on no list and collects nothing.
RenderObject_Viewport::RenderObject_Viewport(Scene* scene)
    : mpRenderInstanceLists(new K3RenderInstanceLists()), mScene(scene) {
    if (scene)
        scene->AddViewport(this);
}

RenderObject_Viewport::~RenderObject_Viewport() {
    if (Scene* scene = mScene.Get())
        scene->RemoveViewport(this);
    // The callbacks are registered under this pointer, so they must go before the object does, or
    // a later key change would call into freed memory.
    if (mpAgent) {
        if (PropertySet* set = mpAgent->GetProps())
            set->RemoveAllCallbacks(this);
    }
    mScene = nullptr;
    mpAgent = nullptr;
    delete mpRenderInstanceLists;
}

void RenderObject_Viewport::CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    if (!agent || !agent->GetNode() || !AgentDerivesFromTemplate(agent, moduleTemplate))
        return;
    Node* node = agent->GetNode();
    // One viewport per node: a repeated set-up for the same agent stops here, before a second
    // constructor could enter the scene's list.
    if (node->GetObjData<RenderObject_Viewport>(Symbol(), false))
        return;
    RenderObject_Viewport* viewport =
        node->AddObjData<RenderObject_Viewport>(new RenderObject_Viewport(agent->GetScene()), Symbol());
    if (viewport)
        viewport->SetAgent(agent);
}

void RenderObject_Viewport::SetAgent(Agent* agent) {
    // On a move to another agent the old set must let go, or its keys would keep changing this
    // viewport.
    if (mpAgent && mpAgent != agent) {
        if (PropertySet* set = mpAgent->GetProps())
            set->RemoveAllCallbacks(this);
    }
    mpAgent = agent;
    PropertySet* set = agent ? agent->GetProps() : nullptr;
    if (!set)
        return;
    // Binding the same agent again passes the test above, so its earlier callbacks are dropped
    // here to avoid registering them twice.
    set->RemoveAllCallbacks(this);
    BindKeyCallback(*set, Symbol("Viewport Origin"), this, &RenderObject_Viewport::SetOrigin);
    BindKeyCallback(*set, Symbol("Viewport Size"), this, &RenderObject_Viewport::SetSize);
    BindKeyCallback(*set, Symbol("Viewport Camera"), this, &RenderObject_Viewport::SetCameraName);
    BindKeyCallback(*set, Symbol("Viewport Relative"), this, &RenderObject_Viewport::SetRelative);
    // Binding covers only later changes; without this call the fields would keep their defaults
    // until a key was next written.
    set->CallAllCallbacks(this);
}

Scene* RenderObject_Viewport::GetScene() const { return mScene.Get(); }

ViewportRegion RenderObject_Viewport::GetRegion() const {
    ViewportRegion region;
    // Absolute pixels ignore both the letterbox offset and bottom-up: a width of 100.9 gives 100.
    if (!mbViewportRelative) {
        region.mX = SaturatingTruncToInt32(mViewportOrigin.x);
        region.mY = SaturatingTruncToInt32(mViewportOrigin.y);
        region.mWidth = SaturatingTruncToInt32(mViewportSize.x);
        region.mHeight = SaturatingTruncToInt32(mViewportSize.y);
        return region;
    }
    RenderDeviceInterface& device = GetActiveRenderDevice();
    int32_t width = 0, height = 0, x = 0, y = 0, w = 0, h = 0;
    device.GetWindowSize(width, height);
    device.GetLetterboxViewport(width, height, x, y, w, h);
    // Bottom-up flips the rectangle, not just its origin, hence the size term: origin y 0.125 with
    // height 0.5 gives a top of 0.375.
    const float top = mbBottomUp ? 1.0f - mViewportOrigin.y - mViewportSize.y : mViewportOrigin.y;
    // The letterbox offset is added after truncation, and to the position only. With a letterbox
    // at y 60 and 720 high, a top of 0.125 gives 90 + 60 = 150, and 0.375 gives 270 + 60 = 330.
    region.mX = SaturatingTruncToInt32(mViewportOrigin.x * float(w)) + x;
    region.mY = SaturatingTruncToInt32(top * float(h)) + y;
    region.mWidth = SaturatingTruncToInt32(mViewportSize.x * float(w));
    region.mHeight = SaturatingTruncToInt32(mViewportSize.y * float(h));
    return region;
}

// The name is looked up afresh each time, so no camera is carried over from an earlier lookup; a
// missing link at any step gives null.
Camera* RenderObject_Viewport::ResolveCamera() const {
    Scene* scene = mScene.Get();
    if (!scene || mCamera.empty())
        return nullptr;
    Scene::AgentInfo* info = scene->FindAgent(Symbol(mCamera.c_str()));
    Agent* agent = info ? info->mpAgent.Get() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<Camera>(Symbol(), false) : nullptr;
}

void RenderObject_Viewport::CollectRenderInstances(int32_t lists) {
    // Stored before the early return, so a failed lookup also replaces the previous camera with
    // null.
    mpLastCamera = ResolveCamera();
    Scene* scene = mScene.Get();
    if (!mpLastCamera || !scene)
        return;
    RenderObjectInterface::RenderContext context;
    context.mpLists = mpRenderInstanceLists;
    context.mPass = lists;
    context.mpCamera = mpLastCamera;
    context.mbFlag = true;
    LinkedList<RenderObjectInterface, 0>& objects = scene->GetRenderObjects();
    for (RenderObjectInterface* object = objects.GetFirst(); object;) {
        // The successor is read before Render, so the walk survives an object that unlinks itself
        // while rendering.
        RenderObjectInterface* next = objects.GetNext(object);
        // An object without an agent cannot be hidden this way and is rendered.
        if (!object->mpAgent || !object->mpAgent->IsHidden())
            object->Render(context);
        object = next;
    }
    mpRenderInstanceLists->Sort(uint32_t(lists));
}

void RenderObject_Viewport::ClearLists() { mpRenderInstanceLists->Clear(); }

void RenderObject_Viewport::EndFrame() {
    if (mpRenderInstanceLists)
        mpRenderInstanceLists->Reset();
}

// ---- Type description ------------------------------------------------------------------------------

namespace {

// Viewports are made only by their module set-up: the description creates none and copies nothing.
void DeleteViewport(void* object) { delete static_cast<RenderObject_Viewport*>(object); }
// Runs the destructor without freeing the memory, whereas DeleteViewport does both; either way the
// viewport leaves its scene's list.
void DestroyViewport(void* object) { static_cast<RenderObject_Viewport*>(object)->~RenderObject_Viewport(); }
void* NewNothing() { return nullptr; }
void ConstructNothing(void*) {}
void CopyNothing(void*, const void*) {}

// Entries are matched by position, so their order must follow the table's fields.
constexpr TypeFunctionTable kViewportFunctions = {&NewNothing,  &DeleteViewport,  &ConstructNothing,
                                                  &CopyNothing, &DestroyViewport, nullptr};

} // namespace

TypeDescription* TypeDescriptionGetter<RenderObject_Viewport>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<RenderObject_Viewport> builder(sDescription);
    builder.SetFunctions(&kViewportFunctions);
    // Static, so the member records outlive this call along with the description they are added
    // to.
    static MemberDescription sOrigin, sSize, sRelative, sCamera;
    QV_META_MEMBER(builder, sOrigin, RenderObject_Viewport, mViewportOrigin);
    QV_META_MEMBER(builder, sSize, RenderObject_Viewport, mViewportSize);
    QV_META_MEMBER(builder, sRelative, RenderObject_Viewport, mbViewportRelative);
    QV_META_MEMBER(builder, sCamera, RenderObject_Viewport, mCamera);
    return builder.Get();
}
