#pragma once
#include "script/vm/VmApi.h"

#include <utility>

// Runs body(L) under the machine's entry guard: an error raised inside, outside any protected call,
// unwinds here (reported by the panic handler) instead of ending the process. Engine code wraps
// every use of the C interface that is not already inside a script call in one of these.
// Answers the status: 0 when the body returned normally.
template <class Body>
int ScriptGuard(lua_State* L, Body&& body) {
    using BodyType = std::remove_reference_t<Body>;
    return VmRunGuarded(
        L, [](lua_State* state, void* userData) { (*static_cast<BodyType*>(userData))(state); },
        const_cast<std::remove_const_t<BodyType>*>(&body));
}
