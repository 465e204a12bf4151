#pragma once
#include "core/Callbacks/FunctionBase.h"
#include "core/Symbol.h"
#include "meta/resource/Handle.h"

class PropertySet;

// A change callback that mirrors the watched value into a key of another set. It holds the target
// by handle (PropertySet::GetHandle), so a target that died meanwhile is simply not written: a
// write happens only when the handle still dereferences. Made on the engine heap.
class PropertyKeyFunction final : public FunctionBase {
public:
    PropertyKeyFunction(PropertySet* target, const Symbol& key);
    ~PropertyKeyFunction() override;

    // Same target record and same key.
    bool IsEqual(const FunctionBase* other) const override;
    // Writes the value into the target key (own, else created at the end of its write-target
    // chain).
    void Call(void* argument, TypeDescription* argDescription) override;

    const Handle<PropertySet>& GetTarget() const { return mhTarget; }
    const Symbol& GetKey() const { return mKey; }

private:
    Handle<PropertySet> mhTarget;
    Symbol mKey;
};
