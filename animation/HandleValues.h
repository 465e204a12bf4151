#pragma once
// Animated values of resource handles and of AnimOrChore: tracks that switch, over time, which mesh,
// texture, sound, phoneme table, property set, dialog graph or chore a target uses. They never
// blend: at any time a track yields exactly one of its key values, or the empty value; the
// contribution never scales it, and an additive track writes the value unchanged into
// mAdditiveValue with contribution 0.
//
// The keyed, compressed and constant tracks are the generic ones (KeyframedValue, CompressedKeys,
// SingleValue) over these value rules:
//   handles   linear (a, b, u) -> b; cubic (p0, p1, p2, p3, u) -> p3. So between L and H: L when L
//             is stepped; H for a knot pair; by H's mode otherwise (flat L, smooth the key after H
//             or H itself, any other H).
//   pairs     linear and cubic -> the earlier key below u = 0.5, else the later one (u of exactly
//             0.5 and NaN give the later key). A stepped L gives L.
// Values are handle references only: nothing here loads, locks or compares a resource. Keys read
// from a stream bind their names with the handle's own target type, and pairs read back unlocked.
//
// Instances: KeyframedValue, CompressedKeys and SingleValue of Handle<D3DMesh>, Handle<Dlg>,
// Handle<Font>, Handle<PhonemeTable>, Handle<PropertySet>, Handle<SoundData>, Handle<K3Texture> and
// AnimOrChore; KeyframedValue<Handle<Chore>> only. The font and its description are the renderer's,
// handed to meta's table of owned types (RegisteredTypes.h) at its install.
#include "animation/AnimOrChore.h"
#include "animation/AnimationValueReflection.h"
#include "animation/CompressedKeys.h"
#include "animation/Interpolation.h"
#include "animation/KeyframedValue.h"
#include "animation/SingleValue.h"
#include "meta/HandleReflection.h"
#include "meta/PropertySet.h"
#include "meta/RegisteredTypes.h"
#include "meta/resource/Handle.h"

template <class X>
struct AnimatedValueTraits<Handle<X>> {
    static Handle<X> Default() { return Handle<X>(); }
    static Handle<X> Zero() { return Handle<X>(); }
    static Handle<X> Blend(const Handle<X>&, const Handle<X>& b, float) { return b; }
    static Handle<X> Cubic(const Handle<X>&, const Handle<X>&, const Handle<X>&, const Handle<X>& p3, float) {
        return p3;
    }
    static Handle<X> ScaleAdditive(const Handle<X>& v, float) { return v; }
};

template <>
struct AnimatedValueTraits<AnimOrChore> {
    static AnimOrChore Default() { return AnimOrChore(); }
    static AnimOrChore Zero() { return AnimOrChore(); }
    static AnimOrChore Blend(const AnimOrChore& a, const AnimOrChore& b, float u) { return u < 0.5f ? a : b; }
    static AnimOrChore Cubic(const AnimOrChore&, const AnimOrChore& p1, const AnimOrChore& p2, const AnimOrChore&,
                             float u) {
        return u < 0.5f ? p1 : p2;
    }
    static AnimOrChore ScaleAdditive(const AnimOrChore& v, float) { return v; }
};

// Calls visit(ValueTypeTag<V>{}) for each value type with the whole family (keyed, compressed and
// constant tracks), in registration order.
template <class Visit>
void ForEachAnimatedHandleValueType(Visit&& visit) {
    visit(ValueTypeTag<Handle<D3DMesh>>{});
    visit(ValueTypeTag<Handle<Dlg>>{});
    visit(ValueTypeTag<Handle<Font>>{});
    visit(ValueTypeTag<Handle<PhonemeTable>>{});
    visit(ValueTypeTag<Handle<PropertySet>>{});
    visit(ValueTypeTag<Handle<SoundData>>{});
    visit(ValueTypeTag<Handle<K3Texture>>{});
    visit(ValueTypeTag<AnimOrChore>{});
}

#define QV_ANIMATED_HANDLE_VALUE_EXTERN(V)                                                                             \
    extern template class KeyframedValue<V>;                                                                           \
    extern template class CompressedKeys<V>;
QV_ANIMATED_HANDLE_VALUE_EXTERN(Handle<D3DMesh>)
QV_ANIMATED_HANDLE_VALUE_EXTERN(Handle<Dlg>)
QV_ANIMATED_HANDLE_VALUE_EXTERN(Handle<Font>)
QV_ANIMATED_HANDLE_VALUE_EXTERN(Handle<PhonemeTable>)
QV_ANIMATED_HANDLE_VALUE_EXTERN(Handle<PropertySet>)
QV_ANIMATED_HANDLE_VALUE_EXTERN(Handle<SoundData>)
QV_ANIMATED_HANDLE_VALUE_EXTERN(Handle<K3Texture>)
QV_ANIMATED_HANDLE_VALUE_EXTERN(AnimOrChore)
#undef QV_ANIMATED_HANDLE_VALUE_EXTERN
extern template class KeyframedValue<Handle<Chore>>;

// Builds the descriptions of the handle and pair value classes (keyed, compressed, constant per
// value type, then KeyframedValue<Handle<Chore>>). Part of the animated value registration.
void RegisterAnimatedHandleValueTypes();

// This folder's types in meta's external table and its animatable handle targets: AnimOrChore,
// KeyframedValue<Handle<Chore>>, KeyframedValue<AnimOrChore>; Animation, Dlg, DialogResource,
// InputMapper and SaveGame for the start-up handle batch. Called from the folder's install, before
// the type registration.
void InstallAnimatedHandleTypes();
