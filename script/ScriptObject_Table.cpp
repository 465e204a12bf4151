/*
 * Gives a script object its Lua table and later takes it away. The table is made on the first
 * push, is kept alive by a reference in the table of globals (mTableRef, -1 for none), and holds a
 * userdata that points back to the C++ record. Tables are built on the main state and moved to
 * other coroutines from there. On release the userdata gets another metatable and the reference is
 * dropped, after which the record waits on a list or, if it had no table, is deleted.
 */
#include "meta/PropertySet.h"
#include "meta/resource/HandleObjectInfo.h"
#include "script/ScriptGuard.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "script/ScriptObject_local.h"
#include "meta/SceneServices.h"
#include "script/vm/VmAux.h"

namespace {

bool IsPropertySetRecord(void* object, TypeDescription* type) {
    // The description test must come first: the cast on the next line is valid only for a
    // HandleObjectInfo.
    return object && type == GetTypeDescription<HandleObjectInfo>() &&
           static_cast<HandleObjectInfo*>(object)->GetTypeDescription() == GetTypeDescription<PropertySet>();
}

} // namespace

void DropGlobalReference(int32_t& reference) {
    const int32_t ref = reference;
    // Cleared before the unref, so the caller's field never names a slot that has been given back,
    // even when the state is closed.
    reference = -1;
    lua_State* main = GetScriptState();
    if (ref < 0 || !main)
        return;
    ScriptGuard(main, [ref](lua_State* L) { luaL_unref(L, LUA_GLOBALSINDEX, ref); });
}

// Leaves the stack as it found it: luaL_ref at the end pops the new table. A table from before
// loses its reference first.
void ScriptObject::CreateTable(lua_State* L) {
    DropGlobalReference(mTableRef);
    luaL_checkstack(L, 10, "script object table");
    lua_createtable(L, 0, 2);
    PushScriptKey(L, eScriptKeyScriptObject);
    *static_cast<ScriptObject**>(lua_newuserdata(L, sizeof(ScriptObject*))) = this;
    lua_settable(L, -3);
    if (mKind == eKindObject && mData.mpObject) {
        if (IsAgentDescription(mpObjectDescription)) {
            lua_pushstring(L, "mProps");
            // On success the key and the value are both consumed by lua_settable. Otherwise the
            // key is still on the stack and is popped, so that the table is on top again for
            // luaL_ref.
            if (SceneServices::Get().PushAgentProperties(L, static_cast<Agent*>(mData.mpObject)))
                lua_settable(L, -3);
            else
                lua_pop(L, 1);
        } else if (IsPropertySetRecord(mData.mpObject, mpObjectDescription)) {
            PushScriptMetatable(L, eScriptMetatablePropertySet);
            lua_setmetatable(L, -2);
        }
    }
    mTableRef = luaL_ref(L, LUA_GLOBALSINDEX);
}

// Pushes exactly one value, the table or nil, and answers its index in L.
int32_t ScriptObject::PushTable(lua_State* L, int32_t) {
    lua_State* main = GetScriptState();
    auto pushOwn = [this](lua_State* state) {
        if (mTableRef < 0)
            CreateTable(state);
        lua_rawgeti(state, LUA_GLOBALSINDEX, mTableRef);
    };
    luaL_checkstack(L, 2, "script object table");
    if (!main) {
        lua_pushnil(L);
    } else if (L == main) {
        // Runs without a guard, so an error raised here goes to the caller's own protected call.
        pushOwn(main);
    } else if (ScriptGuard(main, pushOwn) == 0) {
        // Made on the main state, then moved over to the requesting thread.
        lua_xmove(main, L, 1);
    } else {
        lua_pushnil(L);
    }
    return lua_gettop(L);
}

void ScriptObject::ClearTableField(const char* field) {
    lua_State* main = GetScriptState();
    if (!main || mTableRef < 0)
        return;
    const int32_t ref = mTableRef;
    ScriptGuard(main, [ref, field](lua_State* L) {
        lua_rawgeti(L, LUA_GLOBALSINDEX, ref);
        if (lua_istable(L, -1)) {
            lua_pushstring(L, field);
            lua_pushnil(L);
            // A raw set, so no metamethod of the table runs.
            lua_rawset(L, -3);
        }
        lua_pop(L, 1);
    });
}

void ScriptObject::ReleaseTable(bool clear) {
    if (mTableRef < 0)
        return;
    // The field can be reached only through mTableRef, so it is cleared before the reference goes.
    if (clear)
        ClearTableField("__ScriptObject");
    DropGlobalReference(mTableRef);
}

// The first call detaches the record from its table and marks it eReleased; a later call only puts
// it on its list. With alreadyPushed the table must be on top of the stack, and it stays there.
void ScriptObject::ReleaseToCollector(lua_State* L, bool alreadyPushed) {
    if (mFlags & eReleased) {
        PlaceOnList();
        return;
    }
    if (mTableRef >= 0) {
        if (!alreadyPushed)
            PushTable(L);
        PushScriptKey(L, eScriptKeyScriptObject);
        lua_rawget(L, -2);
        if (lua_type(L, -1) == LUA_TUSERDATA) {
            PushScriptMetatable(L, eScriptMetatableCollected);
            lua_setmetatable(L, -2);
        }
        // Pops the looked-up value, and the table as well if it was pushed here.
        lua_pop(L, alreadyPushed ? 1 : 2);
    }
    mFlags |= eReleased;
    if (mKind == eKindObject && mData.mpObject) {
        // The object stays bound (its unlock runs at deletion); the next push makes a new record.
        ForgetMapEntry(mData.mpObject);
    }
    PlaceOnList();
    // Dropped last, because PushTable above would build a fresh table if mTableRef were already
    // -1.
    DropGlobalReference(mTableRef);
}

// May delete the record, so a caller must not touch it afterwards.
void ScriptObject::Release() {
    lua_State* main = GetScriptState();
    if (mTableRef < 0 || !main) {
        // Without an open state the number refers to nothing, so it is forgotten rather than given
        // back.
        mTableRef = -1;
        if (mFlags & eReleased)
            PlaceOnList();
        else
            delete this;
        return;
    }
    ScriptGuard(main, [this](lua_State* L) {
        lua_rawgeti(L, LUA_GLOBALSINDEX, mTableRef);
        ReleaseToCollector(L, true);
        lua_pop(L, 1);
    });
}

void ScriptObject::SetSymbol(const Symbol& symbol) {
    SetKind(eKindSymbol);
    // Set before the state is checked, so the record holds its symbol even when no table can be
    // made.
    mData.mSymbolCrc = symbol.mCrc64;
    lua_State* main = GetScriptState();
    if (!main)
        return;
    ScriptGuard(main, [this](lua_State* L) {
        PushTable(L);
        PushScriptMetatable(L, eScriptMetatableSymbol);
        lua_setmetatable(L, -2);
        lua_pop(L, 1);
    });
}

Ptr<ScriptObject> ScriptObject::CreateSymbol(const Symbol& symbol) {
    ScriptObject* record = new ScriptObject();
    if (!record)
        return Ptr<ScriptObject>();
    record->SetSymbol(symbol);
    return Ptr<ScriptObject>(record);
}
