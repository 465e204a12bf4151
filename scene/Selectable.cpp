/*
 * Picks agents by casting a segment from a scene's camera against each agent's box. Both picks
 * make one walk over a global list shared by all listed selectables; they differ only in the two
 * small functions they pass in, one making a ray per camera and one testing a box. Each segment is
 * moved into the agent's own frame, so the box test stays axis-aligned however the agent is
 * turned. The walk relies on the list keeping game-selectable entries first, which construction
 * and flag changes maintain. Settings arrive through callbacks on the agent's property set,
 * registered when the agent is bound and removed on destruction.
 */
#include "scene/Selectable.h"

#include "core/FixedSizePool.h"
#include "core/PoolTable.h"
#include "core/Symbol.h"
#include "core/Transform.h"
#include "core/Vector2.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertyKeyBinding.h"
#include "meta/PropertySet.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/ValueTypeReflection.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

namespace {

// A pick segment runs this far along the ray from the camera; the screen-point pick ends at this
// camera-space depth.
constexpr float kRayLength = 10000.0f;
constexpr float kScreenPosDepth = 500.0f;
constexpr float kMinExtent = 0.001f;

// Built on the first call, so a selectable constructed during static initialisation still finds a
// list to join.
Selectable::List& SelectableList() {
    static Selectable::List sList;
    return sList;
}

// A world point or direction in the frame of a world transform (translation removed for points).
Vector3 IntoFrame(const Vector3& world, const Transform& frame) {
    // Undoes the frame's rotate-then-translate in reverse order: the translation goes first, then
    // the conjugate turns the rotation back. With a frame at (10, 0, 0) and no rotation, world
    // (12, 0, 0) becomes (2, 0, 0). Lengths are kept, so a segment parameter found in the frame
    // also holds along the world segment.
    return Vector3::Rotate(world - frame.mTrans, Conjugate(frame.mRot));
}
Vector3 DirectionIntoFrame(const Vector3& world, const Transform& frame) {
    // Subtracting the translation here would bend the ray by the agent's position.
    return Vector3::Rotate(world, Conjugate(frame.mRot));
}

// The camera's world position: its agent's root node. False for a camera without an agent.
bool CameraPosition(Camera* camera, Vector3& out) {
    Agent* agent = camera->GetAgent();
    if (!agent || !agent->GetNode())
        return false;
    out = agent->GetWorldPosition();
    return true;
}

// Where the segment enters the box: t = 0 when p0 is inside, t = 1 when only p1 is, else the first
// face crossing among the faces the end points' outcodes tell apart.
bool HitBox(const BoundingBox& box, const Vector3& p0, const Vector3& p1, float& t) {
    Vector3 point;
    return box.SegmentEntry(p0, p1, t, point);
}

// The ray of one camera through the pick point, kept while consecutive candidates share a camera
// (a scene's agents all see through its view camera).
struct PickRay {
    Camera* mpCamera = nullptr;
    Vector3 mOrigin;
    Vector3 mTarget; // a direction for pixel picks, a world point for screen-point picks
    bool mbValid = false;
};

// The candidate tests shared by both picks; the priority test comes last, as the cheapest reject
// after the scene is known.
bool IsCandidate(Selectable* selectable, Scene* filter, int32_t bestPriority, Camera*& camera) {
    Agent* agent = selectable->GetAgent();
    if (!agent || agent->IsHidden() || !agent->GetNode())
        return false;
    Scene* scene = agent->GetScene();
    if (!scene || scene->IsHidden() || (filter && filter != scene))
        return false;
    // Set as a side effect for the caller, which may use it only when the result is true; it is
    // then not null.
    camera = agent->GetCamera();
    if (!camera || camera->GetAgent() == agent || !scene->IsInputEnabled())
        return false;
    // Equal priority passes, because the segment parameter still has to decide between hits of the
    // same rank.
    return scene->GetRenderPriority() >= bestPriority;
}

// The walk behind both picks. makeRay fills the target once per run of candidates with the same
// camera; segmentEnd turns that target into a segment in the agent's frame and reports whether and
// where it enters the box.
template <class MakeRay, class MakeSegmentEnd>
Selectable* Pick(bool selectableOnly, Scene* filter, MakeRay makeRay, MakeSegmentEnd segmentEnd) {
    Selectable* best = nullptr;
    // Also a floor: a scene with a render priority below -10000 never yields a candidate.
    int32_t bestPriority = -10000;
    float bestT = 10000000.0f;
    PickRay ray;
    Selectable::List& list = SelectableList();
    for (Selectable* selectable = list.GetFirst(); selectable; selectable = list.GetNext(selectable)) {
        // Stopping rather than skipping is right only because no game-selectable entry can follow
        // one that is not.
        if (selectableOnly && !selectable->IsGameSelectable())
            break;
        Camera* camera = nullptr;
        if (!IsCandidate(selectable, filter, bestPriority, camera))
            continue;
        // The camera is remembered even when no ray could be made, so the next candidates with
        // that camera are dropped without another attempt. The null start value never matches a
        // candidate's camera, which forces the first ray.
        if (camera != ray.mpCamera) {
            ray.mpCamera = camera;
            ray.mbValid = CameraPosition(camera, ray.mOrigin) && makeRay(camera, ray.mTarget);
        }
        if (!ray.mbValid)
            continue;
        Agent* agent = selectable->GetAgent();
        const Transform& frame = agent->GetWorldTransform();
        const Vector3 p0 = IntoFrame(ray.mOrigin, frame);
        float t = 0.0f;
        if (!segmentEnd(selectable->mBoundingBox, p0, ray.mTarget, frame, t))
            continue;
        const int32_t priority = agent->GetScene()->GetRenderPriority();
        // IsCandidate has already turned away lower priorities, so the second test only settles
        // ties. After a hit at priority 5 with t 0.2, one at priority 7 with t 0.9 replaces it; a
        // later one at priority 7 needs t below 0.9, and an equal t leaves the earlier entry in
        // place.
        if (priority > bestPriority || t < bestT) {
            best = selectable;
            bestPriority = priority;
            bestT = t;
        }
    }
    return best;
}

} // namespace

// The flag starts true, so the front is the place that keeps the list order valid.
Selectable::Selectable() { SelectableList().PushFront(this); }

Selectable::Selectable(const Selectable& other)
    : WeakPointerID(other), ListNode<Selectable, 0>(other), mBoundingBox(other.mBoundingBox),
      mSelectionOrder(other.mSelectionOrder), mbGameSelectable(other.mbGameSelectable) {}

Selectable::~Selectable() {
    // The callbacks were registered with this object's address, so they must go before the object
    // does.
    if (Agent* agent = mpAgent.Get()) {
        if (PropertySet* set = agent->GetProps())
            set->RemoveAllCallbacks(this);
    }
    SelectableList().Remove(this);
    mpAgent = nullptr;
}

// Being noexcept, a null result makes the new expression yield null without running the
// constructor, which is why CreateForAgent tests the pointer.
void* Selectable::operator new(size_t size) noexcept {
    static_assert(sizeof(Selectable) == kPoolElementSizeSelectable, "pool element size");
    return PoolTable::Get(ePoolSelectable).Alloc(size, "Selectable");
}

void Selectable::operator delete(void* block) noexcept {
    // Once the pool table is gone there is no pool to give the block back to, so late deletions
    // leave it alone.
    if (block && PoolTable::IsAlive())
        PoolTable::Get(ePoolSelectable).Free(block);
}

Selectable::List& Selectable::GetList() { return SelectableList(); }

void Selectable::CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    if (!agent || !agent->GetNode() || !AgentDerivesFromTemplate(agent, moduleTemplate))
        return;
    Selectable* selectable = new Selectable();
    if (!selectable)
        return;
    selectable->SetAgent(agent);
    agent->GetNode()->AddObjData<Selectable>(selectable, Symbol());
}

void Selectable::SetAgent(Agent* agent) {
    mpAgent = agent;
    PropertySet* set = agent ? agent->GetProps() : nullptr;
    if (set) {
        BindKeyCallback(*set, Symbol("Extents Min"), this, &Selectable::SetExtentsMin);
        BindKeyCallback(*set, Symbol("Extents Max"), this, &Selectable::SetExtentsMax);
        BindKeyCallback(*set, Symbol("Game Selectable"), this, &Selectable::SetGameSelectable);
        // Runs the setters just bound with the values now in the set. This may already move the
        // entry within the list, through SetGameSelectable.
        set->CallAllCallbacks(this);
    }
    // Has to follow the callbacks, which would otherwise overwrite the clamped box. It also runs
    // without an agent or set, turning the zero box into one with its maximum at 0.001 on each
    // axis.
    ClampExtents();
}

// Only the maximum moves; the minimum is kept. With a minimum of 2, a maximum of 2 or of -1
// becomes 2.001, while a maximum of 3 stays.
void Selectable::ClampExtents() {
    float* const low[3] = {&mBoundingBox.mMin.x, &mBoundingBox.mMin.y, &mBoundingBox.mMin.z};
    float* const high[3] = {&mBoundingBox.mMax.x, &mBoundingBox.mMax.y, &mBoundingBox.mMax.z};
    for (int axis = 0; axis < 3; ++axis) {
        const float least = *low[axis] + kMinExtent;
        if (*high[axis] - least < 0.0f)
            *high[axis] = least;
    }
}

void Selectable::SetGameSelectable(bool value) {
    // Returning early keeps the entry's place, so a callback that repeats the current value does
    // not reorder the list and change which of two equal hits wins.
    if (value == mbGameSelectable)
        return;
    // A copy (on no list) only stores the flag.
    const bool listed = SelectableList().Remove(this);
    mbGameSelectable = value;
    if (!listed)
        return;
    if (value)
        SelectableList().PushFront(this);
    else
        SelectableList().PushBack(this);
}

Selectable* Selectable::FindForAgent(const Agent* agent) {
    if (!agent)
        return nullptr;
    for (Selectable* selectable = SelectableList().GetFirst(); selectable; selectable = List::GetNext(selectable)) {
        if (selectable->GetAgent() == agent)
            return selectable;
    }
    return nullptr;
}

Selectable* Selectable::FindAtPixel(int32_t x, int32_t y, bool selectableOnly, Scene* sceneFilter) {
    auto makeRay = [x, y](Camera* camera, Vector3& direction) {
        direction = camera->GetScreenRayDirection(x, y);
        return true;
    };
    auto segment = [](const BoundingBox& box, const Vector3& p0, const Vector3& direction, const Transform& frame,
                      float& t) {
        // With the camera inside the box the direction does not matter, so the far end need not be
        // computed.
        if (box.Outcode(p0) == 0) {
            t = 0.0f;
            return true;
        }
        const Vector3 p1 = p0 + DirectionIntoFrame(direction, frame) * kRayLength;
        return HitBox(box, p0, p1, t);
    };
    return Pick(selectableOnly, sceneFilter, makeRay, segment);
}

Selectable* Selectable::FindAtScreenPos(bool selectableOnly, Scene* sceneFilter, float screenX, float screenY) {
    auto makeRay = [screenX, screenY](Camera* camera, Vector3& end) {
        end = camera->ScreenToWorld(Vector2{screenX, screenY}, kScreenPosDepth);
        return true;
    };
    auto segment = [](const BoundingBox& box, const Vector3& p0, const Vector3& end, const Transform& frame, float& t) {
        // The target is a world point here, so it takes the full point transform, unlike the
        // direction of the pixel pick. A box lying wholly beyond that point is not hit.
        return HitBox(box, p0, IntoFrame(end, frame), t);
    };
    return Pick(selectableOnly, sceneFilter, makeRay, segment);
}

bool Selectable::IsUnderPixel(Selectable* selectable, int32_t x, int32_t y) {
    Agent* agent = selectable ? selectable->GetAgent() : nullptr;
    Camera* camera = agent && agent->GetNode() ? agent->GetCamera() : nullptr;
    Vector3 origin;
    if (!camera || !CameraPosition(camera, origin))
        return false;
    const BoundingBox& box = selectable->mBoundingBox;
    const Transform& frame = agent->GetWorldTransform();
    const Vector3 p0 = IntoFrame(origin, frame);
    const uint32_t c0 = box.Outcode(p0);
    if (c0 == 0)
        return false; // a camera inside the box does not pick it here
    const Vector3 p1 = p0 + DirectionIntoFrame(camera->GetScreenRayDirection(x, y), frame) * kRayLength;
    const uint32_t c1 = box.Outcode(p1);
    if (c1 == 0)
        return true;
    // Both ends lie outside the same face, so the segment cannot reach the box. Codes 5 and 4
    // share 4 and miss; codes 1 and 4 share nothing and go on to the crossing test with 5, the
    // faces that separate the two ends.
    if (c0 & c1)
        return false;
    return box.SegmentCrossesFaces(p0, p1, c0 ^ c1);
}

TypeDescription* TypeDescriptionGetter<Selectable>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Selectable> builder(sDescription);
    static MemberDescription sGameSelectable, sSelectionOrder, sBoundingBox;
    // The three members described are the settings a copy takes; the agent binding is left out.
    QV_META_MEMBER(builder, sGameSelectable, Selectable, mbGameSelectable);
    QV_META_MEMBER(builder, sSelectionOrder, Selectable, mSelectionOrder);
    QV_META_MEMBER(builder, sBoundingBox, Selectable, mBoundingBox);
    return builder.Get();
}
