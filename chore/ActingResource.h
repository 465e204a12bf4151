#pragma once
// One animation or chore of an acting palette, with its own overrides (the lowest level of the
// override tree; its parent is the palette's override set). Stored as the override part, then the
// AnimOrChore.
#include "animation/AnimOrChore.h"
#include "chore/ActingOverridablePropOwner.h"

class ActingResource : public ActingOverridablePropOwner {
public:
    ActingResource() = default;
    explicit ActingResource(const Handle<PropertySet>& parent) : ActingOverridablePropOwner(parent) {}
    ActingResource(const ActingResource& other) = default;
    ~ActingResource() override = default;

    TypeDescription* GetTypeDescription() const override;
    void* GetObjectPointer() override { return this; }

    // The destination's overrides become the source's under newParent; mResource names the same
    // animation or chore.
    static void CopyFrom(const ActingResource& source, ActingResource& destination,
                         const Handle<PropertySet>& newParent);

    AnimOrChore mResource;
};

QV_TYPE_NAME(ActingResource, "ActingResource");
QV_DECLARE_TYPE_DESCRIPTION(ActingResource);
