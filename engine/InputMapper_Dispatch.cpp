// The input event queue and its once-per-frame delivery to the active input mappers.
//
// Delivery works on copies: each event is copied out of the queue before it is delivered (scripts may
// queue more events, growing the queue), and each event goes to a snapshot of the active list whose
// entries hold a lock on their mapper's record until the event is done. A mapper that left the active
// list during the event (deactivated by a script) is skipped; the others each get the event once.
#include "engine/InputMapper.h"

#include "core/Callbacks/CallbackList.h"
#include "engine/GameEngine.h"
#include "engine/GameWindow.h"
#include "engine/InputCodes.h"
#include "engine/PlatformServices.h"
#include "meta/SceneServices.h"
#include "meta/resource/HandleLock.h"
#include "script/ScriptCalls.h"
#include "script/ScriptObject.h"

#include <vector>

namespace {

constexpr const char kAgentPlaceholder[] = "<AGENT>";

bool gQueueEnabled = false;
DCArray<InputMapper::RawEvent> gQueue;
WeakPtr<Agent> gRolloverAgent;

Agent* AgentOf(const WeakPtr<Agent>& weak) { return SceneServices::Get().GetWeakAgent(weak); }

bool IsOnActiveList(InputMapper* mapper) {
    const InputMapper::List& active = InputMapper::GetActiveList();
    for (InputMapper* each = active.GetFirst(); each; each = InputMapper::List::GetNext(each)) {
        if (each == mapper)
            return true;
    }
    return false;
}

bool PassesFilter(const InputMapper::RawEvent& event, InputMapper* mapper) {
    return event.mIMAPFilter.IsEmpty() || event.mIMAPFilter.IndexOf(mapper) >= 0;
}

// Cursor 0's device position and its normalised form.
void CursorZero(int32_t& x, int32_t& y, float& normalX, float& normalY) {
    SceneServices::Get().GetCursorDevicePos(0, x, y);
    GameWindow::ScreenPointToNormalized(x, y, normalX, normalY);
}

// The function name for this event: the first "<AGENT>" replaced by the agent's name and every space
// made an underscore, when there is an agent and a placeholder; else the name unchanged.
String FunctionNameFor(const String& pattern, Agent* agent) {
    String name = pattern;
    const size_t at = agent ? name.find(kAgentPlaceholder) : String::npos;
    if (at != String::npos) {
        name.replace(at, sizeof(kAgentPlaceholder) - 1, SceneServices::Get().GetAgentName(agent));
        name.SpacesToUnderscores();
    }
    return name;
}

ScriptInputEvent MakeScriptEvent(const InputMapper::EventMapping& mapping, const InputMapper::RawEvent& event,
                                 Agent* agent, Ptr<ScriptObject>& agentObject) {
    ScriptInputEvent out;
    out.mCode = mapping.mInputCode;
    out.mType = mapping.mEvent;
    out.mX = event.mX;
    out.mY = event.mY;
    out.mController = mapping.mControllerIndexOverride != -1 ? mapping.mControllerIndexOverride : event.mController;
    if (agent) {
        if (!agentObject) {
            if (TypeDescription* type = SceneServices::Get().GetAgentDescription())
                agentObject = ScriptObject::GetOrCreate(agent, type);
        }
        out.mpAgent = agentObject.Get();
        out.mAgentName = SceneServices::Get().GetAgentName(agent);
    }
    return out;
}

// The mapping's global function for this name: the cached reference, resolved again (the old one
// released) when a placeholder mapping's name changed with the agent. 0 when there is none.
int32_t ResolveFunction(InputMapper::EventMapping& mapping, const String& name, bool hasPlaceholder) {
    if (mapping.mFunctionRef != 0 && hasPlaceholder && mapping.mResolvedName != name)
        mapping.ReleaseFunction();
    if (mapping.mFunctionRef == 0) {
        mapping.mFunctionRef = ScriptRefGlobalFunction(name);
        mapping.mResolvedName = mapping.mFunctionRef != 0 ? name : String();
    }
    return mapping.mFunctionRef;
}

} // namespace

void InputMapper::QueueEvent(int32_t code, int32_t kind, Agent* agent, int32_t controller, InputMapper* filter, float x,
                             float y) {
    if (!gQueueEnabled)
        return;
    RawEvent event;
    event.mKey = code;
    event.mType = kind;
    event.mX = x;
    event.mY = y;
    event.mController = controller;
    if (filter && !event.mIMAPFilter.Add(filter))
        return;
    SceneServices::Get().SetWeakAgent(event.mpAgent, agent);
    MakeRoomForOne(gQueue);
    gQueue.Add(std::move(event));
    PlatformServices::Get().OnInputEventQueued(code, kind, controller, x, y, agent);
}

void InputMapper::SetEventQueueEnabled(bool enabled) { gQueueEnabled = enabled; }
bool InputMapper::IsEventQueueEnabled() { return gQueueEnabled; }
int32_t InputMapper::GetQueuedEventCount() { return gQueue.GetSize(); }
const DCArray<InputMapper::RawEvent>& InputMapper::GetQueuedEvents() { return gQueue; }

const InputMapper::RawEvent* InputMapper::GetQueuedEvent(int32_t index) {
    return index >= 0 && index < gQueue.GetSize() ? &gQueue[index] : nullptr;
}
Agent* InputMapper::GetRolloverAgent() { return AgentOf(gRolloverAgent); }

void InputMapper::ResetRolloverAgent() { gRolloverAgent.Reset(); }

void InputMapper::DropQueuedEvents() {
    gQueue.ClearElements();
    gRolloverAgent.Reset();
}

void InputMapper::QueueRolloverBegin(InputMapper* mapper) {
    Agent* rollover = AgentOf(gRolloverAgent);
    if (!GameEngine::GetGameWindow() || !rollover)
        return;
    int32_t x = 0;
    int32_t y = 0;
    float normalX = 0.0f;
    float normalY = 0.0f;
    CursorZero(x, y, normalX, normalY);
    QueueEvent(kInputCodeMouseRollover, kInputEventDown, rollover, -1, mapper, normalX, normalY);
}

namespace {

// Roll-over tracking of the agent under cursor 0 (selectable agents only).
void TrackRollover() {
    if (!GameEngine::GetGameWindow())
        return;
    int32_t x = 0;
    int32_t y = 0;
    float normalX = 0.0f;
    float normalY = 0.0f;
    CursorZero(x, y, normalX, normalY);
    Agent* under = GameWindow::GetAgentAtScreenPos(x, y, true);
    Agent* previous = AgentOf(gRolloverAgent);
    if (under && under == previous)
        return;
    if (previous)
        InputMapper::QueueEvent(kInputCodeMouseRollover, kInputEventUp, previous, -1, nullptr, normalX, normalY);
    SceneServices::Get().SetWeakAgent(gRolloverAgent, under);
    if (under)
        InputMapper::QueueEvent(kInputCodeMouseRollover, kInputEventDown, under, -1, nullptr, normalX, normalY);
}

// A snapshot entry: the mapper, and a lock on its record while the event is delivered.
struct Recipient {
    InputMapper* mpMapper;
    HandleLock<InputMapper> mLock;
};

std::vector<Recipient> SnapshotActiveList() {
    std::vector<Recipient> recipients;
    const InputMapper::List& active = InputMapper::GetActiveList();
    recipients.reserve(size_t(active.GetCount()));
    for (InputMapper* mapper = active.GetFirst(); mapper; mapper = InputMapper::List::GetNext(mapper))
        recipients.push_back(Recipient{mapper, HandleLock<InputMapper>(mapper->mpHandleInfo)});
    return recipients;
}

} // namespace

void InputMapper::DispatchEvents() {
    SceneServices::Get().UpdateCursorsFromTouches();
    if (!gQueueEnabled) {
        gQueue.ClearElements();
        return;
    }
    MakePendingActive();
    TrackRollover();
    // The count is read again after each event: events queued meanwhile come after the others.
    for (int32_t i = 0; i < gQueue.GetSize(); ++i) {
        const RawEvent event = gQueue[i];
        for (const Recipient& recipient : SnapshotActiveList()) {
            if (IsOnActiveList(recipient.mpMapper))
                HandleEvent(recipient.mpMapper, event);
        }
    }
    gQueue.ClearElements();
}

void InputMapper::HandleEvent(InputMapper* mapper, const RawEvent& event) {
    if (!mapper->mbActive || !PassesFilter(event, mapper))
        return;
    Agent* agent = AgentOf(event.mpAgent);
    Ptr<ScriptObject> agentObject;
    // By index, and the size read again each time: a script may edit the mappings while they run.
    for (int32_t i = 0; i < mapper->mMappedEvents.GetSize(); ++i) {
        EventMapping& mapping = mapper->mMappedEvents[i];
        if (mapping.mInputCode != event.mKey || mapping.mEvent != event.mType)
            continue;
        const String name = FunctionNameFor(mapping.mScriptFunction, agent);
        const bool hasPlaceholder = mapping.mScriptFunction.find(kAgentPlaceholder) != String::npos;
        const ScriptInputEvent scriptEvent = MakeScriptEvent(mapping, event, agent, agentObject);
        if (!mapper->mHandlers.empty()) {
            // A copy: a handler may remove handlers while it runs.
            const std::vector<int32_t> handlers(mapper->mHandlers.begin(), mapper->mHandlers.end());
            for (int32_t reference : handlers) {
                if (reference != -1)
                    CallScriptMethodWithInputEvent(reference, name.c_str(), scriptEvent);
            }
        } else if (const int32_t function = ResolveFunction(mapping, name, hasPlaceholder)) {
            CallScriptFunctionWithInputEvent(function, scriptEvent);
        }
        // The script may have removed mappings: the one at i may be another now, or none.
        if (i < mapper->mMappedEvents.GetSize() && mapper->mMappedEvents[i].mpCallbacks)
            mapper->mMappedEvents[i].mpCallbacks->Call(const_cast<RawEvent*>(&event), ::GetTypeDescription<RawEvent>());
    }
}
