/*
 * Builds the demo's acting files in memory and stages them for the archive. Poses and idle chores
 * come from their own encoders, while the style guides, maps and preferences are filled as engine
 * objects and written by MakeMetaFileBytes through their type descriptions. Those makers first
 * call EnsureCache, which registers the types and supplies an object cache for the resource
 * handles. A maker that fails returns no bytes, and AddDemoActing runs them in a fixed order,
 * stopping at the first file that cannot be staged. The files refer to each other by the name
 * constants in the header, so a renamed file must be renamed there.
 */
#include "tools/demo_builder/ActingSource.h"

#include "animation/AnimatedValueRegistration.h"
#include "animation/Animation.h"
#include "chore/ActingPalette.h"
#include "chore/ActingPaletteClass.h"
#include "chore/ActingPaletteGroup.h"
#include "chore/ActingTypes.h"
#include "chore/ActorAgentMapper.h"
#include "chore/IdleSlotDefaults.h"
#include "chore/StyleGuide.h"
#include "chore/StyleGuideMapper.h"
#include "core/FileMemory.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/TypeRegistry.h"
#include "meta/resource/ObjectCache.h"
#include "tools/demo_builder/ArmWaveSource.h"
#include "tools/demo_builder/MeshSource.h"

#include "EncodedAnimationValue.h"
#include "KeyStreamEncoder.h"

#include <cmath>
#include <fstream>
#include <memory>

namespace {

constexpr float kDemoPoseLength = 1.0f;

// The handles the writers name resources by need an object cache.
std::unique_ptr<ObjectCache> EnsureCache() {
    InstallActingTypes();
    InstallIdleSlotDefaultsTypes();
    // Found by name when written.
    GetTypeDescription<StyleGuide>();
    GetTypeDescription<StyleGuideMapper>();
    GetTypeDescription<ActorAgentMapper>();
    GetTypeDescription<PropertySet>();
    // Null when a cache already stands, so the caller owns, and later destroys, only one made
    // here.
    return ObjectCache::Get() ? nullptr : std::make_unique<ObjectCache>();
}

std::vector<uint8_t> MakeIdleChoreBytes(const char* name, const char* pose) {
    AnimationChoreSpec spec;
    spec.mName = name;
    spec.mLength = kDemoPoseLength;
    spec.mAgentNames = {"Hero"};
    spec.mResourceName = pose;
    spec.mResourceLength = kDemoPoseLength;
    // Two knots of equal value at the start and the end hold the contribution at 1 for the whole
    // chore.
    spec.mContributionKnots = {{0.0f, 1.0f}, {kDemoPoseLength, 1.0f}};
    return MakeAnimationChoreBytes(spec);
}

IdleTransitionSettings MakeTransition(float seconds, int32_t style) {
    IdleTransitionSettings settings;
    settings.mTransitionTime = seconds;
    settings.mTransitionStyle = style;
    settings.mTransitionStyleDummy = style;
    return settings;
}

} // namespace

// `object` must really be of the type `typeName` names: the pointer is untyped and nothing here
// can check it. The type must also be registered already, or the lookup gives null and the result
// is empty.
std::vector<uint8_t> MakeMetaFileBytes(void* object, const char* typeName) {
    TypeDescription* type = FindTypeDescription(Symbol(typeName));
    FileMemory file;
    {
        // The stream lives in its own scope and must close without error before the bytes are
        // taken from `file`, so a partly written object is not returned.
        MetaStream stream;
        if (!type || type->mSize <= 0 || !stream.OpenFile(&file, MetaStream::eModeWrite))
            return {};
        if (PerformMetaOperation(object, type, nullptr, eMetaOpSerialize, &stream) == eOpFailed || stream.HasError() ||
            stream.Close() != 1)
            return {};
    }
    return file.GetBytes();
}

std::vector<uint8_t> MakeDemoPoseBytes(float degrees, const char* name) {
    const float times[2] = {0.0f, kDemoPoseLength};
    int32_t modes[2] = {eTangentKnot, eTangentKnot};
    Transform keys[2];
    // A rotation quaternion holds half the angle, in radians: 90 degrees gives 0.7854, so z and w
    // are both about 0.7071. 0 degrees gives z 0 and w 1, no rotation.
    const float half = degrees * 0.5f * 0.017453292f;
    for (Transform& key : keys) {
        key.mRot = Quaternion{0.0f, 0.0f, std::sin(half), std::cos(half)};
        key.mTrans = Vector3{1.0f, 0.0f, 0.0f};
    }
    RegisterAnimatedValueTypes();
    // One key: the pose holds for the whole length.
    const EncodedKeyTrack track = EncodeTransformKeys(times, modes, keys, 1, 24);
    // The value's kind sits in the bits from 24 up, with the flag added below it.
    const int32_t flags = (eValueKindNodeTransform << 24) | kAnimValueHomogeneous;
    EncodedAnimationValue* value =
        track.mValues.empty() ? nullptr : MakeCompressedTransformValue(track, Symbol(kDemoArmJointNames[1]), flags);
    // Null when the encoder gave no values or the value could not be made; the caller then sees an
    // empty result.
    if (!value)
        return {};
    Animation animation;
    animation.mName = Symbol(name);
    animation.mLength = kDemoPoseLength;
    animation.AddValue(value);
    return animation.WriteFileBytes();
}

void FillDemoHeroStyle(StyleGuide& guide) {
    ActingPaletteClass* calm = guide.AddPaletteClass(true);
    calm->mName = "calm";
    calm->mAlternateNames.Add(String("relaxed"));
    // Resources are set by name, which is why a cache must exist before this function runs.
    calm->GetDefaultPaletteGroup()->mIdle.SetFromName(kDemoPoseDownName);
    ActingPaletteGroup* restless = calm->AddPaletteGroup(String("Restless"));
    restless->mIdleTransitionTimeOverride = 1.0f;
    restless->mIdleTransitionKind.mVal = ActingPaletteGroup::EnumIdleTransition::transitionEaseInOut;
    ActingPalette* palette = calm->AddNewPalette();
    palette->mName = "gestures";
    palette->AddResource(String(kDemoPoseUpName));
    guide.AddPaletteClass(true)->mName = "wave";
}

// "wave" exists in both guides, but "calm" only in the plain one.
void FillDemoHeroHappyStyle(StyleGuide& guide) { guide.AddPaletteClass(true)->mName = "wave"; }

std::vector<uint8_t> MakeDemoHeroStyleBytes() {
    // Declared before the guide, so it is destroyed after it and outlives the guide's handles.
    auto cache = EnsureCache();
    StyleGuide guide;
    FillDemoHeroStyle(guide);
    return MakeMetaFileBytes(&guide, "StyleGuide");
}

std::vector<uint8_t> MakeDemoHeroHappyStyleBytes() {
    auto cache = EnsureCache();
    StyleGuide guide;
    FillDemoHeroHappyStyle(guide);
    return MakeMetaFileBytes(&guide, "StyleGuide");
}

std::vector<uint8_t> MakeDemoOverrideMapBytes() {
    auto cache = EnsureCache();
    StyleGuideMapper map;
    // The key is the guide asked for, the value the one played in its place. "Bob.style" is only a
    // name here; AddDemoActing stages no such file.
    map.mStyleGuideMap[Handle<StyleGuide>("Bob.style")] = Handle<StyleGuide>(kDemoHeroStyleName);
    return MakeMetaFileBytes(&map, "StyleGuideMapper");
}

std::vector<uint8_t> MakeDemoActorMapBytes() {
    auto cache = EnsureCache();
    ActorAgentMapper map;
    map.mActorAgentMap.SetKeyValue(Symbol("Bob"), String("Hero"));
    // "Narrator" goes into the action actors alone and gets no agent in the map above.
    map.mActionActors.insert(String("Narrator"));
    return MakeMetaFileBytes(&map, "ActorAgentMapper");
}

std::vector<uint8_t> MakeDemoActingPrefsBytes() {
    auto cache = EnsureCache();
    PropertySet prefs;
    prefs.SetKeyValue(Symbol("Actor to Agent Map"), String(kDemoActorMapName));
    prefs.SetKeyValue(Symbol("Style Guide Override Map"), String(kDemoOverrideMapName));
    prefs.SetKeyValue(Symbol("Style Idle Transition Time"), 0.5f);
    IdleSlotDefaults slot;
    // The three times and the two styles are not all alike, so mixed-up fields would show: 0.25 s
    // in, 1 s between, 0.5 s out.
    slot.mTransitionInDefault = MakeTransition(0.25f, eIdleTransitionEase);
    slot.mTransitionDefault = MakeTransition(1.0f, eIdleTransitionLinear);
    slot.mTransitionOutDefault = MakeTransition(0.5f, eIdleTransitionLinear);
    slot.mBasePriority = 100;
    // The argument is not the number in the key: by the header, 2 gives the key that ends in "Idle
    // Slot 1".
    prefs.SetKeyValue(Symbol(GetIdleSlotDefaultsKeyName(2)), slot);
    return MakeMetaFileBytes(&prefs, "PropertySet");
}

// The && chain makes each file's bytes only when its turn comes. After a failure the later files
// are not made, and those already written stay in the staging folder.
bool AddDemoActing(const std::string& stagingDir, QVArchive::SourceMap& sources, std::string& error) {
    return WriteStagedDemoFile(stagingDir, kDemoPoseDownName, MakeDemoPoseBytes(0.0f, kDemoPoseDownName), sources,
                               error) &&
           WriteStagedDemoFile(stagingDir, kDemoPoseUpName, MakeDemoPoseBytes(90.0f, kDemoPoseUpName), sources,
                               error) &&
           WriteStagedDemoFile(stagingDir, kDemoIdleDownName, MakeIdleChoreBytes(kDemoIdleDownName, kDemoPoseDownName),
                               sources, error) &&
           WriteStagedDemoFile(stagingDir, kDemoIdleUpName, MakeIdleChoreBytes(kDemoIdleUpName, kDemoPoseUpName),
                               sources, error) &&
           WriteStagedDemoFile(stagingDir, kDemoHeroStyleName, MakeDemoHeroStyleBytes(), sources, error) &&
           WriteStagedDemoFile(stagingDir, kDemoHeroHappyStyleName, MakeDemoHeroHappyStyleBytes(), sources, error) &&
           WriteStagedDemoFile(stagingDir, kDemoOverrideMapName, MakeDemoOverrideMapBytes(), sources, error) &&
           WriteStagedDemoFile(stagingDir, kDemoActorMapName, MakeDemoActorMapBytes(), sources, error) &&
           WriteStagedDemoFile(stagingDir, kDemoActingPrefsName, MakeDemoActingPrefsBytes(), sources, error);
}
