// Binding group "property sets": listing, creating, reading, writing and removing keys, parents,
// local copies, imports, key-change callbacks and the save-game marks. A set argument is a name
// (given the "prop" extension) or a set's script object; every row loads the set on demand, and a
// set that is absent or cannot load counts as missing. Keys are strings or Symbol objects.
#include "core/ConsoleGuards.h"
#include "core/Set.h"
#include "meta/PropertySet.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"
#include "script/LUAFunction.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script/vm/VmAux.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

// Named: the unity build puts several binding files in one unit.
namespace property_set_rows {

// The set of the argument (loaded on demand), null when missing; the handle stays the caller's.
PropertySet* SetArg(lua_State* L, int32_t index, Handle<PropertySet>& handle) {
    handle = LuaGetPropertySetArg(L, index);
    return handle.Get();
}

bool OptionalBool(lua_State* L, int32_t index, bool fallback) {
    return lua_gettop(L) >= index ? lua_toboolean(L, index) != 0 : fallback;
}

bool SameSet(const HandleBase& handle, PropertySet* set) {
    return !handle.IsNull() && set->GetHandleObjectInfo() && handle.GetHandleObjectInfo() == set->GetHandleObjectInfo();
}

// A new table of the keys of the set and its ancestors, in ascending Symbol order.
void PushKeyTable(lua_State* L, PropertySet* set) {
    Set<Symbol> keys;
    set->GetKeys(keys, true);
    lua_createtable(L, int(keys.size()), 0);
    int32_t n = 0;
    for (const Symbol& key : keys) {
        LuaPushSymbol(L, key);
        lua_rawseti(L, -2, ++n);
    }
}

// A callback on (set, key) for the function argument: a non-empty string or number names a global
// function; any other value (an empty string included) is referenced itself. Null without memory.
LUAPropertyKeyCallback* MakeKeyCallback(lua_State* L, PropertySet* set, const Symbol& key, int32_t function) {
    auto* callback = new LUAPropertyKeyCallback();
    if (!callback)
        return nullptr;
    const String name = LuaStringArg(L, function);
    if (!name.empty()) {
        callback->SetFunctionName(name);
    } else {
        if (lua_gettop(L) < function)
            lua_settop(L, function);
        callback->SetFunctionFromStack(L, function);
    }
    callback->mKey = key;
    callback->mpPropertySet = set;
    callback->mpArgDescription = set->GetKeyType(key);
    return callback;
}

// A callback made only to compare: its reference goes, the registered equal one stays.
void DiscardKeyCallback(LUAPropertyKeyCallback* callback) {
    if (!callback)
        return;
    callback->LUAFunction::ClearFunction();
    delete callback;
}

// Registers the callback unless an equal one is there (then one line and it goes). A failed add
// has freed the callback already.
void AddKeyCallback(PropertySet* set, const Symbol& key, LUAPropertyKeyCallback* callback, const char* function) {
    if (!callback)
        return;
    if (set->HasKeyCallback(key, callback)) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "%s: the key has this callback already",
                      function);
        DiscardKeyCallback(callback);
        return;
    }
    if (!set->AddKeyCallback(key, callback))
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "%s: the callback cannot be added", function);
}

// The keys a multi-key row walks: the key source's (argument 2; nil means the set itself), with
// the ancestors' keys unless includeParents is false.
bool MultiKeys(lua_State* L, PropertySet* set, Set<Symbol>& keys) {
    const bool includeParents = OptionalBool(L, 4, true);
    PropertySet* source = set;
    Handle<PropertySet> sourceHandle;
    if (lua_gettop(L) >= 2 && !lua_isnil(L, 2)) {
        source = SetArg(L, 2, sourceHandle);
        if (!source)
            source = set;
    }
    source->GetKeys(keys, includeParents);
    return true;
}

// PropertyGetKeys(set) -> {Symbol, ...} of the set and its ancestors, or nil.
int PropertyGetKeys(lua_State* L) {
    Handle<PropertySet> handle;
    PropertySet* set = SetArg(L, 1, handle);
    lua_settop(L, 0);
    if (set)
        PushKeyTable(L, set);
    else
        lua_pushnil(L);
    return 1;
}

// PropertyKeys(set): the same table; a missing set is reported.
int PropertyKeys(lua_State* L) {
    Handle<PropertySet> handle;
    PropertySet* set = SetArg(L, 1, handle);
    lua_settop(L, 0);
    if (set) {
        PushKeyTable(L, set);
    } else {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "PropertyKeys: no such property set");
        lua_pushnil(L);
    }
    return 1;
}

// PropertyDontSaveInSaveGames(set): kept out of save games from now on.
int PropertyDontSaveInSaveGames(lua_State* L) {
    Handle<PropertySet> handle;
    if (PropertySet* set = SetArg(L, 1, handle)) {
        set->mPropertyFlags.Clear(PropertySet::eChangedByScript);
        set->mPropertyFlags.Set(PropertySet::eDontSaveInSaveGames);
    }
    lua_settop(L, 0);
    return 0;
}

// PropertyCreate(set, key, typeName[, value]): a new key with the type's default value (then the
// value, when given). A type name no type bears, or a type no key can hold, is reported.
int PropertyCreate(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Handle<PropertySet> handle = LuaGetPropertySetArg(L, 1);
    const Symbol key = LuaGetSymbolArg(L, 2);
    const String typeName = LuaStringArg(L, 3);
    TypeDescription* type = FindTypeDescription(Symbol(typeName.c_str()));
    if (!type) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "PropertyCreate: no type \"%s\"",
                      typeName.c_str());
    } else if (PropertySet* set = handle.Get()) {
        PropertySet* target = set->ResolveWriteEnd();
        const bool existed = target->ExistKey(key, false);
        if (!set->AddKey(key, type) && !existed)
            ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "PropertyCreate: a key cannot hold a \"%s\"",
                          typeName.c_str());
        else if (count > 3)
            LuaSetPropertyKeyValue(L, set, key, 4);
    }
    lua_settop(L, 0);
    return 0;
}

// PropertyClearKeys(set): every key and every key callback goes.
int PropertyClearKeys(lua_State* L) {
    Handle<PropertySet> handle;
    if (PropertySet* set = SetArg(L, 1, handle))
        set->ClearKeys(true);
    lua_settop(L, 0);
    return 0;
}

// PropertyClearGlobals(set): no parents.
int PropertyClearGlobals(lua_State* L) {
    Handle<PropertySet> handle;
    if (PropertySet* set = SetArg(L, 1, handle))
        set->ClearParents();
    lua_settop(L, 0);
    return 0;
}

// PropertyRemove(set, key): removes a local key; one only a parent holds stays.
int PropertyRemove(lua_State* L) {
    Handle<PropertySet> handle;
    PropertySet* set = SetArg(L, 1, handle);
    const Symbol key = LuaGetSymbolArg(L, 2);
    if (set)
        set->RemoveKey(key, true);
    lua_settop(L, 0);
    return 0;
}

// PropertyExists(set, key[, searchParents = true]) -> boolean.
int PropertyExists(lua_State* L) {
    Handle<PropertySet> handle;
    PropertySet* set = SetArg(L, 1, handle);
    const Symbol key = LuaGetSymbolArg(L, 2);
    const bool searchParents = OptionalBool(L, 3, true);
    const bool exists = set && set->ExistKey(key, searchParents);
    lua_settop(L, 0);
    lua_pushboolean(L, exists);
    return 1;
}

// PropertyGet(set, key) -> the key's value (from the set or its first ancestor holding it), or nil;
// a missing key is reported under "ScriptOutput".
int PropertyGet(lua_State* L) {
    // A set's script object already holds a count on its record, so one handle taken straight from the
    // reader stands for the several copies SetArg makes; a set named by text keeps SetArg's path.
    const bool byName = LuaIsString(L, 1);
    Handle<PropertySet> named;
    const HandleBase held =
        byName ? HandleBase() : LuaGetResourceHandleArg(L, 1, GetTypeDescription<PropertySet>(), kOwnExtension);
    PropertySet* set = byName ? SetArg(L, 1, named) : static_cast<PropertySet*>(held.GetHandleObjectPointer());
    const Symbol key = LuaGetSymbolArg(L, 2);
    lua_settop(L, 0);
    // One read lookup both answers whether the key exists and pushes its value.
    if (set && LuaPushFoundPropertyKeyValue(L, set, key, true))
        return 1;
    if (set)
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptOutput, "PropertyGet: no such key in \"%s\"",
                      set->GetName());
    lua_pushnil(L);
    return 1;
}

// PropertyGetKeyType(set, key) -> the Symbol of the value's type name, or nil.
int PropertyGetKeyType(lua_State* L) {
    Handle<PropertySet> handle;
    PropertySet* set = SetArg(L, 1, handle);
    const Symbol key = LuaGetSymbolArg(L, 2);
    lua_settop(L, 0);
    TypeDescription* type = set ? set->GetKeyType(key) : nullptr;
    if (type)
        LuaPushSymbol(L, Symbol(type->GetTypeName().c_str()));
    else
        lua_pushnil(L);
    return 1;
}

// PropertyGetKeyPropertySet(set, key) -> the set furthest up the parent chain that defines the key.
int PropertyGetKeyPropertySet(lua_State* L) {
    Handle<PropertySet> handle;
    PropertySet* set = SetArg(L, 1, handle);
    const Symbol key = LuaGetSymbolArg(L, 2);
    lua_settop(L, 0);
    LuaPushPropertySetValue(L, set ? set->FindKeyOrigin(key) : Handle<PropertySet>());
    return 1;
}

// PropertySetIsRuntime(set) -> the set when the engine made it at run time, else nil.
int PropertySetIsRuntime(lua_State* L) {
    Handle<PropertySet> handle;
    PropertySet* set = SetArg(L, 1, handle);
    lua_settop(L, 0);
    const bool runtime = set && set->mPropertyFlags.Test(PropertySet::eRuntime);
    LuaPushPropertySetValue(L, runtime ? handle : Handle<PropertySet>());
    return 1;
}

// PropertyGetValuePropertySet(set, key) -> the set in which the key's value resolves, or nil.
int PropertyGetValuePropertySet(lua_State* L) {
    Handle<PropertySet> handle;
    PropertySet* set = SetArg(L, 1, handle);
    const Symbol key = LuaGetSymbolArg(L, 2);
    lua_settop(L, 0);
    LuaPushPropertySetValue(L, set ? set->GetKeyOwner(key) : Handle<PropertySet>());
    return 1;
}

// PropertySet(set, key, value): writes an existing key; a key found nowhere is not created.
int PropertySetRow(lua_State* L) {
    Handle<PropertySet> handle;
    PropertySet* set = SetArg(L, 1, handle);
    const Symbol key = LuaGetSymbolArg(L, 2);
    if (set) {
        if (lua_gettop(L) < 3)
            lua_settop(L, 3);
        LuaSetPropertyKeyValue(L, set, key, 3);
    }
    lua_settop(L, 0);
    return 0;
}

// PropertyNumKeys(set[, includeParents = false]) -> the count (once per set holding a key), or nil.
int PropertyNumKeys(lua_State* L) {
    Handle<PropertySet> handle;
    PropertySet* set = SetArg(L, 1, handle);
    const bool includeParents = OptionalBool(L, 2, false);
    lua_settop(L, 0);
    if (set)
        lua_pushinteger(L, set->GetNumKeys(includeParents));
    else
        lua_pushnil(L);
    return 1;
}

// PropertyAddGlobal(set, parent): a new parent (not the set itself, nor an ancestor already); the
// callbacks of the keys that now resolve in it become pending.
int PropertyAddGlobal(lua_State* L) {
    Handle<PropertySet> handle;
    Handle<PropertySet> parentHandle;
    PropertySet* set = SetArg(L, 1, handle);
    PropertySet* parent = SetArg(L, 2, parentHandle);
    if (set && parent)
        set->AddParent(parentHandle, true);
    lua_settop(L, 0);
    return 0;
}

// PropertyHasGlobal(set, parent[, recursive = true]) -> boolean.
int PropertyHasGlobal(lua_State* L) {
    Handle<PropertySet> handle;
    Handle<PropertySet> parentHandle;
    PropertySet* set = SetArg(L, 1, handle);
    PropertySet* parent = SetArg(L, 2, parentHandle);
    const bool recursive = OptionalBool(L, 3, true);
    const bool has = set && parent && set->IsMyParent(parentHandle, recursive);
    lua_settop(L, 0);
    lua_pushboolean(L, has);
    return 1;
}

// PropertyGetGlobals(set) -> {parent, ...} of the direct parents in name order (those that cannot
// load left out); a missing set is reported and gives nothing.
int PropertyGetGlobals(lua_State* L) {
    Handle<PropertySet> handle;
    PropertySet* set = SetArg(L, 1, handle);
    lua_settop(L, 0);
    if (!set) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "PropertyGetGlobals: no such property set");
        return 0;
    }
    Set<Handle<PropertySet>> parents;
    set->GetParents(parents, false);
    lua_createtable(L, int(parents.size()), 0);
    int32_t n = 0;
    for (const Handle<PropertySet>& parent : parents) {
        if (parent.HasObject() && LuaPushPropertySet(L, parent))
            lua_rawseti(L, -2, ++n);
    }
    return 1;
}

// PropertyRemoveGlobal(set, parent[, mode]): mode 2 also removes the set's local keys that parent
// introduced; any other mode removes the parent only.
int PropertyRemoveGlobal(lua_State* L) {
    Handle<PropertySet> handle;
    Handle<PropertySet> parentHandle;
    PropertySet* set = SetArg(L, 1, handle);
    PropertySet* parent = SetArg(L, 2, parentHandle);
    const int32_t mode = lua_gettop(L) >= 3 ? LuaToInt(L, 3) : -1;
    if (set && parent)
        set->RemoveParent(parentHandle, mode == 2 ? 1 : 0);
    lua_settop(L, 0);
    return 0;
}

// PropertyIsLocal(set, key) -> whether the key's value resolves in the set itself.
int PropertyIsLocal(lua_State* L) {
    Handle<PropertySet> handle;
    PropertySet* set = SetArg(L, 1, handle);
    const Symbol key = LuaGetSymbolArg(L, 2);
    const bool local = set && SameSet(set->GetKeyOwner(key), set);
    lua_settop(L, 0);
    lua_pushboolean(L, local);
    return 1;
}

// PropertyMakeLocal(set, key) -> true when an inherited key became a local copy.
int PropertyMakeLocal(lua_State* L) {
    Handle<PropertySet> handle;
    PropertySet* set = SetArg(L, 1, handle);
    const Symbol key = LuaGetSymbolArg(L, 2);
    lua_settop(L, 0);
    bool made = false;
    if (set) {
        const Handle<PropertySet> owner = set->GetKeyOwner(key);
        if (owner.IsNull()) {
            ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "PropertyMakeLocal: no such key in \"%s\"",
                          set->GetName());
        } else if (!SameSet(owner, set) && set->CreateLocalKey(key)) {
            if (!set->mPropertyFlags.Test(PropertySet::eDontSaveInSaveGames))
                set->mPropertyFlags.Set(PropertySet::eChangedByScript);
            made = true;
        }
    }
    lua_pushboolean(L, made);
    return 1;
}

// The import rows: the source's keys into the target, skipping those of the exclusion set.
int ImportKeys(lua_State* L, bool withParents) {
    Handle<PropertySet> handle;
    Handle<PropertySet> sourceHandle;
    PropertySet* target = SetArg(L, 1, handle);
    PropertySet* source = SetArg(L, 2, sourceHandle);
    Handle<PropertySet> exclusion;
    if (lua_gettop(L) >= 3 && !lua_isnil(L, 3))
        exclusion = LuaGetPropertySetArg(L, 3);
    if (target && source)
        target->CopyKeysFrom(source, withParents, withParents, exclusion);
    lua_settop(L, 0);
    return 0;
}

// PropertyImportKeyValues(target, source[, exclusion]): the source's and its ancestors' keys, and
// the source's parents as parents.
int PropertyImportKeyValues(lua_State* L) { return ImportKeys(L, true); }

// PropertyImportLocalKeyValues(target, source[, exclusion]): the source's own keys only.
int PropertyImportLocalKeyValues(lua_State* L) { return ImportKeys(L, false); }

// PropertyAddKeyCallback(set, key, function): the function (a global's name or a value) runs as a
// script thread in the frame after each change of the key, with the key and its value.
int PropertyAddKeyCallback(lua_State* L) {
    Handle<PropertySet> handle;
    PropertySet* set = SetArg(L, 1, handle);
    const Symbol key = LuaGetSymbolArg(L, 2);
    if (set)
        AddKeyCallback(set, key, MakeKeyCallback(L, set, key, 3), "PropertyAddKeyCallback");
    lua_settop(L, 0);
    return 0;
}

// PropertyHasKeyCallback(set, key[, function]) -> whether the key has any callback, or this one.
int PropertyHasKeyCallback(lua_State* L) {
    Handle<PropertySet> handle;
    PropertySet* set = SetArg(L, 1, handle);
    const Symbol key = LuaGetSymbolArg(L, 2);
    bool has = false;
    if (set && lua_gettop(L) < 3) {
        has = set->HasKeyCallback(key, nullptr);
    } else if (set) {
        LUAPropertyKeyCallback* probe = MakeKeyCallback(L, set, key, 3);
        has = probe && set->HasKeyCallback(key, probe);
        DiscardKeyCallback(probe);
    }
    lua_settop(L, 0);
    lua_pushboolean(L, has);
    return 1;
}

// Removes the callback equal to (set, key, function); false when there was none.
bool RemoveKeyCallback(lua_State* L, PropertySet* set, const Symbol& key, int32_t function) {
    LUAPropertyKeyCallback* probe = MakeKeyCallback(L, set, key, function);
    const bool removed = probe && set->RemoveKeyCallback(key, probe);
    DiscardKeyCallback(probe);
    return removed;
}

// PropertyRemoveKeyCallback(set, key, function).
int PropertyRemoveKeyCallback(lua_State* L) {
    Handle<PropertySet> handle;
    PropertySet* set = SetArg(L, 1, handle);
    const Symbol key = LuaGetSymbolArg(L, 2);
    if (set && !RemoveKeyCallback(L, set, key, 3))
        ConsoleReport(kConsoleLevelError, nullptr, "PropertyRemoveKeyCallback: no such callback");
    lua_settop(L, 0);
    return 0;
}

// PropertyClearKeyCallbacks(...): no effect.
int PropertyClearKeyCallbacks(lua_State*) { return 0; }

// PropertyAddMultiKeyCallback(set, keySource or nil, function[, includeParents = true]): one
// callback per key of the source (nil: the set itself); keys that have it already are reported.
int PropertyAddMultiKeyCallback(lua_State* L) {
    Handle<PropertySet> handle;
    PropertySet* set = SetArg(L, 1, handle);
    Set<Symbol> keys;
    if (set && MultiKeys(L, set, keys)) {
        for (const Symbol& key : keys)
            AddKeyCallback(set, key, MakeKeyCallback(L, set, key, 3), "PropertyAddMultiKeyCallback");
    }
    lua_settop(L, 0);
    return 0;
}

// PropertyRemoveMultiKeyCallback(set, keySource or nil, function[, includeParents = true]).
int PropertyRemoveMultiKeyCallback(lua_State* L) {
    Handle<PropertySet> handle;
    PropertySet* set = SetArg(L, 1, handle);
    Set<Symbol> keys;
    if (set && MultiKeys(L, set, keys)) {
        for (const Symbol& key : keys) {
            if (!RemoveKeyCallback(L, set, key, 3))
                ConsoleReport(kConsoleLevelError, nullptr,
                              "PropertyRemoveMultiKeyCallback: a key has no such callback");
        }
    }
    lua_settop(L, 0);
    return 0;
}

// PropertySetModified(set, key): the key's callbacks become pending as if its value had changed
// (those of the sets below that see the same value too); a key found nowhere marks nothing.
int PropertySetModified(lua_State* L) {
    Handle<PropertySet> handle;
    PropertySet* set = SetArg(L, 1, handle);
    const Symbol key = LuaGetSymbolArg(L, 2);
    if (set) {
        PropertySet* holder = nullptr;
        if (PropertySet::KeyInfo* info = set->FindKeyInfo(key, &holder, PropertySet::eFindRead))
            set->NotifyKeyChanged(holder ? holder : set, info);
    }
    lua_settop(L, 0);
    return 0;
}

constexpr ScriptBindingRow kRows[] = {
    {"PropertyGetKeys", &PropertyGetKeys},
    {"PropertyDontSaveInSaveGames", &PropertyDontSaveInSaveGames},
    {"PropertyCreate", &PropertyCreate},
    {"PropertyClearKeys", &PropertyClearKeys},
    {"PropertyClearGlobals", &PropertyClearGlobals},
    {"PropertyRemove", &PropertyRemove},
    {"PropertyExists", &PropertyExists},
    {"PropertyGet", &PropertyGet},
    {"PropertyGetKeyType", &PropertyGetKeyType},
    {"PropertyGetKeyPropertySet", &PropertyGetKeyPropertySet},
    {"PropertySetIsRuntime", &PropertySetIsRuntime},
    {"PropertyGetValuePropertySet", &PropertyGetValuePropertySet},
    {"PropertySet", &PropertySetRow},
    {"PropertyNumKeys", &PropertyNumKeys},
    {"PropertyKeys", &PropertyKeys},
    {"PropertyAddGlobal", &PropertyAddGlobal},
    {"PropertyHasGlobal", &PropertyHasGlobal},
    {"PropertyGetGlobals", &PropertyGetGlobals},
    {"PropertyRemoveGlobal", &PropertyRemoveGlobal},
    {"PropertyIsLocal", &PropertyIsLocal},
    {"PropertyMakeLocal", &PropertyMakeLocal},
    {"PropertyImportKeyValues", &PropertyImportKeyValues},
    {"PropertyImportLocalKeyValues", &PropertyImportLocalKeyValues},
    {"PropertyAddKeyCallback", &PropertyAddKeyCallback},
    {"PropertyHasKeyCallback", &PropertyHasKeyCallback},
    {"PropertyRemoveKeyCallback", &PropertyRemoveKeyCallback},
    {"PropertyClearKeyCallbacks", &PropertyClearKeyCallbacks},
    {"PropertyAddMultiKeyCallback", &PropertyAddMultiKeyCallback},
    {"PropertyRemoveMultiKeyCallback", &PropertyRemoveMultiKeyCallback},
    {"PropertySetModified", &PropertySetModified},
};

} // namespace property_set_rows

void LuaPushPropertySetValue(lua_State* L, const HandleBase& handle) {
    if (!handle.HasObject() || !LuaPushHandle(L, handle))
        lua_pushnil(L);
}

void RegisterPropertySetFunctions() {
    using namespace property_set_rows;
    RegisterScriptBindingTable<kRows>(eScriptGroupPropertySets);
}
