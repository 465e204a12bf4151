#include "meta/PropertyKeyFunction.h"

#include "meta/PropertySet.h"
#include "meta/PropertySet_local.h"

PropertyKeyFunction::PropertyKeyFunction(PropertySet* target, const Symbol& key) : mKey(key) {
    if (target)
        mhTarget = target->GetHandle();
}

PropertyKeyFunction::~PropertyKeyFunction() { mhTarget.Clear(); }

// Compares handle records, not set addresses. A null or a callback of another class is unequal.
bool PropertyKeyFunction::IsEqual(const FunctionBase* other) const {
    auto* same = dynamic_cast<const PropertyKeyFunction*>(other);
    return same && same->mhTarget.GetHandleObjectInfo() == mhTarget.GetHandleObjectInfo() && same->mKey == mKey;
}

void PropertyKeyFunction::Call(void* argument, TypeDescription* argDescription) {
    if (!argument || !argDescription)
        return;
    PropertySet* target = DerefPropertySet(mhTarget);
    if (!target)
        return;
    PropertySet* owner = nullptr;
    // Write mode creates a missing key and reports in owner the set that really holds it, possibly
    // the end of the write-target chain. SetValue needs that set to notify the right watchers.
    if (PropertySet::KeyInfo* key = target->FindKeyInfo(mKey, &owner, PropertySet::eFindWrite))
        key->SetValue(owner, argument, argDescription);
}
