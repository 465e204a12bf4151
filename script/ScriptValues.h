#pragma once
#include "core/Ptr.h"
#include "core/Symbol.h"
#include "meta/resource/HandleBase.h"
#include "script/ScriptObject.h"

#include <cstdint>

class HandleObjectInfo;
class PropertySet;
class Scene;
class String;
class TypeDescription;
struct Color;
struct Polar;
struct Quaternion;
struct Vector2;
struct Vector3;
struct lua_State;

// Engine values crossing into scripts and back. These push and read on the given state and may raise
// (memory): call them inside a script call or an entry guard. Readers given the wrong kind of value
// make a "ScriptError" report at level 0 and leave their output as it was. Numbers are the machine's
// single-precision floats; conversions to int saturate (NaN gives 0).

// Pushes exactly one value for (value, type): plain values as script values, engine objects as
// their script object's table. Answers the script object it made or found (one count for the
// caller), null when the value went as a plain value.
Ptr<ScriptObject> LuaPushValue(lua_State* L, void* value, TypeDescription* type);

// New value tables; each answers the index of the pushed table.
int32_t LuaPushVector3(lua_State* L, const Vector3& value);
int32_t LuaPushVector2(lua_State* L, const Vector2& value);
int32_t LuaPushColor(lua_State* L, const Color& value);
int32_t LuaPushQuaternion(lua_State* L, const Quaternion& value);
int32_t LuaPushPolar(lua_State* L, const Polar& value);
int32_t LuaPushFloatRange(lua_State* L, float min, float max);
// "dlg_id: " and the decimal id.
int32_t LuaPushDlgObjectID(lua_State* L, uint64_t id);

// Pushes the key's value (searching the parents); nil for a missing key or a set that cannot be
// loaded. A container value keeps its owning set locked while the script holds it.
void LuaPushPropertyKeyValue(lua_State* L, const HandleBase& set, const Symbol& key, bool report);
void LuaPushPropertyKeyValue(lua_State* L, PropertySet* set, const Symbol& key, bool report);
// The same with one lookup for callers that treat a missing key apart: false (nothing pushed) when
// neither the set nor its parents hold the key.
bool LuaPushFoundPropertyKeyValue(lua_State* L, PropertySet* set, const Symbol& key, bool report);
// Sets an existing key from the script value at the index; scripts never create keys.
void LuaSetPropertyKeyValue(lua_State* L, const HandleBase& set, const Symbol& key, int32_t index);
void LuaSetPropertyKeyValue(lua_State* L, PropertySet* set, const Symbol& key, int32_t index);

// A string is parsed by the type's from-text operation; a table gives its fields. A Vector3 text
// that does not parse gives (0, 0, 0) and a "ScriptError" line.
bool LuaGetVector3Arg(lua_State* L, int32_t index, Vector3& out);
bool LuaGetQuaternionArg(lua_State* L, int32_t index, Quaternion& out);
// A table only.
bool LuaGetVector2Arg(lua_State* L, int32_t index, Vector2& out);
bool LuaGetColorArg(lua_State* L, int32_t index, Color& out);
bool LuaGetPolarArg(lua_State* L, int32_t index, Polar& out);
bool LuaGetFloatRangeArg(lua_State* L, int32_t index, float& min, float& max);
// A string or number is hashed; a Symbol object gives its Symbol; anything else the empty Symbol.
Symbol LuaGetSymbolArg(lua_State* L, int32_t index);
// "dlg_id: <digits>" gives the id; any other text, or a number read as its text, gives the name;
// any other value the empty name.
void LuaGetDlgObjectIDArg(lua_State* L, int32_t index, uint64_t& id, Symbol& name);

// Allow-nil flag of LuaGetScriptObjectArg: a table without "__ScriptObject" is not reported.
constexpr int32_t kScriptArgAllowPlainTable = 0x1;
// nil gives null silently; a table with a "__ScriptObject" userdata gives its record.
Ptr<ScriptObject> LuaGetScriptObjectArg(lua_State* L, int32_t index, int32_t flags = 0);
bool LuaIsScriptObject(lua_State* L, int32_t index);
bool LuaIsString(lua_State* L, int32_t index);
const char* LuaToString(lua_State* L, int32_t index);
// The number at the index as an int: toward zero, saturating, NaN and non-numbers give 0.
int32_t LuaToInt(lua_State* L, int32_t index);
// Moves the top `count` values of one thread to another.
void LuaMoveValues(lua_State* from, lua_State* to, int32_t count);

// The cache's record for the name and type (created when absent).
HandleBase GetResourceHandleByName(const String& name, TypeDescription* type);
// A string names a resource (type from its extension); a script object of a resource record gives
// that record; anything else gives none.
HandleBase LuaGetHandleArg(lua_State* L, int32_t index);
HandleObjectInfo* LuaGetResourceInfoArg(lua_State* L, int32_t index);
// The scene an argument names; null for nil, a missing argument, or anything unknown.
Scene* LuaGetSceneArg(lua_State* L, int32_t index);

// Metatable functions: "__index" and "__newindex" of "PropertySetMetaTable", "__eq" of
// "SymbolMetaTable", "__gc" of "GarbageCollectedScriptObjectMetaTable".
int PropertySetIndex(lua_State* L);
int PropertySetNewIndex(lua_State* L);
int SymbolEquals(lua_State* L);
int CollectScriptObject(lua_State* L);
