/*
 * Moves property values between scripts and property sets, and holds the metatable functions that
 * scripts reach them through. A read finds the key in the set or its parents and pushes its value.
 * A write needs an existing key, marks the set as changed by script, then branches on the Lua type
 * of the new value. Most branches end in WriteKey, while text is parsed directly into a local copy
 * of the key and announced by hand. The metatable functions unwrap the record and key, then use
 * these same two paths.
 */
#include "core/Color.h"
#include "core/ConsoleGuards.h"
#include "core/Polar.h"
#include "core/String.h"
#include "core/Vector2.h"
#include "core/Vector3.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "meta/TypeDescription.h"
#include "meta/ValueTypeReflection.h"
#include "meta/resource/HandleObjectInfo.h"
#include "script/ScriptObject.h"
#include "meta/resource/EngineServices.h"
#include "script/ScriptValueTypes.h"
#include "script/ScriptValues.h"
#include "script/vm/VmAux.h"

namespace {

// Sets with these marks are not flagged as changed by a script write.
constexpr uint32_t kKeepOutOfSaveMarks =
    PropertySet::eRuntime | PropertySet::eAgentProperties | PropertySet::eDontSaveInSaveGames;

// The result can be null when the handle has no loaded set, so callers test it.
PropertySet* SetOf(const HandleBase& handle) { return static_cast<PropertySet*>(handle.GetHandleObjectPointer()); }

bool HasCommandLine() { return EngineServices::Get().HasCommandLine(); }

// Writes through the set's typed path: a key living in a parent becomes local, watchers are told.
void WriteKey(PropertySet* set, const Symbol& key, const void* value, TypeDescription* type) {
    // The lookup also reports which set holds the key, and SetValue needs that set. `type` must
    // describe what `value` points at, since the pointer itself carries no type.
    PropertySet* owner = nullptr;
    if (PropertySet::KeyInfo* info = set->FindKeyInfo(key, &owner, PropertySet::eFindWrite))
        info->SetValue(owner, value, type);
}

// Also receives numeric strings. A key that is not float, int or String is left as it was, without
// a report.
void SetFromNumber(lua_State* L, PropertySet* set, const Symbol& key, TypeDescription* type, int32_t index) {
    if (type == GetTypeDescription<float>()) {
        const float value = lua_tonumber(L, index);
        WriteKey(set, key, &value, type);
    } else if (type == GetTypeDescription<int>()) {
        // Fractions are cut toward zero: 2.7 is stored as 2.
        const int value = LuaToInt(L, index);
        WriteKey(set, key, &value, type);
    } else if (type == GetTypeDescription<String>()) {
        // A fresh number is pushed because lua_tostring would convert the argument in place. It
        // also means a numeric string is stored in its number form: "007" becomes "7".
        lua_pushnumber(L, lua_tonumber(L, index));
        const String text(lua_tostring(L, -1));
        lua_pop(L, 1);
        WriteKey(set, key, &text, type);
    }
}

// Empty when there is no record, no description or no to-text operation; the caller takes an empty
// text as failure.
String ObjectText(ScriptObject* record) {
    String text;
    TypeDescription* type = record ? record->GetObjectDescription() : nullptr;
    MetaOperation toText = type ? type->GetOperation(eMetaOpToString) : nullptr;
    if (toText)
        toText(record->GetObject(), type, nullptr, &text);
    return text;
}

// True means the key's type is handled here, not that a value was written. A failed read has
// already been reported, and returning false would make SetFromTable try the other conversions as
// well.
bool SetValueTable(lua_State* L, PropertySet* set, const Symbol& key, TypeDescription* type, int32_t index) {
    if (type == GetTypeDescription<Vector3>()) {
        Vector3 value;
        if (LuaGetVector3Arg(L, index, value))
            WriteKey(set, key, &value, type);
    } else if (type == GetTypeDescription<Vector2>()) {
        Vector2 value;
        if (LuaGetVector2Arg(L, index, value))
            WriteKey(set, key, &value, type);
    } else if (type == GetTypeDescription<Color>()) {
        Color value{0.0f, 0.0f, 0.0f, 1.0f};
        if (LuaGetColorArg(L, index, value))
            WriteKey(set, key, &value, type);
    } else if (type == GetTypeDescription<Polar>()) {
        Polar value;
        value.mR = 1.0f;
        if (LuaGetPolarArg(L, index, value))
            WriteKey(set, key, &value, type);
    } else {
        return false;
    }
    return true;
}

void SetFromTable(lua_State* L, PropertySet* set, const Symbol& key, TypeDescription* type, int32_t index) {
    if (SetValueTable(L, set, key, type, index))
        return;
    // Registered conversions come before the handle and String cases, so an owner can take over a
    // type that those would handle. A callback that returns false lets the search go on.
    const ScriptValueTypeOps* ops = FindScriptValueType(type);
    if (ops && ops->mpSetKeyFromTable && ops->mpSetKeyFromTable(L, set, key, type, index))
        return;
    if (type && (type->mFlags & kTypeHandle)) {
        Ptr<ScriptObject> record = LuaGetScriptObjectArg(L, index);
        // Only a resource record fits a handle key; another kind of script object leaves the key
        // unchanged. The return below applies either way, so no later case sees a handle key.
        if (record && record->GetObjectDescription() == GetTypeDescription<HandleObjectInfo>()) {
            const HandleBase handle(static_cast<HandleObjectInfo*>(record->GetObject()));
            WriteKey(set, key, &handle, type);
        }
        return;
    }
    if (type == GetTypeDescription<String>()) {
        // The flag keeps the reader quiet about a plain table, so the guard below gives the one
        // message for it.
        const String text = ObjectText(LuaGetScriptObjectArg(L, index, kScriptArgAllowPlainTable).Get());
        QV_GUARD_VOID_CAT(!text.empty(), kConsoleLevelError, kConsoleCategoryScriptError,
                          "property write: a table without text for a String key");
        WriteKey(set, key, &text, type);
        return;
    }
    ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "property write: a table for a key of type %s",
                  type && type->mpName ? type->mpName : "?");
}

// Text through the key's from-text operation, on a local copy of the key.
void SetFromText(lua_State* L, PropertySet* set, const Symbol& key, int32_t index) {
    // A key found only in a parent gets a local copy first. Parsing into the parent's value would
    // change it for every set that inherits it.
    PropertySet::KeyInfo* info = set->FindOwnKey(key);
    if (!info)
        info = set->CreateLocalKey(key);
    if (!info)
        return;
    TypeDescription* type = info->mValue.GetType();
    void* value = info->mValue.GetAddress();
    MetaOperation fromText = type ? type->GetOperation(eMetaOpFromString) : nullptr;
    if (!fromText || !value)
        return;
    const String text(lua_tostring(L, index));
    // This writes straight into the stored value and bypasses SetValue, so watchers have to be
    // notified separately.
    fromText(value, type, nullptr, const_cast<String*>(&text));
    set->NotifyKeyChanged(set, info);
}

} // namespace

void LuaPushPropertyKeyValue(lua_State* L, const HandleBase& set, const Symbol& key, bool report) {
    LuaPushPropertyKeyValue(L, SetOf(set), key, report);
}

void LuaPushPropertyKeyValue(lua_State* L, PropertySet* set, const Symbol& key, bool report) {
    if (!LuaPushFoundPropertyKeyValue(L, set, key, report))
        lua_pushnil(L);
}

// True means exactly one value was pushed, even if it is nil for a key that has no value. False
// leaves the stack untouched, and the wrapper above turns it into nil.
bool LuaPushFoundPropertyKeyValue(lua_State* L, PropertySet* set, const Symbol& key, bool report) {
    PropertySet* owner = nullptr;
    PropertySet::KeyInfo* info = set ? set->FindKeyInfo(key, &owner, PropertySet::eFindRead) : nullptr;
    if (!info)
        return false;
    TypeDescription* type = info->mValue.GetType();
    void* value = info->mValue.GetAddress();
    if (!type || !value) {
        if (report)
            ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptOutput, "property key without a value");
        lua_pushnil(L);
        return true;
    }
    if (!(type->mFlags & kTypeContainer)) {
        LuaPushValue(L, value, type);
        return true;
    }
    // The script holds the container itself: the key is never pruned, its set stays loaded.
    info->mFlags.Set(PropertySet::eKeyLiveContainer);
    Ptr<ScriptObject> record = LuaPushValue(L, value, type);
    // The lock goes on the set that holds the key, which may be a parent of the one asked, because
    // that is where the container lives.
    if (record && owner)
        record->SetPropertySetLock(owner->GetHandle());
    return true;
}

void LuaSetPropertyKeyValue(lua_State* L, const HandleBase& set, const Symbol& key, int32_t index) {
    LuaSetPropertyKeyValue(L, SetOf(set), key, index);
}

void LuaSetPropertyKeyValue(lua_State* L, PropertySet* set, const Symbol& key, int32_t index) {
    if (!set)
        return;
    // The conversions below push temporary values, which would shift a negative index. With three
    // values on the stack, -1 becomes 3.
    if (index < 0 && index > LUA_REGISTRYINDEX)
        index = lua_gettop(L) + index + 1;
    // Parents count too: an inherited key passes here and becomes local when it is written. A
    // missing key ends the write before the set is marked.
    if (!set->ExistKey(key, true)) {
        if (!HasCommandLine())
            ConsoleReport(kConsoleLevelError, nullptr, "property write: no such key in \"%s\"", set->GetName());
        return;
    }
    // The mark is set before the value is examined, so it does not depend on the outcome of the
    // conversion.
    if (!set->mPropertyFlags.Test(kKeepOutOfSaveMarks))
        set->mPropertyFlags.Set(PropertySet::eChangedByScript);
    TypeDescription* type = set->GetKeyType(key);
    switch (lua_type(L, index)) {
    // Assigning nil neither removes nor clears a key.
    case LUA_TNIL:
        return;
    case LUA_TNUMBER:
        SetFromNumber(L, set, key, type, index);
        return;
    case LUA_TBOOLEAN: {
        const bool value = lua_toboolean(L, index) != 0;
        // The value is described as a bool whatever the key's own type is, since that is what the
        // pointer refers to.
        WriteKey(set, key, &value, GetTypeDescription<bool>());
        return;
    }
    case LUA_TTABLE:
        SetFromTable(L, set, key, type, index);
        return;
    case LUA_TSTRING:
        // Text that reads as a number takes the number path: "12" sets an int key to 12. "1 2 3"
        // is not a number and goes to the key's from-text operation.
        if (lua_isnumber(L, index))
            SetFromNumber(L, set, key, type, index);
        else
            SetFromText(L, set, key, index);
        return;
    default:
        return;
    }
}

// Returning no values makes the script's read give nil, so a bad record or key does not raise an
// error.
int PropertySetIndex(lua_State* L) {
    Ptr<ScriptObject> record = LuaGetScriptObjectArg(L, 1);
    if (!record)
        return 0;
    if (record->GetObjectDescription() != GetTypeDescription<HandleObjectInfo>())
        return 0;
    const Symbol key = LuaGetSymbolArg(L, 2);
    if (key.IsEmpty())
        return 0;
    const HandleBase handle(static_cast<HandleObjectInfo*>(record->GetObject()));
    PropertySet* set = SetOf(handle);
    if (!set) {
        lua_pushnil(L);
        return 1;
    }
    LuaPushPropertyKeyValue(L, set, key, true);
    return 1;
}

int PropertySetNewIndex(lua_State* L) {
    Ptr<ScriptObject> record = LuaGetScriptObjectArg(L, 1);
    // Read before the record is tested, so a call with both arguments wrong reports both.
    const Symbol key = LuaGetSymbolArg(L, 2);
    if (!record || key.IsEmpty() || record->GetObjectDescription() != GetTypeDescription<HandleObjectInfo>())
        return 0;
    const HandleBase handle(static_cast<HandleObjectInfo*>(record->GetObject()));
    // The new value is the third argument of "__newindex". A write to a set that cannot be loaded
    // is dropped.
    if (PropertySet* set = SetOf(handle))
        LuaSetPropertyKeyValue(L, set, key, 3);
    return 0;
}

int SymbolEquals(lua_State* L) {
    const Symbol left = LuaGetSymbolArg(L, 1);
    Symbol right;
    const int type = lua_type(L, 2);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        // Converted on a copy, so a number argument is not turned into a string in place.
        lua_pushvalue(L, 2);
        right = Symbol(lua_tostring(L, -1));
        lua_pop(L, 1);
    } else if (LuaIsScriptObject(L, 2)) {
        // Two Symbol objects compare by their hashes.
        Ptr<ScriptObject> other = LuaGetScriptObjectArg(L, 2);
        right = other ? other->GetSymbol() : Symbol();
    }
    // Both Symbols are already held by value, so the arguments can be dropped before the result is
    // pushed.
    lua_settop(L, 0);
    lua_pushboolean(L, left == right);
    return 1;
}

int CollectScriptObject(lua_State* L) {
    void* block = lua_touserdata(L, 1);
    ScriptObject* record =
        block && lua_objlen(L, 1) >= sizeof(ScriptObject*) ? *static_cast<ScriptObject**>(block) : nullptr;
    // The slot is cleared before the record is told. Readers that still reach this userdata then
    // find a null record, and a second collection call does nothing.
    if (block)
        *static_cast<ScriptObject**>(block) = nullptr;
    if (record)
        record->OnCollected();
    lua_pop(L, 1);
    return 0;
}
