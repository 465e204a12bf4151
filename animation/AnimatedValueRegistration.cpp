/*
 * Makes the animated value classes known to the type system before animation files are read. The
 * description getters are called for their effect: asking for a description builds it.
 * RegisterAnimatedValueTypes runs through the value types first, then lets the other families add
 * their classes to the list that Animation keeps of storable classes.
 */
#include "animation/AnimatedValueRegistration.h"

#include "animation/Animation.h"
#include "animation/CompressedKeys.h"
#include "animation/CompressedPhonemeKeys.h"
#include "animation/CompressedTracks.h"
#include "animation/CompressedVertexKeys.h"
#include "animation/HandleValues.h"
#include "animation/KeyframedValue.h"
#include "animation/SingleValue.h"
#include "animation/SkeletonPoseTypes.h"
#include "animation/TextValues.h"

namespace {

// The returned descriptions are dropped on purpose; the call itself does the work.
template <class T>
void RegisterFamily() {
    GetTypeDescription<KeyframedValue<T>>();
    GetTypeDescription<CompressedKeys<T>>();
    GetTypeDescription<SingleValue<T>>();
}

// Asks for the descriptions itself, so it does not depend on RegisterFamily having run for T.
template <class T>
void RegisterStoredFamily() {
    Animation::RegisterStoredValueClass(GetTypeDescription<KeyframedValue<T>>());
    Animation::RegisterStoredValueClass(GetTypeDescription<CompressedKeys<T>>());
    Animation::RegisterStoredValueClass(GetTypeDescription<SingleValue<T>>());
}

} // namespace

// The 21 value types in their fixed order; then the stored-class lists of the other families.
void RegisterAnimatedValueTypes() {
    RegisterFamily<AnimOrChore>();
    RegisterFamily<bool>();
    RegisterFamily<Color>();
    RegisterFamily<float>();
    RegisterFamily<Handle<D3DMesh>>();
    RegisterFamily<Handle<Dlg>>();
    RegisterFamily<Handle<Font>>();
    RegisterFamily<Handle<PhonemeTable>>();
    RegisterFamily<Handle<PropertySet>>();
    RegisterFamily<Handle<SoundData>>();
    RegisterFamily<Handle<K3Texture>>();
    RegisterFamily<int>();
    RegisterFamily<PhonemeKey>();
    RegisterFamily<Quaternion>();
    RegisterFamily<ScriptEnum>();
    RegisterFamily<String>();
    RegisterVertexAnimationTypes(); // positions, then normals
    RegisterFamily<Transform>();
    RegisterFamily<Vector3>();
    RegisterFamily<Polar>();
    RegisterAnimatedHandleValueTypes();
    RegisterTextAndPhonemeValueTypes();
    RegisterCompressedTrackTypes();
    RegisterSkeletonPoseTypes();
}

void RegisterTextAndPhonemeValueTypes() {
    // Registered alone because it is a single class, not a template over a value type with three
    // forms.
    Animation::RegisterStoredValueClass(GetTypeDescription<CompressedPhonemeKeys>());
    RegisterStoredFamily<PhonemeKey>();
    RegisterStoredFamily<ScriptEnum>();
    RegisterStoredFamily<String>();
}
