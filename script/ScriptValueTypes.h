#pragma once
// Script conversions of types that later folders own (language proxies, animation-or-chore pairs
// and their kin). Each owner registers its own types here at start-up, by the type's name, so that
// any number of folders can add types without replacing each other's. Main thread only.
#include <cstdint>

class PropertySet;
class Symbol;
class TypeDescription;
struct lua_State;

struct ScriptValueTypeOps {
    // Pushes the value as exactly one script value; false when it pushed nothing.
    bool (*mpPush)(lua_State* L, void* value, TypeDescription* type) = nullptr;
    // Sets the key of the set from the script value at the index; false when it set nothing.
    bool (*mpSetKeyFromTable)(lua_State* L, PropertySet* set, const Symbol& key, TypeDescription* type,
                              int32_t index) = nullptr;
};

// Registers (or replaces) the conversions of the type of that canonical name.
void RegisterScriptValueType(const char* canonicalName, const ScriptValueTypeOps& ops);
// Forgets every registration (tests).
void ClearScriptValueTypes();
// The conversions registered for the type, or null.
const ScriptValueTypeOps* FindScriptValueType(const TypeDescription* type);
