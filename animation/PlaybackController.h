#pragma once
#include "core/Callbacks/CallbackList.h"
#include "core/LinkedList.h"
#include "core/ListNode.h"
#include "core/Symbol.h"

#include <cstdint>

class Scene;

// The clock of a playing animation, chore, sound or dialog. This is the part the script manager and
// the frame loop need so far: a time that advances to a length, the end-callback list called when
// playback reaches its end or stops, and the holders' count "mRefCount": a controller nobody holds
// is deleted by the per-frame update. Every controller is on one global list. Main thread only.
class PlaybackController : public ListNode<PlaybackController, 0> {
public:
    enum Flag : uint32_t {
        ePlaying = 0x1,
        eEnded = 0x2,
        eIgnoreTimeScale = 0x4, // advances by the real step
        eLooping = 0x40,
        eSceneTimeScaleChanged = 0x100000, // the time scale of its scene changed
        eActive = 0x1000000,               // active in its hierarchy: set while it plays
    };

    PlaybackController();
    // Its script object, if any, loses the object and goes to the script collector.
    ~PlaybackController();
    PlaybackController(const PlaybackController&) = delete;
    PlaybackController& operator=(const PlaybackController&) = delete;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    void Play();
    // Ends playback now: the end callbacks run.
    void Stop();
    // Ends playback for its holder's good (as Stop); the holder lets its reference go afterwards.
    void Kill() { Stop(); }
    // Clamped to [0, length]; wraps when looping.
    void SetTime(float time);
    float GetTime() const { return mTime; }
    void SetLength(float length);
    float GetLength() const { return mLength; }
    bool IsPlaying() const { return (mFlags & ePlaying) != 0; }
    bool IsActive() const { return (mFlags & eActive) != 0; }
    // The time its animations are evaluated at, and how much they count (0 to 1). Without a parent
    // hierarchy these are its own time and contribution.
    float GetDrivingTime() const { return mTime; }
    float GetEffectiveContribution() const { return mContribution; }
    void SetContribution(float contribution) { mContribution = contribution; }
    void SetPriority(int32_t priority) { mPriority = priority; }
    int32_t GetPriority() const { return mPriority; }
    void SetName(const Symbol& name) { mName = name; }
    const Symbol& GetName() const { return mName; }

    // The first of the controller's callback lists: called with the controller when it ends.
    CallbackList& GetEndCallbacks() { return mEndCallbacks; }

    // Advances every playing controller (by the real step when it ignores the time scale), runs the
    // end callbacks of those that reached their end, then deletes the unreferenced ones.
    static void UpdateAll(float frameStep, float realStep);
    // Shutdown: every controller ends (its end callbacks run), then the unreferenced ones go.
    static void EndAll();
    static void PurgeUnreferenced();
    static int32_t GetCount();
    static LinkedList<PlaybackController, 0>& GetList();

    // The scene of the controller's root controller; controllers are not tied to scenes yet, so none.
    Scene* GetScene() const { return nullptr; }

    int32_t mRefCount = 0;
    uint32_t mFlags = 0;

private:
    // Advances the time; true when playback reached its end.
    bool Advance(float step);
    void End();

    float mTime = 0.0f;
    float mLength = 0.0f;
    float mContribution = 1.0f;
    int32_t mPriority = 0;
    Symbol mName;
    CallbackList mEndCallbacks;
};
