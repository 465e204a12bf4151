#pragma once
// A named list of acting resources (owned) with its acting settings. The third level of the override
// tree: its set's parent is its palette class's, and each resource's parent is the palette's set.
// The timings, "mActiveDuring", "mFirstActionEndRel" and the switches are only stored, copied and
// serialised. Main thread only.
#include "chore/ActingOverridablePropOwner.h"
#include "core/DCArray.h"
#include "core/Ptr.h"
#include "core/UID.h"

class ActingResource;

class ActingPalette : public ActingOverridablePropOwner, public UID::Owner {
public:
    struct EnumActiveDuring : EnumBase {
        enum Value : int32_t { always = 1, talking = 2, listening = 3 };
        int32_t mVal = talking;
    };
    struct EnumEndRelativeTo : EnumBase {
        enum Value : int32_t { beginning = 1, end = 2, transition = 3 };
        int32_t mVal = beginning;
    };

    ActingPalette();
    // A palette of that group (its class passes its default group id).
    explicit ActingPalette(int32_t groupMembershipUID);
    // Copies every member; the resources are duplicated, so each palette owns its own.
    ActingPalette(const ActingPalette& other);
    ActingPalette& operator=(const ActingPalette&) = delete;
    ~ActingPalette() override;

    TypeDescription* GetTypeDescription() const override;
    void* GetObjectPointer() override { return static_cast<ActingOverridablePropOwner*>(this); }

    // A resource under this palette's set, appended, naming that animation or chore (by the name's
    // extension; other names leave it empty).
    ActingResource* AddResource(const String& name);
    // Removes and destroys every resource of that name (letter case ignored).
    void RemoveResource(const String& name);
    int32_t GetNumResources() const { return mResourcePtrs.GetSize(); }
    ActingResource* GetResource(int32_t index) const { return mResourcePtrs[index]; }

    // The copy a palette class makes of its palettes: overrides under newParent, a new id from the
    // generator, the settings (not the flags and switches), and duplicated resources.
    static void CopyFrom(const ActingPalette& source, ActingPalette& destination, UID::Generator& generator,
                         const Handle<PropertySet>& newParent);

    // eMetaOpSerialize and eMetaOpLoadDependentResources of the type.
    static int32_t MetaSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);
    static int32_t MetaLoadDependentResources(void* object, TypeDescription* description, MemberDescription* member,
                                              void* userData);

    String mName = "please enter palette name";
    EnumActiveDuring mActiveDuring;
    TRange<float> mTimeBetweenActions{2.0f, 10.0f};
    TRange<float> mFirstActionDelayRange;
    TRange<float> mSpilloutBufPreRange;
    TRange<float> mSpilloutBufPostRange;
    DCArray<Ptr<ActingResource>> mResourcePtrs;
    int32_t mGroupMembershipUID = -1;
    Flags mFlags;
    EnumEndRelativeTo mFirstActionEndRel;
    int32_t mOverrunAllowed = 1;
    int32_t mDisableAct = 0;
    int32_t mJunket = 1;

private:
    void DeleteResources();
    void ReparentResources();
};

QV_TYPE_NAME(ActingPalette, "ActingPalette");
QV_TYPE_NAME(ActingPalette::EnumActiveDuring, "ActingPalette::EnumActiveDuring");
QV_TYPE_NAME(ActingPalette::EnumEndRelativeTo, "ActingPalette::EnumEndRelativeTo");
QV_DECLARE_TYPE_DESCRIPTION(ActingPalette);
QV_DECLARE_TYPE_DESCRIPTION(ActingPalette::EnumActiveDuring);
QV_DECLARE_TYPE_DESCRIPTION(ActingPalette::EnumEndRelativeTo);
