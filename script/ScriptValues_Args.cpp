/*
 * Reads script arguments into engine values. The value readers first make their index absolute,
 * then choose by the Lua type: text is parsed or hashed, a table is read field by field, and an
 * engine object is found through the record pointer that its table keeps in a userdata field. A
 * mismatch goes to ReportWrongArgument, which leaves the caller's default in place. The resource
 * and scene readers instead answer null and make no report themselves.
 */
#include "core/Color.h"
#include "core/ConsoleGuards.h"
#include "core/Polar.h"
#include "core/Quaternion.h"
#include "core/String.h"
#include "core/Vector2.h"
#include "core/Vector3.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"
#include "meta/ValueTypeReflection.h"
#include "meta/resource/HandleObjectInfo.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "meta/SceneServices.h"
#include "script/ScriptValues.h"
#include "script/vm/VmAux.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char kDlgIdPrefix[] = "dlg_id: ";

float FieldNumber(lua_State* L, int32_t table, ScriptKey key) {
    float value;
    LuaNumberFields(L, table, key, 1, &value);
    return value;
}

// The result is always false, so a reader can report and fail in one return statement. Callers
// pass the absolute index, which is the number the script author sees in the message.
bool ReportWrongArgument(lua_State* L, int32_t index, const char* wanted) {
    ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "script argument %d: %s expected, got %s",
                  int(index), wanted, luaL_typename(L, index));
    return false;
}

// A string through the type's from-text operation.
template <class T>
bool ParseArgument(lua_State* L, int32_t index, T& out) {
    TypeDescription* type = GetTypeDescription<T>();
    MetaOperation fromText = type->GetOperation(eMetaOpFromString);
    const String text(lua_tostring(L, index));
    // The text is parsed into a copy that starts from the caller's value, so a failed parse cannot
    // leave `out` half written.
    T parsed = out;
    if (!fromText || fromText(&parsed, type, nullptr, const_cast<String*>(&text)) == eOpFailed)
        return ReportWrongArgument(L, index, type->mpName);
    out = parsed;
    return true;
}

// Needed because pushing a key shifts what a negative index means. With three values on the stack,
// -1 becomes 3 - 1 + 1 = 3. Pseudo-indices, at or below LUA_REGISTRYINDEX, do not move and pass
// through unchanged.
int32_t Absolute(lua_State* L, int32_t index) {
    return index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
}

// The index must be absolute, since the key is pushed before the lookup. The stack is left as it
// was. `hasField` can be true with a null record: CollectScriptObject clears the pointer but the
// userdata stays.
ScriptObject* RecordOfTable(lua_State* L, int32_t index, bool& hasField) {
    PushScriptKey(L, eScriptKeyScriptObject);
    // A raw read runs no metamethod. An ordinary read of a table without the field could enter
    // PropertySetIndex, which comes back here for the same table.
    lua_rawget(L, index);
    hasField = lua_type(L, -1) == LUA_TUSERDATA;
    ScriptObject* record = nullptr;
    if (hasField && lua_objlen(L, -1) >= sizeof(ScriptObject*))
        record = *static_cast<ScriptObject**>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return record;
}

// The description is compared before the cast, because a record can hold an object of another
// type.
HandleObjectInfo* RecordOfResource(ScriptObject* record) {
    if (!record || record->GetObjectDescription() != GetTypeDescription<HandleObjectInfo>())
        return nullptr;
    return static_cast<HandleObjectInfo*>(record->GetObject());
}

} // namespace

bool LuaGetVector3Arg(lua_State* L, int32_t index, Vector3& out) {
    index = Absolute(L, index);
    // One type read for both tests: the math rows read several of these per call.
    const int type = lua_type(L, index);
    if (type == LUA_TSTRING) {
        // A text that does not start with a number reads as the origin (reported), not as the
        // caller's default.
        const char* text = lua_tostring(L, index);
        // Only a probe for a leading number; the parsed value is dropped. "abc" leaves `end` at
        // the start and gives the origin, while "1 2 3" moves it past the 1 and goes on to the
        // real parser.
        char* end = nullptr;
        std::strtod(text, &end);
        if (end == text) {
            ReportWrongArgument(L, index, "Vector3 text");
            out = Vector3{0.0f, 0.0f, 0.0f};
            return true;
        }
        return ParseArgument(L, index, out);
    }
    if (type != LUA_TTABLE)
        return ReportWrongArgument(L, index, "Vector3");
    // One call fills all three from consecutive keys, so the keys after eScriptKeyX must stay in
    // component order.
    float fields[3];
    LuaNumberFields(L, index, eScriptKeyX, 3, fields);
    out = Vector3{fields[0], fields[1], fields[2]};
    return true;
}

bool LuaGetQuaternionArg(lua_State* L, int32_t index, Quaternion& out) {
    index = Absolute(L, index);
    const int type = lua_type(L, index);
    if (type == LUA_TSTRING)
        return ParseArgument(L, index, out);
    if (type != LUA_TTABLE)
        return ReportWrongArgument(L, index, "Quaternion");
    // Relies on the same run of keys as Vector3, with the fourth component's key directly after
    // the third.
    float fields[4];
    LuaNumberFields(L, index, eScriptKeyX, 4, fields);
    out = Quaternion{fields[0], fields[1], fields[2], fields[3]};
    return true;
}

bool LuaGetVector2Arg(lua_State* L, int32_t index, Vector2& out) {
    index = Absolute(L, index);
    // There is no text form here: a string is reported like any other wrong value and `out` keeps
    // its contents.
    if (!lua_istable(L, index))
        return ReportWrongArgument(L, index, "Vector2");
    out.x = FieldNumber(L, index, eScriptKeyX);
    out.y = FieldNumber(L, index, eScriptKeyY);
    return true;
}

bool LuaGetColorArg(lua_State* L, int32_t index, Color& out) {
    index = Absolute(L, index);
    if (!lua_istable(L, index))
        return ReportWrongArgument(L, index, "Color");
    // Once the value is a table all four components are assigned, so a preset in `out` survives
    // only a failed read.
    out.r = FieldNumber(L, index, eScriptKeyR);
    out.g = FieldNumber(L, index, eScriptKeyG);
    out.b = FieldNumber(L, index, eScriptKeyB);
    out.a = FieldNumber(L, index, eScriptKeyA);
    return true;
}

bool LuaGetPolarArg(lua_State* L, int32_t index, Polar& out) {
    index = Absolute(L, index);
    if (!lua_istable(L, index))
        return ReportWrongArgument(L, index, "Polar");
    // This is the same key that Color reads for its r, so one table could satisfy both readers.
    // The angles come from the yaw and pitch keys.
    out.mR = FieldNumber(L, index, eScriptKeyR);
    out.mTheta = FieldNumber(L, index, eScriptKeyYaw);
    out.mPhi = FieldNumber(L, index, eScriptKeyPitch);
    return true;
}

bool LuaGetFloatRangeArg(lua_State* L, int32_t index, float& min, float& max) {
    index = Absolute(L, index);
    if (!lua_istable(L, index))
        return ReportWrongArgument(L, index, "range");
    // The two are passed on as the script gave them, without ordering: min 5 and max 2 come out as
    // 5 and 2.
    min = FieldNumber(L, index, eScriptKeyMin);
    max = FieldNumber(L, index, eScriptKeyMax);
    return true;
}

Symbol LuaGetSymbolArg(lua_State* L, int32_t index) {
    index = Absolute(L, index);
    const int type = lua_type(L, index);
    if (type == LUA_TSTRING) // read in place: only a number would be converted
        return Symbol(lua_tostring(L, index));
    if (type == LUA_TNUMBER) {
        lua_pushvalue(L, index); // a number converts on the copy, not in place
        // The Symbol is built before the pop, because the text belongs to the copy on the stack.
        const Symbol symbol(lua_tostring(L, -1));
        lua_pop(L, 1);
        return symbol;
    }
    if (type == LUA_TTABLE) {
        bool hasField = false;
        ScriptObject* record = RecordOfTable(L, index, hasField);
        // A table of another record kind falls through to the report, as does one without a
        // record.
        if (record && record->GetKind() == ScriptObject::eKindSymbol)
            return record->GetSymbol();
    }
    ReportWrongArgument(L, index, "Symbol");
    return Symbol();
}

// Exactly one of the two outputs is written and the other keeps its old value, so the caller must
// preset both to tell which form it got.
void LuaGetDlgObjectIDArg(lua_State* L, int32_t index, uint64_t& id, Symbol& name) {
    index = Absolute(L, index);
    // A number reads as its text, a name (converted on a copy, so the argument stays a number).
    if (lua_type(L, index) == LUA_TNUMBER) {
        lua_pushvalue(L, index);
        name = Symbol(lua_tostring(L, -1));
        lua_pop(L, 1);
        return;
    }
    const char* text = lua_type(L, index) == LUA_TSTRING ? lua_tostring(L, index) : "";
    // The array size counts the terminating zero, so the prefix is 8 characters long.
    const size_t prefix = sizeof(kDlgIdPrefix) - 1;
    if (strncmp(text, kDlgIdPrefix, prefix) == 0) {
        // strtoull sets errno on overflow but never clears it, so a stale value would reject a
        // good id. "dlg_id: 42" gives 42; "dlg_id: x" has no digits and "dlg_id:
        // 99999999999999999999" overflows, so both become names, prefix included.
        errno = 0;
        char* end = nullptr;
        const unsigned long long value = strtoull(text + prefix, &end, 10);
        if (end != text + prefix && errno == 0) {
            id = value;
            return;
        }
    }
    name = Symbol(text);
}

Ptr<ScriptObject> LuaGetScriptObjectArg(lua_State* L, int32_t index, int32_t flags) {
    index = Absolute(L, index);
    const int type = lua_type(L, index);
    if (type == LUA_TNIL)
        return Ptr<ScriptObject>();
    if (type == LUA_TTABLE) {
        bool hasField = false;
        ScriptObject* record = RecordOfTable(L, index, hasField);
        // A field whose record is already collected gives null without a report; only a table
        // lacking the field is a wrong argument.
        if (hasField)
            return Ptr<ScriptObject>(record);
        if (flags & kScriptArgAllowPlainTable)
            return Ptr<ScriptObject>();
    }
    ReportWrongArgument(L, index, "script object");
    return Ptr<ScriptObject>();
}

// Tests for the field, not for a live record, so a caller must still check the pointer it reads
// afterwards.
bool LuaIsScriptObject(lua_State* L, int32_t index) {
    index = Absolute(L, index);
    if (!lua_istable(L, index))
        return false;
    bool hasField = false;
    RecordOfTable(L, index, hasField);
    return hasField;
}

// Also true for a number, which Lua can convert to text; test lua_type where the difference
// matters.
bool LuaIsString(lua_State* L, int32_t index) { return lua_isstring(L, index) != 0; }

// A number is converted in place, so do not use this on a key during a table traversal. The text
// lives only as long as the Lua value does.
const char* LuaToString(lua_State* L, int32_t index) { return lua_tolstring(L, index, nullptr); }

int32_t LuaToInt(lua_State* L, int32_t index) { return VmClampToInt(lua_tointeger(L, index)); }

HandleBase GetResourceHandleByName(const String& name, TypeDescription* type) {
    HandleBase handle;
    handle.SetObject(name, type);
    return handle;
}

HandleBase LuaGetHandleArg(lua_State* L, int32_t index) { return HandleBase(LuaGetResourceInfoArg(L, index)); }

// A string is resolved by its extension, and an unknown extension gives null before any handle is
// made. The exact type test keeps numbers from being taken as names.
HandleObjectInfo* LuaGetResourceInfoArg(lua_State* L, int32_t index) {
    index = Absolute(L, index);
    if (lua_type(L, index) == LUA_TSTRING) {
        const String name(lua_tostring(L, index));
        TypeDescription* type = FindTypeDescriptionByExtension(name.GetExtension());
        if (!type)
            return nullptr;
        HandleBase handle = GetResourceHandleByName(name, type);
        return handle.GetHandleObjectInfo();
    }
    if (!lua_istable(L, index))
        return nullptr;
    bool hasField = false;
    return RecordOfResource(RecordOfTable(L, index, hasField));
}

Scene* LuaGetSceneArg(lua_State* L, int32_t index) {
    // Tested first so that an optional argument can be left out without asking the scene service.
    if (lua_isnoneornil(L, index))
        return nullptr;
    return SceneServices::Get().GetSceneArg(L, index);
}
