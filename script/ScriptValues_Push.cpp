/*
 * Turns engine values into values on a Lua stack. LuaPushValue works from a pointer and its type
 * description, trying plain values first, then registered push functions, symbols, containers,
 * script text and handles, and wraps what is left as a script object. Its result is the script
 * object behind the pushed value, or null when there is none. The small fixed-shape pushers build
 * tables of number fields and answer the stack index of what they pushed.
 */
#include "core/Color.h"
#include "core/ContainerInterface.h"
#include "core/Polar.h"
#include "core/Quaternion.h"
#include "core/String.h"
#include "core/Vector2.h"
#include "core/Vector3.h"
#include "meta/ContainerReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescription.h"
#include "meta/ValueTypeReflection.h"
#include "meta/resource/HandleObjectInfo.h"
#include "script/ScriptEnum.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "script/ScriptValueTypes.h"
#include "script/ScriptValues.h"
#include "script/vm/VmAux.h"

#include <cinttypes>
#include <cstdio>
#include <initializer_list>

namespace {

// A new table of `count` number fields under consecutive keys from `first`.
int32_t PushTableOf(lua_State* L, ScriptKey first, std::initializer_list<float> values) {
    luaL_checkstack(L, 3, "value table");
    LuaNewNumberTable(L, first, int32_t(values.size()), values.begin());
    // The new table is on top, so the height is its absolute index, which stays right while the
    // caller pushes more.
    return lua_gettop(L);
}

// Pushes a script object that lives only as long as the script holds its table.
Ptr<ScriptObject> PushCollected(lua_State* L, Ptr<ScriptObject> record) {
    if (!record) {
        lua_pushnil(L);
        return record;
    }
    record->PushTable(L);
    // Handed over after the push, so the table is already on the stack when the collector takes
    // charge of it.
    record->ReleaseToCollector(L, true);
    return record;
}

// Unlike PushCollected, this does not hand the record to the collector.
Ptr<ScriptObject> PushObject(lua_State* L, void* object, TypeDescription* type) {
    Ptr<ScriptObject> record = ScriptObject::GetOrCreate(object, type);
    if (record)
        record->PushTable(L);
    else
        lua_pushnil(L);
    return record;
}

// Types match by descriptor identity. False means nothing was pushed, so LuaPushValue can go on to
// its next case.
bool PushValueTable(lua_State* L, void* value, TypeDescription* type) {
    if (type == GetTypeDescription<Vector3>())
        LuaPushVector3(L, *static_cast<Vector3*>(value));
    else if (type == GetTypeDescription<Vector2>())
        LuaPushVector2(L, *static_cast<Vector2*>(value));
    else if (type == GetTypeDescription<Color>())
        LuaPushColor(L, *static_cast<Color*>(value));
    else if (type == GetTypeDescription<Polar>())
        LuaPushPolar(L, *static_cast<Polar*>(value));
    else
        return false;
    return true;
}

bool PushPlainValue(lua_State* L, void* value, TypeDescription* type) {
    if (type == GetTypeDescription<int>()) {
        // Script numbers are floats, so large integers are rounded: 16777217 arrives as 16777216.
        lua_pushinteger(L, *static_cast<int*>(value));
    } else if (type == GetTypeDescription<float>()) {
        lua_pushnumber(L, *static_cast<float*>(value));
    } else if (type == GetTypeDescription<bool>()) {
        lua_pushboolean(L, *static_cast<bool*>(value));
    } else if (type == GetTypeDescription<String>()) {
        const String& text = *static_cast<String*>(value);
        // The explicit length keeps zero bytes inside the text.
        lua_pushlstring(L, text.c_str(), text.size());
    } else {
        return PushValueTable(L, value, type);
    }
    return true;
}

// The script receives the handle's HandleObjectInfo, not the object it leads to; a handle without
// an object gives nil.
Ptr<ScriptObject> PushHandle(lua_State* L, void* value) {
    HandleBase* handle = static_cast<HandleBase*>(value);
    HandleObjectInfo* info = handle->GetHandleObjectInfo();
    if (!info || !handle->GetHandleObjectPointer()) {
        lua_pushnil(L);
        return Ptr<ScriptObject>();
    }
    return PushObject(L, info, GetTypeDescription<HandleObjectInfo>());
}

} // namespace

// A null result does not mean nil was pushed: numbers, strings and value tables have no script
// object either.
Ptr<ScriptObject> LuaPushValue(lua_State* L, void* value, TypeDescription* type) {
    luaL_checkstack(L, 2, "script value");
    if (!value || !type) {
        lua_pushnil(L);
        return Ptr<ScriptObject>();
    }
    if (PushPlainValue(L, value, type))
        return Ptr<ScriptObject>();
    // A push function that answers false must leave the stack as it was, because a later case then
    // pushes its own value.
    if (const ScriptValueTypeOps* ops = FindScriptValueType(type); ops && ops->mpPush && ops->mpPush(L, value, type))
        return Ptr<ScriptObject>();
    if (type == GetTypeDescription<Symbol>())
        return PushCollected(L, ScriptObject::CreateSymbol(*static_cast<Symbol*>(value)));
    if (type->mFlags & kTypeContainer) {
        TypeDescription* base = GetTypeDescription<ContainerInterface>();
        // The cast may move the pointer, as the ContainerInterface part need not lie at the start
        // of the object.
        void* container = type == base ? value : type->CastToBase(value, base);
        return PushCollected(L, ScriptObject::GetOrCreate(container ? container : value, base));
    }
    // Types with this flag are read as a String in place, so they must have its layout.
    if (type->mFlags & kTypeScriptText) {
        const String& text = *static_cast<String*>(value);
        lua_pushlstring(L, text.c_str(), text.size());
        return Ptr<ScriptObject>();
    }
    if (type->mFlags & kTypeHandle)
        return PushHandle(L, value);
    return PushObject(L, value, type);
}

int32_t LuaPushVector3(lua_State* L, const Vector3& value) {
    return PushTableOf(L, eScriptKeyX, {value.x, value.y, value.z});
}

int32_t LuaPushVector2(lua_State* L, const Vector2& value) { return PushTableOf(L, eScriptKeyX, {value.x, value.y}); }

int32_t LuaPushColor(lua_State* L, const Color& value) {
    return PushTableOf(L, eScriptKeyR, {value.r, value.g, value.b, value.a});
}

// Needs four keys in a row from eScriptKeyX; the vectors use the first two or three of them.
int32_t LuaPushQuaternion(lua_State* L, const Quaternion& value) {
    return PushTableOf(L, eScriptKeyX, {value.x, value.y, value.z, value.w});
}

int32_t LuaPushPolar(lua_State* L, const Polar& value) {
    // The keys are not consecutive: one field at a time, in this order, into a table sized for three.
    luaL_checkstack(L, 3, "value table");
    lua_createtable(L, 0, 3);
    // The first field shares its key with the r of a color.
    LuaSetNumberFields(L, -1, eScriptKeyR, 1, &value.mR);
    LuaSetNumberFields(L, -1, eScriptKeyYaw, 1, &value.mTheta);
    LuaSetNumberFields(L, -1, eScriptKeyPitch, 1, &value.mPhi);
    return lua_gettop(L);
}

int32_t LuaPushFloatRange(lua_State* L, float min, float max) { return PushTableOf(L, eScriptKeyMin, {min, max}); }

int32_t LuaPushDlgObjectID(lua_State* L, uint64_t id) {
    // The longest text is 8 characters of prefix, 20 digits and the terminator, 29 bytes in all.
    char text[40];
    snprintf(text, sizeof(text), "dlg_id: %" PRIu64, id);
    lua_pushstring(L, text);
    return lua_gettop(L);
}

void LuaMoveValues(lua_State* from, lua_State* to, int32_t count) {
    if (count <= 0 || from == to)
        return;
    // Room is needed on the receiving thread, and a failure is raised there, not on the sender.
    luaL_checkstack(to, count + 1, "moved values");
    lua_xmove(from, to, count);
}
