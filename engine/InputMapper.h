#pragma once
// Input mappers: resources (extension "imap") that map an input code and event kind to a script
// function, and the queue that delivers input events to the mappers scripts have activated.
//
// A mapper is inactive (in no list), pending (activated since the last dispatch, on the pending list)
// or active (on the active list, receiving events in list order). Activation moves it to the end of
// the pending list; a dispatch with the queue enabled moves the pending mappers to the end of the
// active list; deactivation takes it out of either. While active, its resource record holds one
// more lock, so the cache never unloads it.
//
// Producers (the game window, the gamepad poll, the platform input mapper, scripts, the dispatcher's
// roll-over tracking) queue events between and inside frames; the frame loop dispatches once per
// frame. Main thread only.
#include "core/Callbacks/CallbackList.h"
#include "core/DArray.h"
#include "core/DCArray.h"
#include "core/LinkedList.h"
#include "core/ListNode.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/TypeDescriptionFwd.h"
#include "core/WeakPtr.h"
#include "meta/TypeName.h"
#include "meta/resource/HandleLock.h"

#include <cstdint>

class Agent;
class HandleObjectInfo;
class MemberDescription;

class InputMapper : public ListNode<InputMapper, 0> {
public:
    using List = LinkedList<InputMapper, 0>;

    // When input code mInputCode arrives with kind mEvent, call mScriptFunction (which may hold the
    // placeholder "<AGENT>", replaced by the event agent's name).
    struct EventMapping {
        EventMapping() = default;
        // A copy resolves its own function reference on first use and has no callbacks.
        EventMapping(const EventMapping& other);
        EventMapping& operator=(const EventMapping& other);
        // A moved mapping keeps its reference and callbacks (the array grew, or an earlier one went).
        EventMapping(EventMapping&& other) noexcept;
        EventMapping& operator=(EventMapping&& other) noexcept;
        // Releases the cached reference and clears the callbacks.
        ~EventMapping();

        // Releases the cached function reference (when there is one) and forgets its name.
        void ReleaseFunction();

        int32_t mInputCode = 0;
        int32_t mEvent = 0;
        String mScriptFunction;
        // Not saved: the script reference of the global function, resolved on first use (0: none),
        // and the name it was resolved for.
        int32_t mFunctionRef = 0;
        String mResolvedName;
        // Not saved: engine callbacks called with the raw event after the script call (owned).
        CallbackList* mpCallbacks = nullptr;
        // -1: the event's controller index is used; any other value replaces it.
        int32_t mControllerIndexOverride = -1;
    };

    // One queued input event.
    struct RawEvent {
        int32_t mKey = 0;
        int32_t mType = 0;
        // Normalised window position for pointer events, the stick axes for stick events, else 0.
        float mX = 0.0f;
        float mY = 0.0f;
        // -1 for pointer and keyboard input, 0 for the first game controller.
        int32_t mController = -1;
        // When not empty, only these mappers receive the event (compared by address only).
        DArray<InputMapper*> mIMAPFilter;
        // The agent the event concerns; reads as none once the agent is gone.
        WeakPtr<Agent> mpAgent;
    };

    InputMapper() = default;
    // A copy holds the name and mappings only: inactive, no handlers, no record.
    InputMapper(const InputMapper& other);
    InputMapper& operator=(const InputMapper&) = delete;
    // Deactivates first.
    ~InputMapper();

    bool IsActive() const { return mbActive; }
    const String& GetName() const { return mName; }

    // ---- The queue and its dispatch (InputMapper_Dispatch.cpp) ----

    // Appends an event unless the queue is disabled (then it is dropped silently); the platform hears
    // of each appended one.
    static void QueueEvent(int32_t code, int32_t kind, Agent* agent, int32_t controller, InputMapper* filter, float x,
                           float y);
    static void SetEventQueueEnabled(bool enabled);
    static bool IsEventQueueEnabled();
    static int32_t GetQueuedEventCount();
    // The events waiting for the next dispatch, in queue order.
    static const DCArray<RawEvent>& GetQueuedEvents();
    // The queued event at index, in queue order; null outside the queue (tests and diagnostics).
    static const RawEvent* GetQueuedEvent(int32_t index);
    // The frame's delivery: cursors from touches, then (queue enabled) pending mappers made active,
    // roll-over events for the agent under cursor 0, and every queued event, including those queued
    // during the pass, to every active mapper in list order. The queue is empty afterwards.
    static void DispatchEvents();
    // The agent under cursor 0 at the last dispatch (null when none or gone).
    static Agent* GetRolloverAgent();
    // Forgets the agent under cursor 0 without an end event: the next dispatch begins it anew.
    static void ResetRolloverAgent();

    // ---- Activation and handlers (InputMapper.cpp) ----

    // On: cached functions released, one more lock on the record, appended to the pending list (out
    // of the active list). Off: cached functions and handler references released, the lock given
    // back, out of both lists. Nothing when the flag already has that value.
    static void SetActive(InputMapper* mapper, bool active);
    // A script reference to a handler table: while a mapper has handlers it calls the method named by
    // each mapping on every handler (ascending reference order) instead of the global function. The
    // first handler activates the mapper; removing the last deactivates it. A removed reference is
    // released.
    static void AddHandler(InputMapper* mapper, int32_t reference);
    static void RemoveHandler(InputMapper* mapper, int32_t reference);
    const Set<int32_t>& GetHandlers() const { return mHandlers; }

    // The active and pending lists (delivery and activation order).
    static List& GetActiveList();
    static List& GetPendingList();
    // Every active, then every pending, mapper: handlers emptied and deactivated; the queue and the
    // roll-over agent are dropped (engine shutdown).
    static void ShutdownAll();
    // Every active, then every pending, mapper releases its handler references and empties its set;
    // activity and lists stay (script shutdown).
    static void ReleaseAllHandlerRefs();

    // ---- Editing mappings (InputMapper.cpp) ----
    // Indices count mMappedEvents from 0. An index outside the list makes the setters do nothing.

    static bool AddEvent(InputMapper* mapper, int32_t code, int32_t kind, const String& function,
                         int32_t controllerOverride);
    // Removes the mapping at index (its reference released); an index at or past the last removes the
    // last; a negative index or an empty list changes nothing.
    static void DeleteEvent(InputMapper* mapper, int32_t index);
    static void SetInput(InputMapper* mapper, int32_t index, int32_t code);
    static void SetEvent(InputMapper* mapper, int32_t index, int32_t kind);
    static void SetControllerOverride(InputMapper* mapper, int32_t index, int32_t value);
    // Stores the name cut at its last "(" and releases the cached function.
    static void SetCallback(InputMapper* mapper, int32_t index, const String& function);
    static void ClearEvents(InputMapper* mapper);

    // ---- Meta operations of the description ----
    static int32_t MetaSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);
    static int32_t MetaSetObjectName(void* object, TypeDescription*, MemberDescription*, void* userData);
    static int32_t MetaSetHandleObjectInfo(void* object, TypeDescription*, MemberDescription*, void* userData);

    // Fields in order.
    Set<int32_t> mHandlers;
    String mName;
    bool mbActive = false;
    DCArray<EventMapping> mMappedEvents;
    HandleObjectInfo* mpHandleInfo = nullptr;

private:
    // While active: a handle with one lock on the record, so the cache neither unloads the mapper
    // nor frees its record.
    HandleLock<InputMapper> mhActiveLock;
    enum class Place : uint8_t { eNone, ePending, eActive };
    Place mPlace = Place::eNone;

    // The delivery of one event to one mapper (InputMapper_Dispatch.cpp).
    static void HandleEvent(InputMapper* mapper, const RawEvent& event);
    void ReleaseHandlers();
    void ReleaseFunctions();
    EventMapping* MappingAt(int32_t index);
    // Mapping and queue arrays grow by 10 while they hold at most 10, then double.
    template <class T>
    static void MakeRoomForOne(DCArray<T>& array) {
        if (array.GetSize() == array.GetCapacity())
            array.Grow(array.GetSize() <= 10 ? 10 : array.GetSize());
    }
    static void MakePendingActive();
    // A roll-over begin for the agent under cursor 0, to that mapper alone (a newly active mapper).
    static void QueueRolloverBegin(InputMapper* mapper);
    static void DropQueuedEvents();
};

QV_TYPE_NAME(InputMapper, "InputMapper");
QV_TYPE_NAME(InputMapper::EventMapping, "InputMapper::EventMapping");
QV_TYPE_NAME(InputMapper::RawEvent, "InputMapper::RawEvent");
// "InputMapper" (extension "imap"; "mName", "mMappedEvents"; eMetaOpSetHandleObjectInfo, eMetaOpReserved16,
// eMetaOpSerialize, eMetaOpSetObjectName), its mapping
// ("mInputCode", "mEvent", "mScriptFunction", "mControllerIndexOverride") and the raw event ("mKey",
// "mType", "mX", "mY", "mController").
QV_DECLARE_TYPE_DESCRIPTION(InputMapper);
QV_DECLARE_TYPE_DESCRIPTION(InputMapper::EventMapping);
QV_DECLARE_TYPE_DESCRIPTION(InputMapper::RawEvent);
// The filter's elements: not serialised; two are equivalent when they name the same mapper.
QV_DECLARE_TYPE_DESCRIPTION(InputMapper*);
