#pragma once
// The pick box of an agent (template "module_selectable.prop"): a box in the frame of the agent's
// root node, and whether the game may pick the agent. Object data of the root node under the empty
// name; it dies with the node.
//
// Every selectable sits on one global list. Invariant: every game-selectable entry comes before
// every entry that is not, so a selectable-only pick stops at the first entry that is not. New
// selectables enter at the front. Main thread only.
#include "core/BoundingBox.h"
#include "core/LinkedList.h"
#include "core/ListNode.h"
#include "core/Ptr.h"
#include "core/TypeDescriptionFwd.h"
#include "core/Vector3.h"
#include "core/WeakPointerID.h"
#include "meta/TypeName.h"
#include "meta/resource/Handle.h"

#include <cstddef>
#include <cstdint>

class Agent;
class PropertySet;
class Scene;

class Selectable : public WeakPointerID, public ListNode<Selectable, 0> {
public:
    using List = LinkedList<Selectable, 0>;

    // Unbound, game-selectable, zero box, pushed at the front of the list.
    Selectable();
    // A copy takes the settings only (box, game-selectable flag, selection order): it is on no list,
    // has no agent and no key callbacks, and is followed through a weak-pointer slot of its own.
    Selectable(const Selectable& other);
    Selectable& operator=(const Selectable&) = delete;
    // Removes its key callbacks from the agent's set and leaves the list.
    ~Selectable() override;

    // The module set-up: for an agent whose set is or derives from the template, a selectable bound
    // to it, hung on its root node under the empty name.
    static void CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate);

    // Binds the agent: registers "Extents Min", "Extents Max" and "Game Selectable" on its set, takes
    // their current values, then makes the box at least 0.001 deep on every axis. Later changes of
    // the extents are not clamped.
    void SetAgent(Agent* agent);
    // Moves the selectable to the front (true) or the back (false) of the list; same value: nothing.
    void SetGameSelectable(bool value);
    void SetExtentsMin(const Vector3& value) { mBoundingBox.mMin = value; }
    void SetExtentsMax(const Vector3& value) { mBoundingBox.mMax = value; }

    Agent* GetAgent() const { return mpAgent.Get(); }
    bool IsGameSelectable() const { return mbGameSelectable; }
    const BoundingBox& GetBoundingBox() const { return mBoundingBox; }

    // The pick through a window pixel: among the candidates (visible agents of visible scenes that
    // take input, passing the scene filter when one is given, seen through their view camera, which
    // is not their own) the hit in the scene of highest render priority wins, then the smallest
    // segment parameter, then the earlier entry. Null when nothing is hit. selectableOnly stops at
    // the first entry that is not game-selectable.
    static Selectable* FindAtPixel(int32_t x, int32_t y, bool selectableOnly, Scene* sceneFilter);
    // The same pick through a point in viewport fractions (0.5 at the centre, y downward), the
    // segment running from the camera to the point at camera depth 500.
    static Selectable* FindAtScreenPos(bool selectableOnly, Scene* sceneFilter, float screenX, float screenY);
    // Whether the selectable's box is hit through the pixel, with no visibility, scene or priority
    // test. False without a camera, and false when the camera is inside the box.
    static bool IsUnderPixel(Selectable* selectable, int32_t x, int32_t y);
    // The first selectable of the list bound to the agent; null when there is none.
    static Selectable* FindForAgent(const Agent* agent);

    static List& GetList();

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    BoundingBox mBoundingBox{};
    Ptr<Agent> mpAgent;
    int32_t mSelectionOrder = 0; // reflected only
    bool mbGameSelectable = true;

private:
    void ClampExtents();
};

QV_TYPE_NAME(Selectable, "Selectable");
QV_DECLARE_TYPE_DESCRIPTION(Selectable);
