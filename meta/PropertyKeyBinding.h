#pragma once
#include "core/Callbacks/MethodOptimizedImpl.h"
#include "core/Symbol.h"
#include "meta/PropertySet.h"

// Binds a member function of an object as a change callback of the key; the set owns the callback,
// and RemoveAllCallbacks(object) takes every binding of the object off again. The modules bind
// their settings this way.
template <class C, class T>
bool BindKeyCallback(PropertySet& set, const Symbol& key, C* object, void (C::*method)(T)) {
    return set.AddKeyCallback(key, new MethodOptimizedImpl<C, void(T)>(object, method));
}
