// SoundData's type description and per-type operations.
#include "animation/Animation.h"
#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/PropertySet.h"
#include "meta/RegisteredTypes.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "platform/ios/AudioData.h"
#include "platform/ios/Sound.h"
#include "platform/ios/SoundData.h"
#include "platform/ios/VoiceData.h"
#include "meta/resource/HandleObjectInfo.h"

namespace {

// The result code only says whether there was a request to work on. A name that resolves to no
// file still answers eOpDone, so a caller learns of it from mbOk and mpObject, which are set to
// false and null before the name is looked up.
int32_t MetaLoad(void*, TypeDescription*, MemberDescription*, void* userData) {
    auto* request = static_cast<MetaLoadRequest*>(userData);
    if (!request)
        return eOpFailed;
    request->mpObject = nullptr;
    request->mbOk = false;
    const String name = SoundData::ResolveSoundFileName(request->mName);
    if (name.empty())
        return eOpDone;
    // The new object leaves here as a plain pointer in the request, and nothing in this function
    // deletes it. The byte count below is the size of the SoundData object itself, not of any
    // audio it refers to.
    request->mpObject = new SoundData(name);
    request->mBytesConsumed = uint32_t(sizeof(SoundData));
    request->mbOk = true;
    return eOpDone;
}

// Uses the same name resolution as MetaLoad, so the two agree on which names have a file. Nothing
// is opened or created.
int32_t MetaExists(void*, TypeDescription*, MemberDescription*, void* userData) {
    auto* data = static_cast<MetaResourceExistsData*>(userData);
    if (data)
        data->mbResult = !SoundData::ResolveSoundFileName(data->mName).empty();
    return eOpDone;
}

// userData must point to a float. Without it or without an object the operation fails and writes
// nothing.
int32_t MetaGetLength(void* object, TypeDescription*, MemberDescription*, void* userData) {
    if (!object || !userData)
        return eOpFailed;
    *static_cast<float*>(userData) = static_cast<SoundData*>(object)->GetLength();
    return eOpDone;
}

// A null userData is passed on as a null info; only a null object is skipped.
int32_t MetaSetHandleObjectInfo(void* object, TypeDescription*, MemberDescription*, void* userData) {
    if (object)
        static_cast<SoundData*>(object)->SetHandleObjectInfo(static_cast<HandleObjectInfo*>(userData));
    return eOpDone;
}

// A chore resource's set-up (the context of a chore instance): a Sound on the resource's
// controller, hung on it as anonymous object data, with the control animation's "pan" and "pitch"
// tracks.
int32_t MetaAddToChoreInst(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto* data = static_cast<SoundData*>(object);
    auto* setUp = static_cast<ChoreSetUpContext*>(userData);
    // Checked before the Sound is allocated, so an incomplete context leaves nothing behind. It
    // still answers done, not failed.
    if (!data || !setUp || !setUp->mpController)
        return eOpDone;
    Sound* sound = new Sound();
    // The sound refers to its data through a handle built from the data's own object info, not
    // through the raw object pointer.
    sound->SetSoundData(Handle<SoundData>(data->GetHandleObjectInfo()));
    sound->SetController(setUp->mpController);
    // The resource is optional: without one the sound is still added, but SetTracks is not called.
    if (const ChoreResource* resource = setUp->mpResource) {
        const Animation* animation = &resource->mControlAnimation;
        TypeDescription* floatType = ::GetTypeDescription<float>();
        sound->SetTracks(animation->FindValue(Symbol("pan"), floatType, 0),
                         animation->FindValue(Symbol("pitch"), floatType, 0));
    }
    // Done last, so the controller receives a sound that already has its data, controller and
    // tracks.
    setUp->mpController->AddAnonymousObjData<Sound>(sound);
    return eOpDone;
}

int32_t MetaWriteZero(void*, TypeDescription*, MemberDescription*, void* userData) {
    if (userData)
        *static_cast<int32_t*>(userData) = 0;
    return eOpDone;
}

// Statistics: "Number of Sounds" and "Sound Length" accumulate in the set.
int32_t MetaStatistics(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto* set = static_cast<PropertySet*>(userData);
    if (!object || !set)
        return eOpFailed;
    // Both totals start at zero and are read, raised and written back. A set that holds 2 sounds
    // and length 5.0 holds 3 and 6.5 after an object of length 1.5.
    int32_t count = 0;
    float length = 0.0f;
    set->GetKeyValue(Symbol("Number of Sounds"), count, 1);
    set->GetKeyValue(Symbol("Sound Length"), length, 1);
    set->SetKeyValue(Symbol("Number of Sounds"), count + 1);
    set->SetKeyValue(Symbol("Sound Length"), length + static_cast<SoundData*>(object)->GetLength());
    return eOpDone;
}

} // namespace

// The description is filled on the first call, and later calls return the same object once it
// reports itself initialized.
TypeDescription* GetSoundDataDescription() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<SoundData> builder(sDescription);
    builder.SetExtension("wav");
    // Static like the description they are installed in, because both must outlive this call. Each
    // node serves one operation.
    static OperationNode sLoad, sExists, sLength, sInfo, sChore, sChoreInst, sDependents, sReserved16, sClear,
        sReserved30, sStatistics;
    // Operations given MetaOperation_AnswerDone need no work specific to SoundData.
    builder.InstallOperation(sLoad, eMetaOpLoad, &MetaLoad)
        .InstallOperation(sExists, eMetaOpResourceExists, &MetaExists)
        .InstallOperation(sLength, eMetaOpGetLength, &MetaGetLength)
        .InstallOperation(sInfo, eMetaOpSetHandleObjectInfo, &MetaSetHandleObjectInfo)
        .InstallOperation(sChore, eMetaOpAddToChore, &MetaOperation_AnswerDone)
        .InstallOperation(sChoreInst, eMetaOpAddToChoreInst, &MetaAddToChoreInst)
        .InstallOperation(sDependents, eMetaOpLoadDependentResources, &MetaOperation_AnswerDone)
        .InstallOperation(sReserved16, eMetaOpReserved16, &MetaOperation_AnswerDone)
        .InstallOperation(sClear, eMetaOpClear, &MetaOperation_AnswerDone)
        .InstallOperation(sReserved30, eMetaOpReserved30, &MetaWriteZero)
        .InstallOperation(sStatistics, eMetaOpCollectStatistics, &MetaStatistics);
    return builder.Get();
}

// Registers the getter functions without calling them, so SoundData's description is not built
// until its getter is first called.
void InstallSoundTypes() {
    SetExternalTypeGetter("SoundData", &GetSoundDataDescription);
    SetExternalTypeGetter("AudioData", &GetAudioDataDescription);
    SetExternalTypeGetter("SoundReverbPreset", &GetSoundReverbPresetDescription);
    SetExternalTypeGetter("VoiceData", &GetVoiceDataDescription);
}
