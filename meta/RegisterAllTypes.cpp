#include "meta/RegisterAllTypes.h"

#include "meta/AnimationServices.h"
#include "core/ConsoleGuards.h"
#include "meta/ComputedValue.h"
#include "meta/ContainerReflection.h"
#include "meta/HandleReflection.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/MetaWiring.h"
#include "meta/RegisteredTypes.h"
#include "meta/PropertySet.h"
#include "meta/Rule.h"
#include "meta/Rules.h"
#include "meta/TypeRegistry.h"
#include "meta/detail/TypeOrderFault.h"

#include <cstring>

void InstallAnimMixerOperations() { AnimationServices::Get().InstallAnimMixerOperations(); }

void InstallComputedValueOperations() { AnimationServices::Get().InstallComputedValueOperations(); }

namespace {

// One animatable handle target: its description getter and its Handle<T> getter. Targets this
// layer can name have them from the start (the owner-less ones as placeholders); a folder after it
// that owns a target gives them at install (SetAnimatableHandleTargetGetters).
struct AnimatableHandleTarget {
    const char* mpName;
    TypeDescriptionGetterFunction mpTargetGetter;
    TypeDescriptionGetterFunction mpHandleGetter;
    bool mbKnownHere;
    bool mbMixer;
};

template <class T>
constexpr AnimatableHandleTarget Known(const char* name, bool mixer = true) {
    return {name, &GetTypeDescription<T>, &GetTypeDescription<Handle<T>>, true, mixer};
}
constexpr AnimatableHandleTarget Owned(const char* name) { return {name, nullptr, nullptr, false, true}; }

// In registration order; the last row gets its handle description but no mixer.
AnimatableHandleTarget gAnimatableHandleTargets[] = {
    Known<ActorAgentMapper>("ActorAgentMapper"),
    Owned("Animation"),
    Known<AnimOrChore>("AnimOrChore"),
    Known<AudioData>("AudioData"),
    Owned("BlendMode"),
    Known<SoundData>("SoundData"),
    Known<Chore>("Chore"),
    Known<D3DMesh>("D3DMesh"),
    Owned("DialogResource"),
    Owned("Dlg"),
    Known<Font>("Font"),
    Owned("InputMapper"),
    Known<LanguageDatabase>("LanguageDatabase"),
    Known<LanguageResource>("LanguageResource"),
    Known<PhonemeTable>("PhonemeTable"),
    Known<PropertySet>("PropertySet"),
    Known<Rule>("Rule"),
    Known<Rules>("Rules"),
    Owned("SaveGame"),
    Known<Scene>("Scene"),
    Owned("Skeleton"),
    Known<StyleGuide>("StyleGuide"),
    Known<StyleGuideRef>("StyleGuideRef"),
    Owned("K3EffectBinary"),
    Known<K3Texture>("K3Texture"),
    Known<VoiceData>("VoiceData"),
    Known<WalkBoxes>("WalkBoxes"),
    Known<LanguageRes>("LanguageRes", false),
};

} // namespace

bool SetAnimatableHandleTargetGetters(const char* targetName, TypeDescriptionGetterFunction targetGetter,
                                      TypeDescriptionGetterFunction handleGetter) {
    for (AnimatableHandleTarget& target : gAnimatableHandleTargets) {
        if (!targetName || strcmp(target.mpName, targetName) != 0)
            continue;
        QV_GUARD(!target.mbKnownHere, false, "SetAnimatableHandleTargetGetters: \"%s\" is described here already",
                 targetName);
        // Once the handle batch may have run, a new owner would leave its handle without the mixer.
        if (IsTypeOwnerRegistrationClosed() &&
            (target.mpTargetGetter != targetGetter || target.mpHandleGetter != handleGetter))
            TypeOrderFault("\"%s\" gets its owner after the animatable handles were registered", targetName);
        target.mpTargetGetter = targetGetter;
        target.mpHandleGetter = handleGetter;
        return true;
    }
    ConsoleReport(kConsoleLevelError, nullptr,
                  "SetAnimatableHandleTargetGetters: \"%s\" is not an animatable handle target",
                  targetName ? targetName : "");
    return false;
}

int32_t GetAnimatableHandleTargetCount() {
    return int32_t(sizeof(gAnimatableHandleTargets) / sizeof(gAnimatableHandleTargets[0]));
}

const char* GetAnimatableHandleTargetName(int32_t index) {
    return index >= 0 && index < GetAnimatableHandleTargetCount() ? gAnimatableHandleTargets[index].mpName : nullptr;
}

// A target whose owner is not part of the program is left out.
void RegisterAnimatableHandleTypes() {
    for (const AnimatableHandleTarget& target : gAnimatableHandleTargets) {
        if (!target.mpTargetGetter || !target.mpHandleGetter)
            continue;
        target.mpTargetGetter();
        TypeDescription* handle = target.mpHandleGetter();
        if (target.mbMixer)
            AnimationServices::Get().InstallHandleMixer(handle);
    }
}

// The intrinsic operations are installed whole first: the mixer and computed-value operations use
// other ids, so their order against the intrinsic ones cannot show.
void RegisterAllTypes() {
    CloseTypeOwnerRegistration();
    InstallMetaFolder();
    InstallIntrinsicOperations();
    InstallAnimMixerOperations();
    InstallComputedValueOperations();
    RegisterStartupTypes();
    AnimationServices::Get().RegisterAnimatedValueTypes();
}
