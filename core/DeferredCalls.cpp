/*
 * Forwards deferred calls to the script services, refusing a null function first.
 */
#include "core/DeferredCalls.h"

#include "core/ScriptServices.h"

bool PushDeferredCall(DeferredCallFunction function, void* userData) {
    return function && ScriptServices::Get().PushDeferredCall(function, userData);
}
