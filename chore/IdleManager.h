#pragma once
// Idles: chores played in a loop, started by group and slot. A group (named by a Symbol; the dialog
// graph names it after its dialog instance) holds one instance per numbered slot; an instance holds
// the settled idle and the idles still fading in or out. Starting an idle cross-fades from the
// slot's idle, stopping fades the slot out; timings, curves and priorities come from the slot's
// defaults unless overridden. Once per frame the manager drops controllers that ended and discards
// the groups left with nothing active. Main thread only.
#include "chore/IdleSlotDefaults.h"
#include <map>
#include "core/Periodic.h"
#include "core/Ptr.h"
#include "core/StdUniquePtr.h"
#include "core/Symbol.h"
#include "meta/resource/Handle.h"

#include <cstdint>
#include <vector>

class Chore;
class PlaybackController;

class IdleInstance {
public:
    // Inactive, with every override unset and the next priority at the slot's base priority.
    explicit IdleInstance(int32_t slot);
    // Stops and kills the current, fading-out and fading-in idles; their callbacks go with it.
    ~IdleInstance();
    IdleInstance(const IdleInstance&) = delete;
    IdleInstance& operator=(const IdleInstance&) = delete;

    // Style 1 asks for the default style, a time of -1 (within 0.000001) for the default time, a
    // time of 0 for an immediate change. A chore that does not load turns the play into a stop.
    void PlayIdle(const Handle<Chore>& chore, int32_t style, float time);
    void StopIdle(int32_t style, float time);
    bool IsActive() const { return mpCurrent || !mFadingIn.empty() || !mFadingOut.empty(); }

    int32_t GetTransitionInStyle() const;
    int32_t GetTransitionStyle() const;
    int32_t GetTransitionOutStyle() const;
    float GetTransitionInTime() const;
    float GetTransitionTime() const;
    float GetTransitionOutTime() const;
    int32_t GetBasePriority() const;

    // The fade-done callbacks.
    void OnFadeInDone(PlaybackController* controller);
    void OnFadeOutDone(PlaybackController* controller);

    // Lets go of controllers that ended without this instance hearing of it (their callbacks go).
    void DropEndedControllers();

    IdleSlotDefaults mOverrides;
    Ptr<PlaybackController> mpCurrent;
    std::vector<Ptr<PlaybackController>> mFadingIn; // oldest first
    std::vector<Ptr<PlaybackController>> mFadingOut;
    int32_t mNextPriority = 0;
    int32_t mSlot = 0;

private:
    PlaybackController* StartController(Chore* chore);
    void RemoveCallbacksFromFadingIn();
    void Release(Ptr<PlaybackController>& controller, bool stopAndKill);
};

class IdleGroup {
public:
    IdleGroup() = default;
    // Destroys the instances in slot order.
    ~IdleGroup();
    IdleGroup(const IdleGroup&) = delete;
    IdleGroup& operator=(const IdleGroup&) = delete;

    IdleInstance* GetInstance(int32_t slot);
    // Null when the slot holds an instance already.
    IdleInstance* CreateInstance(int32_t slot);
    IdleInstance* FindInstance(int32_t slot) const;
    bool RemoveInstance(int32_t slot);
    void StopAll(int32_t style, float time);
    int32_t CountActive() const;
    void DropEndedControllers();
    // Both in one walk of the slots (a slot's drop touches only its own controllers); the count.
    int32_t DropEndedControllersAndCountActive();

    std::map<int32_t, std::unique_ptr<IdleInstance>> mInstances;
};

class IdleManager : public Periodic {
public:
    // The process-wide manager.
    static IdleManager& Get();

    IdleManager() = default;
    ~IdleManager() override;

    IdleGroup* FindGroup(const Symbol& key) const;
    // Null when the key holds a group already.
    IdleGroup* CreateGroup(const Symbol& key);
    IdleGroup* GetGroup(const Symbol& key, bool create);
    bool RemoveGroup(const Symbol& key);
    // Every group goes (engine shutdown and reset): no idle controller outlives them.
    void RemoveAllGroups();
    int32_t GetGroupCount() const { return int32_t(mGroups.size()); }

    // Drops ended controllers, then removes the groups with no active instance.
    void Update() override;

    std::map<Symbol, std::unique_ptr<IdleGroup>> mGroups;
};
