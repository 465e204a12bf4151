// The description of HandleLock<PropertySet>: a handle that keeps its set loaded.
#include "meta/HandleLockReflection.h"
#include "meta/PropertySet.h"

TypeDescription* TypeDescriptionGetter<HandleLock<PropertySet>>::Get() {
    static TypeDescription sDescription;
    return BuildHandleLockDescription<PropertySet>(sDescription);
}
