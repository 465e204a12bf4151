/*
 * Maps a type's name to the callbacks that convert its values for scripts, in one process-wide
 * list. Registering a name again overwrites its entry in place, so a name never has two entries.
 */
#include "script/ScriptValueTypes.h"

#include "core/Symbol.h"
#include "meta/TypeDescription.h"

#include <vector>

namespace {

struct Registration {
    Symbol mName;
    ScriptValueTypeOps mOps;
};

// A handful of types: a flat list beats a map. Never destroyed at exit.
std::vector<Registration>& Registrations() {
    static auto* sList = new std::vector<Registration>();
    return *sList;
}

} // namespace

void RegisterScriptValueType(const char* canonicalName, const ScriptValueTypeOps& ops) {
    const Symbol name(canonicalName);
    for (Registration& registration : Registrations()) {
        if (registration.mName == name) {
            registration.mOps = ops;
            return;
        }
    }
    Registrations().push_back({name, ops});
}

void ClearScriptValueTypes() { Registrations().clear(); }

// The result points into the vector: a later registration can move the entries and a clear ends
// them, so it must not be kept.
const ScriptValueTypeOps* FindScriptValueType(const TypeDescription* type) {
    if (!type || Registrations().empty())
        return nullptr;
    for (const Registration& registration : Registrations())
        if (registration.mName == type->mNameSymbol)
            return &registration.mOps;
    return nullptr;
}
