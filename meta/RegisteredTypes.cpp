// The start-up type list and the table of externally owned types with their placeholders.
#include "meta/RegisteredTypes.h"

#include "core/Color.h"
#include "core/ConsoleGuards.h"
#include "core/Polar.h"
#include "core/Rect.h"
#include "core/String.h"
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

// In registration order, before the owners' start-up types. The order matters only where a later
// entry relies on an earlier one.
const StartupType kStartupTypes[] = {
    Real<Color>("Color"),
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
    Real<DCArray<StringMap>>("DCArray<Map<String,String,less<String>>>"),
    Real<DCArray<int>>("DCArray<int>"),
    Real<DCArray<String>>("DCArray<String>"),
    Real<DCArray<Vector3>>("DCArray<Vector3>"),
    External("LanguageRes"),
    Real<EnumPlatformType>("EnumPlatformType"),
    Real<FilterArea>("FilterArea"),
    Real<Handle<D3DMesh>>("Handle<D3DMesh>"),
    Real<Handle<PhonemeTable>>("Handle<PhonemeTable>"),
    Real<Map<String, bool>>("Map<String,bool,less<String>>"),
    Real<Map<String, float>>("Map<String,float,less<String>>"),
    Real<Map<String, int>>("Map<String,int,less<String>>"),
    Real<StringMap>("Map<String,String,less<String>>"),
    Real<Map<Symbol, bool>>("Map<Symbol,bool,less<Symbol>>"),
    Real<Map<Symbol, Symbol>>("Map<Symbol,Symbol,less<Symbol>>"),
    Real<Map<String, DCArray<String>>>("Map<String,DCArray<String>,less<String>>"),
    Real<Map<String, Vector3>>("Map<String,Vector3,less<String>>"),
    External("PhonemeTable"),
    Real<Polar>("Polar"),
    Real<Rect>("Rect"),
    Real<Set<String>>("Set<String,less<String>>"),
    Real<StringFilter>("StringFilter"),
    Real<Symbol>("Symbol"),
    Real<UID::Generator>("UID::Generator"),
    Real<UID::Owner>("UID::Owner"),
    Real<Vector2>("Vector2"),
    Real<Vector3>("Vector3"),
};
constexpr int32_t kStartupCount = int32_t(sizeof(kStartupTypes) / sizeof(kStartupTypes[0]));

// External types outside the start-up list: the handle targets.
const char* const kOtherExternalTypes[] = {
    "AnimOrChore",
    "AudioData",
    "Chore",
    "D3DMesh",
    "DialogResource",
    "Dlg",
    "Font",
    "K3Texture",
    "Scene",
    "SoundData",
    "VoiceData",
    "ActorAgentMapper",
    "LanguageDatabase",
    "LanguageResource",
    "StyleGuide",
    "StyleGuideRef",
    "WalkBoxes",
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

// The owners' own start-up types, in the order they were given (the wiring list's); a registry
// shutdown keeps them. The names are the owners' literals.
struct OwnedStartupType {
    const char* mpName;
    TypeDescriptionGetterFunction mpGetter;
    // The description the getter last gave with the right name: building a name to compare is most
    // of a repeated registration's time, and a getter keeps its description.
    TypeDescription* mpChecked;
};
constexpr int32_t kOwnedCapacity = 256;
OwnedStartupType gOwned[kOwnedCapacity];
int32_t gOwnedCount = 0;

int32_t FindOwned(const char* name) {
    for (int32_t i = 0; name && i < gOwnedCount; ++i) {
        if (strcmp(gOwned[i].mpName, name) == 0)
            return i;
    }
    return -1;
}

// An owner's getter must answer the type it was given for: the name is how files and the other
// folders find it.
TypeDescription* OwnedTypeAt(int32_t index) {
    TypeDescription* description = gOwned[index].mpGetter();
    if (description && description == gOwned[index].mpChecked)
        return description;
    const String canonical = description ? description->GetTypeName() : String("nothing");
    if (!description || canonical != gOwned[index].mpName)
        TypeOrderFault("the owner of \"%s\" gives \"%s\"", gOwned[index].mpName, canonical.c_str());
    gOwned[index].mpChecked = description;
    return description;
}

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
QV_EXTERNAL_TYPE_GETTER(DialogResource)
QV_EXTERNAL_TYPE_GETTER(Dlg)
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

bool IsExternalTypeName(const char* canonicalName) {
    return FindSlot(canonicalName) >= 0 || FindOwned(canonicalName) >= 0;
}

bool SetExternalTypeGetter(const char* canonicalName, TypeDescriptionGetterFunction getter) {
    QV_GUARD(canonicalName && *canonicalName, false, "SetExternalTypeGetter: a type needs its name");
    const int32_t index = FindSlot(canonicalName);
    if (index < 0) {
        int32_t owned = FindOwned(canonicalName);
        if (!getter) {
            if (owned >= 0) {
                for (int32_t i = owned + 1; i < gOwnedCount; ++i)
                    gOwned[i - 1] = gOwned[i];
                --gOwnedCount;
            }
            return true;
        }
        if (owned < 0) {
            QV_GUARD(gOwnedCount < kOwnedCapacity, false, "SetExternalTypeGetter: no room for \"%s\"", canonicalName);
            owned = gOwnedCount++;
            gOwned[owned] = {canonicalName, nullptr, nullptr};
        }
        if (gOwned[owned].mpGetter != getter)
            gOwned[owned].mpChecked = nullptr;
        gOwned[owned].mpGetter = getter;
        return true;
    }
    if (gSlots[index].mPlaceholder.IsInitialized())
        TypeOrderFault("\"%s\" gets its owner after its placeholder was handed out", canonicalName);
    gSlots[index].mpGetter = getter;
    return true;
}

void CloseTypeOwnerRegistration() { gOwnersRegistered = true; }

bool IsTypeOwnerRegistrationClosed() { return gOwnersRegistered; }

TypeDescription* GetExternalTypeDescription(const char* canonicalName) {
    const int32_t index = FindSlot(canonicalName);
    if (index >= 0)
        return ExternalTypeAt(index);
    const int32_t owned = FindOwned(canonicalName);
    return owned >= 0 ? OwnedTypeAt(owned) : nullptr;
}

void RegisterStartupTypes() {
    for (int32_t i = 0; i < kStartupCount; ++i) {
        if (kStartupTypes[i].mpGetter)
            kStartupTypes[i].mpGetter();
        else
            ExternalTypeAt(i);
    }
    for (int32_t i = 0; i < gOwnedCount; ++i)
        OwnedTypeAt(i);
    RegisterAnimatableHandleTypes();
}

int32_t GetStartupTypeCount() { return kStartupCount + gOwnedCount; }

const char* GetStartupTypeName(int32_t index) {
    if (index >= 0 && index < kStartupCount)
        return kStartupTypes[index].mpName;
    return index >= kStartupCount && index < kStartupCount + gOwnedCount ? gOwned[index - kStartupCount].mpName
                                                                         : nullptr;
}
