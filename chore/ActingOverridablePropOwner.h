#pragma once
// The base of the acting objects (style guides, palette classes, palettes, resources) whose playback
// properties are overridden level by level. Each owner may hold a property set of its own overrides
// whose single parent is the override set of the level above, so a key read with parents finds the
// nearest override. An owner that overrides nothing has no set at all; the set is made by the first
// call that needs it and comes from (and goes back to) the "PropertySet" pool.
//
// Stored form: the u32 marker 0xBEEFF00D, the flags member, then the property set unless bit 0 of
// the flags says there is none. Data without the marker is an older form that starts directly with
// the property set. Main thread only.
#include "animation/Skeleton.h"
#include "core/Flags.h"
#include "core/Map.h"
#include "core/String.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/EnumBase.h"
#include "meta/PropertySet.h"
#include "meta/TypeName.h"
#include "meta/resource/Handle.h"

#include <cstdint>

class MemberDescription;
class TypeDescription;

// The reflected form of a tangent mode (eTangentUnknown 0 … eTangentFlat 4), the value type of the
// "Blending" key.
struct TangentModeValue : EnumBase {
    int32_t mVal = 0;
};

// The "Resource Groups" key's value: resource-group name → value.
struct ResourceGroups {
    Map<String, float> mGroups;
};

class ActingOverridablePropOwner {
public:
    // Marks the stored form; see the header comment.
    static constexpr uint32_t kMarker = 0xBEEFF00D;
    // Bit 0 of mSerializationFlags: no overrides stored.
    static constexpr uint32_t kNoOverrides = 0x1;

    ActingOverridablePropOwner() = default;
    explicit ActingOverridablePropOwner(const Handle<PropertySet>& parent);
    // Copies the parent handle and, when the source has a set, its own keys into a new set that
    // keeps the source set's parents.
    ActingOverridablePropOwner(const ActingOverridablePropOwner& other);
    // Replaces the overrides by the source's, keeping this object's single parent (CopyOverridesFrom
    // with the null handle).
    ActingOverridablePropOwner& operator=(const ActingOverridablePropOwner& other);
    virtual ~ActingOverridablePropOwner();

    virtual TypeDescription* GetTypeDescription() const = 0;
    virtual void* GetObjectPointer() = 0;

    // Replaces the destination's overrides by the source's. The destination ends with newParent as
    // its only parent, or, when that is null or not loadable, with its old parent when it had
    // exactly one; otherwise without parent.
    static void CopyOverridesFrom(const ActingOverridablePropOwner& source, ActingOverridablePropOwner& destination,
                                  const Handle<PropertySet>& newParent);

    void SetOverridableParent(const Handle<PropertySet>& parent);
    const Handle<PropertySet>& GetOverridableParent() const { return mhOverridableParent; }
    // Makes the set when absent and links the parent when it is not linked yet.
    PropertySet* EnsureOverridableValues();
    // The set, or null when none was made yet.
    PropertySet* GetOverridableValues() const { return mpOverridableValues; }
    // The handle naming the set (made and registered when needed); children take it as parent.
    Handle<PropertySet> GetOverridableValuesHandle();
    // The eight overridable keys with their types' defaults, in their fixed order.
    void CreateDefaultKeys();

    // Write the key into this owner's own set (created there when absent).
    void SetPriority(int32_t priority);
    void SetFadeTime(float seconds);
    void SetPreDelay(float seconds);
    void SetPostDelay(float seconds);
    void SetBlending(int32_t tangentMode);
    // The nearest level's value (added to this owner's own set when no level has the key). Writing
    // through the pointer changes the level that holds it.
    TRange<float>* GetScaleRange();
    TRange<float>* GetContributionRange();

    uint32_t GetSerializationFlags() const { return uint32_t(mSerializationFlags.mFlags); }

    // eMetaOpSerialize of the type (read or write).
    static int32_t MetaSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);

    // The owner part of an object whose description derives from ActingOverridablePropOwner.
    static ActingOverridablePropOwner* FromObject(void* object, TypeDescription* description);

    Flags mSerializationFlags;

private:
    void DestroyOverridableValues();
    void LinkParent();
    TRange<float>* GetRange(const Symbol& key);

    PropertySet* mpOverridableValues = nullptr;
    Handle<PropertySet> mhOverridableParent;
};

// The overridable keys, in their creation order.
namespace acting_keys {
extern const Symbol kPriority;
extern const Symbol kFadeTime;
extern const Symbol kPreDelay;
extern const Symbol kPostDelay;
extern const Symbol kScaleRange;
extern const Symbol kBlending;
extern const Symbol kContributionRange;
extern const Symbol kResourceGroups;
} // namespace acting_keys

QV_TYPE_NAME(TangentModeValue, "EnumeTangentModes");
QV_TYPE_NAME(ResourceGroups, "ResourceGroups");
QV_TYPE_NAME(ActingOverridablePropOwner, "ActingOverridablePropOwner");
QV_DECLARE_TYPE_DESCRIPTION(TangentModeValue);
QV_DECLARE_TYPE_DESCRIPTION(ResourceGroups);
QV_DECLARE_TYPE_DESCRIPTION(ActingOverridablePropOwner);
