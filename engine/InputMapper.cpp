// Input mappers as objects: their mappings, activation, handler tables and description.
#include "engine/InputMapper.h"

#include "core/Callbacks/CallbackList.h"
#include "meta/ContainerReflection.h"
#include "meta/DArrayReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"
#include "meta/resource/HandleObjectInfo.h"
#include "script/ScriptCalls.h"

#include <utility>

namespace {

// Each mapper's mPlace records which of these two lists holds it. It has to change together with
// every insertion and removal, because SetActive picks the list to remove from by it.
InputMapper::List gActive;
InputMapper::List gPending;

} // namespace

// ---- EventMapping ----

InputMapper::EventMapping::EventMapping(const EventMapping& other)
    : mInputCode(other.mInputCode), mEvent(other.mEvent), mScriptFunction(other.mScriptFunction),
      mControllerIndexOverride(other.mControllerIndexOverride) {}

InputMapper::EventMapping& InputMapper::EventMapping::operator=(const EventMapping& other) {
    // Without this test, assigning a mapping to itself would throw away its function reference and
    // callbacks.
    if (this == &other)
        return *this;
    // What was resolved for the old function name is dropped, and nothing is taken over in its
    // place, so the result matches the copy constructor: the reference is looked up again on first
    // use.
    ReleaseFunction();
    delete std::exchange(mpCallbacks, nullptr);
    mInputCode = other.mInputCode;
    mEvent = other.mEvent;
    mScriptFunction = other.mScriptFunction;
    mControllerIndexOverride = other.mControllerIndexOverride;
    return *this;
}

// The source is left with reference 0 and null callbacks, so its destructor neither releases the
// script reference nor deletes the callbacks that now belong to this mapping.
InputMapper::EventMapping::EventMapping(EventMapping&& other) noexcept
    : mInputCode(other.mInputCode), mEvent(other.mEvent), mScriptFunction(std::move(other.mScriptFunction)),
      mFunctionRef(std::exchange(other.mFunctionRef, 0)), mResolvedName(std::move(other.mResolvedName)),
      mpCallbacks(std::exchange(other.mpCallbacks, nullptr)), mControllerIndexOverride(other.mControllerIndexOverride) {
}

InputMapper::EventMapping& InputMapper::EventMapping::operator=(EventMapping&& other) noexcept {
    if (this == &other)
        return *this;
    // The reference held so far has to be released before it is overwritten below, or nothing
    // could release it any more.
    ReleaseFunction();
    mInputCode = other.mInputCode;
    mEvent = other.mEvent;
    mScriptFunction = std::move(other.mScriptFunction);
    mFunctionRef = std::exchange(other.mFunctionRef, 0);
    mResolvedName = std::move(other.mResolvedName);
    delete mpCallbacks;
    mpCallbacks = std::exchange(other.mpCallbacks, nullptr);
    mControllerIndexOverride = other.mControllerIndexOverride;
    return *this;
}

InputMapper::EventMapping::~EventMapping() {
    ReleaseFunction();
    delete mpCallbacks;
}

void InputMapper::EventMapping::ReleaseFunction() {
    // 0 means no reference is held. Resetting the field afterwards makes a second call, such as
    // the one from the destructor, do nothing.
    if (mFunctionRef != 0)
        ScriptUnref(mFunctionRef);
    mFunctionRef = 0;
    mResolvedName.clear();
}

// ---- InputMapper ----

InputMapper::InputMapper(const InputMapper& other)
    : ListNode<InputMapper, 0>(other), mName(other.mName), mMappedEvents(other.mMappedEvents) {}

InputMapper::~InputMapper() {
    // Deactivation unlinks the mapper, so neither list is left pointing at a destroyed object. For
    // a mapper that is already inactive SetActive returns at once, which is why the handlers are
    // released separately below.
    SetActive(this, false);
    ReleaseHandlers();
    mpHandleInfo = nullptr;
}

InputMapper::List& InputMapper::GetActiveList() { return gActive; }
InputMapper::List& InputMapper::GetPendingList() { return gPending; }

void InputMapper::ReleaseHandlers() {
    for (int32_t reference : mHandlers) {
        // -1 can be in the set as a handler, but there is no script reference behind it to give
        // back.
        if (reference != -1)
            ScriptUnref(reference);
    }
    mHandlers.clear();
}

void InputMapper::ReleaseFunctions() {
    for (EventMapping& mapping : mMappedEvents)
        mapping.ReleaseFunction();
}

void InputMapper::SetActive(InputMapper* mapper, bool active) {
    // Repeating the present state changes nothing, so each activation takes the lock once and an
    // active mapper keeps its place in the delivery order.
    if (!mapper || mapper->mbActive == active)
        return;
    // Done in both directions: a mapping whose function was resolved in an earlier period of
    // activity looks it up again by name.
    mapper->ReleaseFunctions();
    mapper->mbActive = active;
    if (active) {
        mapper->mhActiveLock.SetObjectInfo(mapper->mpHandleInfo);
        if (mapper->mPlace == Place::eActive)
            gActive.Remove(mapper);
        if (mapper->mPlace != Place::ePending)
            gPending.PushBack(mapper);
        mapper->mPlace = Place::ePending;
        return;
    }
    mapper->ReleaseHandlers();
    mapper->mhActiveLock.ReleaseLock();
    if (mapper->mPlace == Place::eActive)
        gActive.Remove(mapper);
    else if (mapper->mPlace == Place::ePending)
        gPending.Remove(mapper);
    mapper->mPlace = Place::eNone;
}

void InputMapper::MakePendingActive() {
    // Each pass takes the head off the list, so the loop ends when the list is empty and the order
    // is kept: mappers activated as A, B join the active list as A, B. The mapper is moved before
    // its roll-over event is queued.
    while (InputMapper* mapper = gPending.GetFirst()) {
        gPending.Remove(mapper);
        gActive.PushBack(mapper);
        mapper->mPlace = Place::eActive;
        QueueRolloverBegin(mapper);
    }
}

void InputMapper::AddHandler(InputMapper* mapper, int32_t reference) {
    if (!mapper)
        return;
    mapper->mHandlers.insert(reference);
    // The size is tested after the insertion, so the first handler activates the mapper and
    // further ones leave its state alone. If it was already active without handlers, SetActive
    // ignores the call and its place in the list stays.
    if (mapper->mHandlers.size() == 1)
        SetActive(mapper, true);
}

void InputMapper::RemoveHandler(InputMapper* mapper, int32_t reference) {
    // A reference that was not in the set is not released, since this mapper holds no claim on it.
    if (!mapper || mapper->mHandlers.erase(reference) == 0)
        return;
    if (reference != -1)
        ScriptUnref(reference);
    // This also switches off a mapper that had been activated through SetActive before it got its
    // first handler.
    if (mapper->mHandlers.empty())
        SetActive(mapper, false);
}

void InputMapper::ShutdownAll() {
    for (List* list : {&gActive, &gPending}) {
        // The loop depends on SetActive taking the head out of its list. It does so only while
        // mbActive is set, so a listed mapper with the flag cleared would keep this loop running
        // forever.
        while (InputMapper* mapper = list->GetFirst()) {
            mapper->ReleaseHandlers();
            SetActive(mapper, false);
        }
    }
    DropQueuedEvents();
}

void InputMapper::ReleaseAllHandlerRefs() {
    for (List* list : {&gActive, &gPending}) {
        // Nothing is unlinked here, so following the links is enough. The mappers stay active with
        // an empty set, and a handler added later finds the mapper already switched on.
        for (InputMapper* mapper = list->GetFirst(); mapper; mapper = List::GetNext(mapper))
            mapper->ReleaseHandlers();
    }
}

// ---- Editing ----

InputMapper::EventMapping* InputMapper::MappingAt(int32_t index) {
    // The pointer leads into the array, so it must not be kept across an added or removed mapping.
    return index >= 0 && index < mMappedEvents.GetSize() ? &mMappedEvents[index] : nullptr;
}

bool InputMapper::AddEvent(InputMapper* mapper, int32_t code, int32_t kind, const String& function,
                           int32_t controllerOverride) {
    if (!mapper)
        return false;
    EventMapping mapping;
    mapping.mInputCode = code;
    mapping.mEvent = kind;
    mapping.mScriptFunction = function;
    mapping.mControllerIndexOverride = controllerOverride;
    // Growth is settled before adding: a full array of 10 gets room for 20, a full one of 20 room
    // for 40.
    MakeRoomForOne(mapper->mMappedEvents);
    return mapper->mMappedEvents.Add(std::move(mapping));
}

// Unlike the setters, which ignore an index past the end, this refuses only negative ones and
// hands the others to RemoveElement.
void InputMapper::DeleteEvent(InputMapper* mapper, int32_t index) {
    if (mapper && index >= 0)
        mapper->mMappedEvents.RemoveElement(index);
}

void InputMapper::SetInput(InputMapper* mapper, int32_t index, int32_t code) {
    // The cached function reference stays, because it depends on the function name and not on the
    // code.
    if (EventMapping* mapping = mapper ? mapper->MappingAt(index) : nullptr)
        mapping->mInputCode = code;
}

void InputMapper::SetEvent(InputMapper* mapper, int32_t index, int32_t kind) {
    if (EventMapping* mapping = mapper ? mapper->MappingAt(index) : nullptr)
        mapping->mEvent = kind;
}

void InputMapper::SetControllerOverride(InputMapper* mapper, int32_t index, int32_t value) {
    if (EventMapping* mapping = mapper ? mapper->MappingAt(index) : nullptr)
        mapping->mControllerIndexOverride = value;
}

void InputMapper::SetCallback(InputMapper* mapper, int32_t index, const String& function) {
    EventMapping* mapping = mapper ? mapper->MappingAt(index) : nullptr;
    if (!mapping)
        return;
    String name = function;
    // "OnKey()" is stored as "OnKey"; a name without a parenthesis is kept whole. AddEvent stores
    // its name without this cut.
    const size_t open = name.rfind('(');
    if (open != String::npos)
        name.erase(open);
    // The cached reference belongs to the old name and has to go with it, so that the next use
    // resolves the new one.
    mapping->ReleaseFunction();
    mapping->mScriptFunction = name;
}

void InputMapper::ClearEvents(InputMapper* mapper) {
    if (mapper)
        mapper->mMappedEvents.ClearElements();
}

// ---- Description ----

int32_t InputMapper::MetaSerialize(void* object, TypeDescription* description, MemberDescription* member,
                                   void* userData) {
    // Every answer but a failure is reported as eOpDone, so callers see just two outcomes.
    return TypeRegistry::DefaultSerialize(object, description, member, userData) != eOpFailed ? eOpDone : eOpFailed;
}

int32_t InputMapper::MetaSetObjectName(void* object, TypeDescription*, MemberDescription*, void* userData) {
    // A null name leaves the present one in place and still counts as done.
    if (userData)
        static_cast<InputMapper*>(object)->mName = *static_cast<const String*>(userData);
    return eOpDone;
}

// SetActive locks whatever record is stored here at that moment, so the record has to be set
// before the mapper is activated for the lock to fall on it.
int32_t InputMapper::MetaSetHandleObjectInfo(void* object, TypeDescription*, MemberDescription*, void* userData) {
    AssignHandleObjectInfo(static_cast<InputMapper*>(object)->mpHandleInfo, static_cast<HandleObjectInfo*>(userData));
    return eOpDone;
}

namespace {
// Does nothing but report success; it is installed below for eMetaOpReserved16.
int32_t AnswerDone(void*, TypeDescription*, MemberDescription*, void*) { return eOpDone; }
} // namespace

// The description is filled in on the first call and returned as it is afterwards. The function
// reference, resolved name and callbacks are not listed, since they exist only at run time.
TypeDescription* TypeDescriptionGetter<InputMapper::EventMapping>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    using Mapping = InputMapper::EventMapping;
    TypeDescriptionBuilder<Mapping> builder(sDescription);
    static MemberDescription sCode, sEvent, sFunction, sOverride;
    QV_META_MEMBER(builder, sCode, Mapping, mInputCode);
    QV_META_MEMBER(builder, sEvent, Mapping, mEvent);
    QV_META_MEMBER(builder, sFunction, Mapping, mScriptFunction);
    QV_META_MEMBER(builder, sOverride, Mapping, mControllerIndexOverride);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<InputMapper::RawEvent>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    using Event = InputMapper::RawEvent;
    TypeDescriptionBuilder<Event> builder(sDescription);
    // The filter is described, but the event's agent is not.
    static MemberDescription sKey, sType, sX, sY, sController, sFilter;
    QV_META_MEMBER(builder, sKey, Event, mKey);
    QV_META_MEMBER(builder, sType, Event, mType);
    QV_META_MEMBER(builder, sX, Event, mX);
    QV_META_MEMBER(builder, sY, Event, mY);
    QV_META_MEMBER(builder, sController, Event, mController);
    QV_META_MEMBER(builder, sFilter, Event, mIMAPFilter);
    return builder.Get();
}

namespace {

// The object is the address of a mapper pointer, and so is mpOther, hence the extra dereference on
// both sides. Only addresses are compared: two null pointers are equal, and two mappers with the
// same mappings are not. Without an mpOther the answer is unequal.
int32_t MapperPointerEquivalence(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto* data = static_cast<MetaEquivalenceData*>(userData);
    data->mbEqual =
        data->mpOther && *static_cast<InputMapper**>(object) == *static_cast<InputMapper* const*>(data->mpOther);
    return eOpDone;
}

} // namespace

TypeDescription* TypeDescriptionGetter<InputMapper*>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<InputMapper*> builder(sDescription, kTypeNotSerialized);
    static OperationNode sEquivalence;
    builder.InstallOperation(sEquivalence, eMetaOpEquivalence, &MapperPointerEquivalence);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<InputMapper>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<InputMapper> builder(sDescription);
    builder.SetExtension("imap");
    // Only the name and the mappings describe a mapper. Handlers, the active flag, the list place
    // and the lock stay out, as they belong to the running game.
    static MemberDescription sName, sMappings;
    QV_META_MEMBER(builder, sName, InputMapper, mName);
    QV_META_MEMBER(builder, sMappings, InputMapper, mMappedEvents);
    static OperationNode sSerialize, sSetName, sSetInfo, sReserved16;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &InputMapper::MetaSerialize)
        .InstallOperation(sSetName, eMetaOpSetObjectName, &InputMapper::MetaSetObjectName)
        .InstallOperation(sSetInfo, eMetaOpSetHandleObjectInfo, &InputMapper::MetaSetHandleObjectInfo)
        .InstallOperation(sReserved16, eMetaOpReserved16, &AnswerDone);
    return builder.Get();
}
