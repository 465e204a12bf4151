// The start-up type list and the table of externally owned types with their placeholders.
#include "meta/RegisteredTypes.h"

#include "core/Color.h"
#include "core/ConsoleGuards.h"
#include "core/Polar.h"
#include "core/Rect.h"
#include "core/StringFilter.h"
#include "core/Vector2.h"
#include "core/Vector3.h"
#include "meta/ContainerReflection.h"
#include "meta/EnumPlatformType.h"
#include "meta/FilterArea.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/RegisterAllTypes.h"
#include "meta/PropertySet.h"
#include "meta/Rules.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescription.h"
#include "meta/UIDReflection.h"
#include "meta/ValueTypeReflection.h"
#include "meta/detail/TypeOrderFault.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One start-up entry: the canonical name, and the getter when this layer gives the type's content
// (null: an externally owned type, through the table below).
struct StartupType {
    const char* mpName;
    TypeDescriptionGetterFunction mpGetter;
};

template <class T>
constexpr StartupType Real(const char* name) {
    return {name, &GetTypeDescription<T>};
}
constexpr StartupType External(const char* name) { return {name, nullptr}; }

using StringMap = Map<String, String>;

// In registration order. The order matters only where a later entry relies on an earlier one.
const StartupType kStartupTypes[] = {
    External("ActingOverridablePropOwner"),
    External("CameraFacingTypes"),
    External("Chore::EnumExtentsMode"),
    Real<Color>("Color"),
    External("CompressedPhonemeKeys"),
    External("CompressedQuaternionKeys2"),
    External("CompressedSkeletonPoseKeys"),
    External("CompressedTransformKeys"),
    External("CompressedVector3Keys2"),
    External("CompressedVertexNormalKeys"),
    External("CompressedVertexPositionKeys"),
    Real<DCArray<bool>>("DCArray<bool>"),
    Real<DCArray<Color>>("DCArray<Color>"),
    Real<DCArray<DCArray<String>>>("DCArray<DCArray<String>>"),
    Real<DCArray<float>>("DCArray<float>"),
    Real<DCArray<Handle<AnimOrChore>>>("DCArray<Handle<AnimOrChore>>"),
    Real<DCArray<Handle<AudioData>>>("DCArray<Handle<AudioData>>"),
    Real<DCArray<Handle<SoundData>>>("DCArray<Handle<SoundData>>"),
    Real<DCArray<Handle<Chore>>>("DCArray<Handle<Chore>>"),
    Real<DCArray<Handle<D3DMesh>>>("DCArray<Handle<D3DMesh>>"),
    Real<DCArray<Handle<PropertySet>>>("DCArray<Handle<PropertySet>>"),
    Real<DCArray<Handle<Rules>>>("DCArray<Handle<Rules>>"),
    Real<DCArray<Handle<Scene>>>("DCArray<Handle<Scene>>"),
    Real<DCArray<Handle<K3Texture>>>("DCArray<Handle<K3Texture>>"),
    External("DCArray<HandleLock<Scene>>"),
    Real<DCArray<StringMap>>("DCArray<Map<String,String,less<String>>>"),
    Real<DCArray<int>>("DCArray<int>"),
    Real<DCArray<String>>("DCArray<String>"),
    Real<DCArray<Vector3>>("DCArray<Vector3>"),
    External("DialogItem::EnumPlaybackMode"),
    External("DlgChoice"),
    External("DlgChoicesChildPre"),
    External("DlgChoicesChildPost"),
    External("DlgConditionalCase"),
    External("DlgConditionInput"),
    External("DlgConditionRule"),
    External("DlgConditionTime"),
    External("DlgFolderChild"),
    External("DlgNodeChoices"),
    External("DlgNodeConditional"),
    External("DlgNodeChore"),
    External("DlgNodeExchange"),
    External("DlgNodeExit"),
    External("DlgNodeIdle"),
    External("DlgNodeJump"),
    External("DlgNodeLogic"),
    External("DlgNodeNotes"),
    External("DlgObjectProps"),
    External("DlgNodeScript"),
    External("DlgNodeSequence"),
    External("DlgNodeSequence::Element"),
    External("DlgNodeParallel"),
    External("DlgNodeParallel::PElement"),
    External("DlgNodeStart"),
    External("DlgNodeText"),
    External("DlgNodeWait"),
    External("DlgNodeMarker"),
    External("DlgNodeCancelChoices"),
    External("DlgObjID"),
    External("LanguageRes"),
    External("LanguageResProxy"),
    External("Map<DlgObjID,int,DlgObjIDLess>"),
    External("DlgNodeInstanceSequence::ElemInstanceData"),
    External("DCArray<DlgNodeInstanceSequence::ElemInstanceData>"),
    External("DlgNodeInstanceParallel::ElemInstanceData"),
    External("DCArray<DlgNodeInstanceParallel::ElemInstanceData>"),
    Real<EnumPlatformType>("EnumPlatformType"),
    Real<FilterArea>("FilterArea"),
    Real<Handle<D3DMesh>>("Handle<D3DMesh>"),
    Real<Handle<PhonemeTable>>("Handle<PhonemeTable>"),
    External("IdleSlotDefaults"),
    External("InverseKinematics"),
    External("InverseKinematicsAttach"),
    External("KeyframedValue<K3VertexBufferSample<K3NormalSampleData,K3HeapAllocator>>"),
    External("KeyframedValue<Handle<Chore>>"),
    External("LightType"),
    External("Map<int,LanguageResource,less<int>>"),
    Real<Map<String, bool>>("Map<String,bool,less<String>>"),
    Real<Map<String, float>>("Map<String,float,less<String>>"),
    Real<Map<String, int>>("Map<String,int,less<String>>"),
    External("Map<String,PhonemeTable::PhonemeEntry,less<String>>"),
    Real<StringMap>("Map<String,String,less<String>>"),
    External("Map<String,StyleGuideRef,less<String>>"),
    Real<Map<Symbol, bool>>("Map<Symbol,bool,less<Symbol>>"),
    External("Map<Symbol,PhonemeTable::PhonemeEntry,less<Symbol>>"),
    Real<Map<Symbol, Symbol>>("Map<Symbol,Symbol,less<Symbol>>"),
    Real<Map<String, DCArray<String>>>("Map<String,DCArray<String>,less<String>>"),
    Real<Map<String, Vector3>>("Map<String,Vector3,less<String>>"),
    External("MovieCaptureInfo"),
    External("NavCam::EnumMode"),
    External("PhonemeKey"),
    External("PhonemeTable"),
    Real<Polar>("Polar"),
    External("Procedural_LookAt"),
    External("Procedural_LookAt::Constraint"),
    External("DCArray<Procedural_LookAt::Constraint>"),
    External("Procedural_LookAt_Value"),
    External("ProceduralEyes"),
    Real<Rect>("Rect"),
    Real<Set<String>>("Set<String,less<String>>"),
    External("SingleQuaternionValue"),
    External("SingleVector3Value"),
    External("SkeletonPoseValue"),
    External("SoundReverbPreset"),
    Real<StringFilter>("StringFilter"),
    Real<Symbol>("Symbol"),
    External("Scene::AgentInfo"),
    External("TRange<float>"),
    Real<UID::Generator>("UID::Generator"),
    Real<UID::Owner>("UID::Owner"),
    Real<Vector2>("Vector2"),
    Real<Vector3>("Vector3"),
    External("K3RenderStateBlock"),
    External("K3SamplerStateBlock"),
    External("TextAlignmentType"),
    External("ZTestFunction"),
    External("K3EffectBinaryDataCg_GL"),
};
constexpr int32_t kStartupCount = int32_t(sizeof(kStartupTypes) / sizeof(kStartupTypes[0]));

// Registered after the animatable-handle batch.
constexpr const char* kLastStartupType = "KeyframedValue<AnimOrChore>";

// External types outside the start-up list: the last entry and the handle targets.
const char* const kOtherExternalTypes[] = {
    kLastStartupType,   "AnimOrChore", "AudioData",     "Chore",     "D3DMesh",          "Font",
    "K3Texture",        "Scene",       "SoundData",     "VoiceData", "ActorAgentMapper", "LanguageDatabase",
    "LanguageResource", "StyleGuide",  "StyleGuideRef", "WalkBoxes",
};
constexpr int32_t kOtherCount = int32_t(sizeof(kOtherExternalTypes) / sizeof(kOtherExternalTypes[0]));

// One slot per start-up entry (used by the external ones only), then one per other external type.
struct ExternalSlot {
    TypeDescriptionGetterFunction mpGetter = nullptr;
    TypeDescription mPlaceholder;
};
ExternalSlot gSlots[kStartupCount + kOtherCount];

const char* SlotName(int32_t index) {
    return index < kStartupCount ? kStartupTypes[index].mpName : kOtherExternalTypes[index - kStartupCount];
}

// The slot of an external name, or -1.
int32_t FindSlot(const char* name) {
    if (!name)
        return -1;
    for (int32_t i = 0; i < kStartupCount; ++i) {
        if (!kStartupTypes[i].mpGetter && strcmp(kStartupTypes[i].mpName, name) == 0)
            return i;
    }
    for (int32_t i = 0; i < kOtherCount; ++i) {
        if (strcmp(kOtherExternalTypes[i], name) == 0)
            return kStartupCount + i;
    }
    return -1;
}

// Set by the first registration of all types; never cleared (a registry shutdown keeps the owners).
bool gOwnersRegistered = false;

// A placeholder is final (its owner is not in the program), so it is built only once every owner has
// had its chance to give its getter.
TypeDescription* ExternalTypeAt(int32_t index) {
    ExternalSlot& slot = gSlots[index];
    if (slot.mpGetter)
        return slot.mpGetter();
    if (!slot.mPlaceholder.IsInitialized()) {
        if (!gOwnersRegistered)
            TypeOrderFault("\"%s\" asked for before the folders registered their types", SlotName(index));
        slot.mPlaceholder.Initialize(SlotName(index));
    }
    return &slot.mPlaceholder;
}

} // namespace

void TypeOrderFault(const char* format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    ConsoleReport(kConsoleLevelError, nullptr, "type registration: %s", text);
    fprintf(stderr, "type registration: %s\n", text);
    fflush(stderr);
    abort();
}

// The getters of the handle targets: each finds its slot once and asks the owner's getter (or the
// placeholder) on every call.
#define QV_EXTERNAL_TYPE_GETTER(Type)                                                                                  \
    TypeDescription* TypeDescriptionGetter<Type>::Get() {                                                              \
        static const int32_t sIndex = FindSlot(#Type);                                                                 \
        return ExternalTypeAt(sIndex);                                                                                 \
    }

QV_EXTERNAL_TYPE_GETTER(ActorAgentMapper)
QV_EXTERNAL_TYPE_GETTER(AnimOrChore)
QV_EXTERNAL_TYPE_GETTER(AudioData)
QV_EXTERNAL_TYPE_GETTER(Chore)
QV_EXTERNAL_TYPE_GETTER(D3DMesh)
QV_EXTERNAL_TYPE_GETTER(Font)
QV_EXTERNAL_TYPE_GETTER(K3Texture)
QV_EXTERNAL_TYPE_GETTER(LanguageDatabase)
QV_EXTERNAL_TYPE_GETTER(LanguageRes)
QV_EXTERNAL_TYPE_GETTER(LanguageResource)
QV_EXTERNAL_TYPE_GETTER(PhonemeTable)
QV_EXTERNAL_TYPE_GETTER(Scene)
QV_EXTERNAL_TYPE_GETTER(SoundData)
QV_EXTERNAL_TYPE_GETTER(StyleGuide)
QV_EXTERNAL_TYPE_GETTER(StyleGuideRef)
QV_EXTERNAL_TYPE_GETTER(VoiceData)
QV_EXTERNAL_TYPE_GETTER(WalkBoxes)

#undef QV_EXTERNAL_TYPE_GETTER

bool IsExternalTypeName(const char* canonicalName) { return FindSlot(canonicalName) >= 0; }

bool SetExternalTypeGetter(const char* canonicalName, TypeDescriptionGetterFunction getter) {
    const int32_t index = FindSlot(canonicalName);
    QV_GUARD(index >= 0, false, "SetExternalTypeGetter: \"%s\" is not an externally owned type",
             canonicalName ? canonicalName : "");
    if (gSlots[index].mPlaceholder.IsInitialized())
        TypeOrderFault("\"%s\" gets its owner after its placeholder was handed out", canonicalName);
    gSlots[index].mpGetter = getter;
    return true;
}

void CloseTypeOwnerRegistration() { gOwnersRegistered = true; }

bool IsTypeOwnerRegistrationClosed() { return gOwnersRegistered; }

TypeDescription* GetExternalTypeDescription(const char* canonicalName) {
    const int32_t index = FindSlot(canonicalName);
    return index >= 0 ? ExternalTypeAt(index) : nullptr;
}

void RegisterStartupTypes() {
    for (int32_t i = 0; i < kStartupCount; ++i) {
        if (kStartupTypes[i].mpGetter)
            kStartupTypes[i].mpGetter();
        else
            ExternalTypeAt(i);
    }
    RegisterAnimatableHandleTypes();
    GetExternalTypeDescription(kLastStartupType);
}

int32_t GetStartupTypeCount() { return kStartupCount + 1; }

const char* GetStartupTypeName(int32_t index) {
    if (index >= 0 && index < kStartupCount)
        return kStartupTypes[index].mpName;
    return index == kStartupCount ? kLastStartupType : nullptr;
}
