// The container half of the default conversion (eMetaOpConvertFrom).
#include "core/ContainerInterface.h"
#include "meta/MemberDescription.h"
#include "meta/MetaOperation.h"
#include "meta/MetaOperations_local.h"
#include "meta/TypeDescription.h"

namespace {

// MetaConvertContainers looks up the container part of target and source, then copies the source's
// elements index by index and turns keys and values into the target's types on the way. Elements
// whose types already agree are passed through as they are; the others go through a temporary that
// is deleted once it has been stored. If either side has no container part the answer is
// eOpNotApplicable, which TypeRegistry::ConvertContainer takes as its cue to try the scalar pairs.
const Symbol kContainerInterfaceSymbol("ContainerInterface");

// The object's ContainerInterface part, found through its base-class members; null when it has none.
ContainerInterface* AsContainer(void* object, TypeDescription* description) {
    if (!object || !description)
        return nullptr;
    if (description->mNameSymbol == kContainerInterfaceSymbol)
        return static_cast<ContainerInterface*>(object);
    // Offsets add up as the search descends depth first: a part at offset 8 inside a base at
    // offset 16 is found at object + 24. An object that merely holds a container as an ordinary
    // member does not count as one.
    for (MemberDescription* part = description->mpFirstMember; part; part = part->mpNext) {
        if (!(part->mFlags & kMemberBaseClass))
            continue;
        ContainerInterface* found =
            AsContainer(static_cast<char*>(object) + part->mOffset, part->GetMemberTypeDescription());
        if (found)
            return found;
    }
    return nullptr;
}

// The source element itself when the types agree, else a new target-typed copy converted from it
// (the caller deletes it through `made`). Null for an absent element.
const void* ConvertElement(const void* element, TypeDescription* from, TypeDescription* to, void*& made) {
    made = nullptr;
    if (!element || from == to || !to)
        return element;
    made = to->New();
    if (!made)
        return nullptr;
    MetaConvertFromData data;
    data.mpSource = element;
    data.mpSourceDescription = from;
    PerformMetaOperation(made, to, nullptr, eMetaOpConvertFrom, &data);
    return made;
}

} // namespace

int32_t MetaConvertContainers(void* target, TypeDescription* targetDescription, const void* source,
                              TypeDescription* sourceDescription) {
    ContainerInterface* to = AsContainer(target, targetDescription);
    ContainerInterface* from = AsContainer(const_cast<void*>(source), sourceDescription);
    if (!to || !from)
        return eOpNotApplicable;
    TypeDescription* fromValue = from->GetContainerDataClassDescription();
    TypeDescription* toValue = to->GetContainerDataClassDescription();
    TypeDescription* fromKey = from->GetContainerKeyClassDescription();
    TypeDescription* toKey = to->GetContainerKeyClassDescription();
    int32_t count = from->GetSize();
    for (int32_t index = 0; index < count; ++index) {
        void* madeKey = nullptr;
        void* madeValue = nullptr;
        const void* key = from->IsKeyed() ? ConvertElement(from->GetKey(index), fromKey, toKey, madeKey) : nullptr;
        const void* value = ConvertElement(from->GetElement(index), fromValue, toValue, madeValue);
        // The temporaries die right after this call, so a target container must not keep the
        // pointers it is handed.
        to->SetElement(index, key, value);
        if (madeKey)
            toKey->Delete(madeKey);
        if (madeValue)
            toValue->Delete(madeValue);
    }
    return eOpDone;
}
