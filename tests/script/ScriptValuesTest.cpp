/*
 * Checks how engine values become Lua values and how Lua values are read back or written into
 * property sets. LuaPushValue picks the form from the type description: plain values, small field
 * tables, tables tied to an engine object, or whatever a registered conversion pushes. The LuaGet
 * readers and LuaSetPropertyKeyValue go the other way and work on stack positions, so tests clear
 * the stack between steps to keep their indices valid. Registered conversions are shared state and
 * have to be cleared after use.
 */
#include "ScriptTestFixture.h"
#include "common/TypeRegistrationForTests.h"

#include "core/Color.h"
#include "core/DCArray.h"
#include "core/Quaternion.h"
#include "core/Vector2.h"
#include "core/Vector3.h"
#include "meta/ContainerReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "meta/RegisteredTypes.h"
#include "meta/SymbolReflection.h"
#include "meta/ValueTypeReflection.h"
#include "meta/resource/HandleObjectInfo.h"
#include "script/ScriptEnum.h"
#include "script/ScriptManager.h"
#include "script/ScriptValueTypes.h"
#include "script/ScriptValues.h"

#include <climits>
#include <cmath>

namespace {

class ScriptValuesTest : public ScriptTest {
protected:
    // The type must describe what value points at, since the void pointer carries no type of its
    // own. Setting the global pops the pushed value, so the stack keeps its height.
    void PushGlobal(const char* name, void* value, TypeDescription* type) {
        LuaPushValue(L, value, type);
        lua_setglobal(L, name);
    }

    // Writes the value on top of the stack to the key and pops it.
    void WriteTop(const char* key) {
        // The write leaves the value on the stack, which is why the pop follows.
        LuaSetPropertyKeyValue(L, &mSet, Symbol(key), -1);
        lua_pop(L, 1);
    }

    PropertySet mSet;
};

TEST_F(ScriptValuesTest, SymbolEqualsItsNameOnTheLeftOnly) {
    Symbol name("Hero");
    PushGlobal("s", &name, GetTypeDescription<Symbol>());
    PushGlobal("s2", &name, GetTypeDescription<Symbol>());
    Symbol other("Villain");
    PushGlobal("o", &other, GetTypeDescription<Symbol>());
    // The table's own comparison runs only when the table is the left operand, so a string on the
    // left gives false. Two pushes of one symbol make two tables that compare equal without being
    // the same table, and letter case does not matter.
    EXPECT_EQ(Execute("return s == 'hero', 'hero' == s, s == s2, rawequal(s, s2), s == o"),
              (std::vector<std::string>{"true", "false", "true", "false", "false"}));
    Run("print(s)");
    EXPECT_EQ(mConsole.Last().mText, "symbol: \"\"");
}

TEST_F(ScriptValuesTest, IntKeysSaturateAndTruncate) {
    // Fractions are cut towards zero, so -2.7 gives -2. Values beyond the int range stop at its
    // ends, and NaN becomes 0.
    const struct {
        float mValue;
        int mExpected;
    } cases[] = {{2.7f, 2}, {-2.7f, -2}, {1e12f, INT_MAX}, {-1e12f, INT_MIN}, {NAN, 0}, {5.0f, 5}};
    // The key has to exist as an int first: a script write does not create it, and its present
    // type selects the conversion.
    mSet.SetKeyValue(Symbol("n"), 1);
    for (const auto& c : cases) {
        lua_pushnumber(L, c.mValue);
        WriteTop("n");
        int stored = -1;
        ASSERT_TRUE(mSet.GetKeyValue(Symbol("n"), stored));
        EXPECT_EQ(stored, c.mExpected) << c.mValue;
    }
    lua_pushstring(L, "12");
    WriteTop("n");
    int stored = 0;
    mSet.GetKeyValue(Symbol("n"), stored);
    EXPECT_EQ(stored, 12) << "a numeric string writes as its number";
}

TEST_F(ScriptValuesTest, PropertyWritesByKeyType) {
    // One key of each type, because the result of a write depends on the type the key already has
    // as well as on the Lua value.
    mSet.SetKeyValue(Symbol("f"), 1.5f);
    mSet.SetKeyValue(Symbol("s"), String("old"));
    mSet.SetKeyValue(Symbol("c"), Color{1.0f, 1.0f, 1.0f, 1.0f});
    // A number written to a string key is stored as its text; the key stays a string.
    lua_pushinteger(L, 5);
    WriteTop("s");
    String text;
    mSet.GetKeyValue(Symbol("s"), text);
    EXPECT_EQ(text, "5");
    // A boolean is not converted to the float key's type. It replaces the type instead.
    lua_pushboolean(L, 1);
    WriteTop("f");
    EXPECT_EQ(mSet.GetKeyType(Symbol("f")), GetTypeDescription<bool>()) << "a boolean makes the key a bool";
    ASSERT_EQ(luaL_dostring(L, "return {r = 0.5, g = 0.25, b = 1}"), 0);
    WriteTop("c");
    Color color;
    mSet.GetKeyValue(Symbol("c"), color);
    EXPECT_EQ(color.a, 0.0f) << "a colour table without a gives alpha 0";
    EXPECT_EQ(color.r, 0.5f);
    // Cleared first, so that the flag seen below can only come from the nil write.
    mSet.mPropertyFlags.Clear(PropertySet::eChangedByScript);
    lua_pushnil(L);
    WriteTop("s");
    mSet.GetKeyValue(Symbol("s"), text);
    EXPECT_EQ(text, "5") << "nil changes no value";
    EXPECT_TRUE(mSet.mPropertyFlags.Test(PropertySet::eChangedByScript));
    // Emptied so that the single line counted below belongs to the refused write.
    mConsole.Clear();
    lua_pushinteger(L, 1);
    WriteTop("absent");
    EXPECT_FALSE(mSet.ExistKey(Symbol("absent"), true)) << "scripts never create keys";
    EXPECT_EQ(mConsole.Count(), 1u);
}

// A later folder's type reaches the scripts through the conversions it registers by the type's name.
TEST_F(ScriptValuesTest, RegisteredTypesPushThroughTheirOwnConversion) {
    RegisterTypesForTests();
    TypeDescription* type = GetExternalTypeDescription("WalkBoxes"); // no owner here: a placeholder
    ASSERT_NE(type, nullptr);
    // The placeholder type says nothing about the layout of the value. An int works because the
    // conversion below casts the pointer back to int.
    int value = 7;
    PushGlobal("before", &value, type);
    EXPECT_EQ(Execute("return type(before)"), std::vector<std::string>{"table"}) << "no conversion: an engine object";

    ScriptValueTypeOps ops;
    // Returning true promises that one value was pushed: here 7 becomes 70. Returning false means
    // nothing was pushed, and the caller falls back to an engine object table.
    ops.mpPush = [](lua_State* L, void* pushed, TypeDescription*) {
        lua_pushinteger(L, *static_cast<int*>(pushed) * 10);
        return true;
    };
    RegisterScriptValueType("WalkBoxes", ops);
    EXPECT_EQ(FindScriptValueType(type)->mpPush, ops.mpPush);
    PushGlobal("after", &value, type);
    EXPECT_EQ(Execute("return after"), std::vector<std::string>{"70"});

    ops.mpPush = [](lua_State*, void*, TypeDescription*) { return false; }; // registered again: replaced
    RegisterScriptValueType("WalkBoxes", ops);
    PushGlobal("declined", &value, type);
    EXPECT_EQ(Execute("return type(declined)"), std::vector<std::string>{"table"}) << "declined: an engine object";
    // Without this the replaced conversion would stay registered for the type.
    ClearScriptValueTypes();
    EXPECT_EQ(FindScriptValueType(type), nullptr);
}

TEST_F(ScriptValuesTest, PushRules) {
    int value = 3;
    PushGlobal("i", &value, GetTypeDescription<int>());
    String text("words");
    PushGlobal("t", &text, GetTypeDescription<String>());
    ScriptEnum choice{String("Left")};
    InstallScriptEnumOperations(nullptr);
    PushGlobal("e", &choice, GetTypeDescription<ScriptEnum>());
    Vector3 v{1.0f, 2.0f, 3.0f};
    PushGlobal("v", &v, GetTypeDescription<Vector3>());
    // Strings and enums arrive as plain Lua strings. The vector arrives as a table, so its fields
    // add up to 6.
    EXPECT_EQ(Execute("return i, t, e, type(e), v.x + v.y + v.z"),
              (std::vector<std::string>{"3", "words", "Left", "string", "6"}));
}

TEST_F(ScriptValuesTest, EngineObjectsKeepOneTableAndContainersGetNewOnes) {
    // Each push leaves a table on the stack, which is what the raw comparison looks at; the
    // returned Ptr refers to the record behind it.
    Ptr<ScriptObject> first = LuaPushValue(L, &mSet, GetTypeDescription<PropertySet>());
    Ptr<ScriptObject> second = LuaPushValue(L, &mSet, GetTypeDescription<PropertySet>());
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    DCArray<int> array;
    array.Add(1);
    // The same array at the same address still gets a separate table on each push.
    LuaPushValue(L, &array, GetTypeDescription<DCArray<int>>());
    LuaPushValue(L, &array, GetTypeDescription<DCArray<int>>());
    EXPECT_FALSE(lua_rawequal(L, -1, -2));
    lua_settop(L, 0);
    // The arrow matters: this calls Release on the record and not on the Ptr.
    first->Release();
}

TEST_F(ScriptValuesTest, ReadersLeaveTheOutputAloneOnWrongValues) {
    // The nines are markers that show whether a reader touched the output.
    Vector3 v{9.0f, 9.0f, 9.0f};
    lua_pushboolean(L, 1);
    mConsole.Clear();
    EXPECT_FALSE(LuaGetVector3Arg(L, -1, v));
    EXPECT_EQ(v.x, 9.0f);
    EXPECT_EQ(mConsole.Last().Category(), "ScriptError");
    lua_settop(L, 0);
    // A table is accepted even when a field is missing, and then y is overwritten: it goes from 9
    // to 0 and does not keep its old value.
    ASSERT_EQ(luaL_dostring(L, "return {x = 1, z = 3}"), 0);
    EXPECT_TRUE(LuaGetVector3Arg(L, -1, v));
    EXPECT_EQ(v.y, 0.0f) << "a missing field reads 0";
    EXPECT_EQ(v.z, 3.0f);
    lua_settop(L, 0);
}

// Value tables are read and written as ordinary indexing does it: fields the table lacks come from
// __index in key order (after any earlier __index call had its effect), numeric strings convert,
// other values read 0, and stores the table cannot take go to __newindex in key order.
TEST_F(ScriptValuesTest, ValueTablesIndexLikeScriptCode) {
    struct Case {
        const char* table;
        const char* seen; // the keys __index or __newindex was called with, in order
        float x, y, z;
    };
    // The fourth case pins the order. Reading x calls __index, which stores y = 8 in the table and
    // returns 6; y is then found in the table, so only 'x' is logged. A reader that looked up all
    // fields before calling __index would ask for y too. In the second case z holds true, which
    // reads 0.
    const Case reads[] = {
        {"{x = 1, y = 2, z = 3}", "", 1.0f, 2.0f, 3.0f},
        {"{x = '4', y = ' 5 ', z = true}", "", 4.0f, 5.0f, 0.0f},
        {"setmetatable({x = 1}, {__index = function(t, k) seen = seen .. k return 7 end})", "yz", 1.0f, 7.0f, 7.0f},
        {"setmetatable({z = 3}, {__index = function(t, k) seen = seen .. k rawset(t, 'y', 8) return 6 end})", "x", 6.0f,
         8.0f, 3.0f},
        {"setmetatable({y = 2}, {__index = {x = 9, z = 10}})", "", 9.0f, 2.0f, 10.0f},
    };
    for (const Case& c : reads) {
        const std::string code = std::string("seen = '' return ") + c.table;
        ASSERT_EQ(luaL_dostring(L, code.c_str()), 0) << c.table;
        Vector3 v;
        EXPECT_TRUE(LuaGetVector3Arg(L, -1, v)) << c.table;
        EXPECT_EQ(v.x, c.x) << c.table;
        EXPECT_EQ(v.y, c.y) << c.table;
        EXPECT_EQ(v.z, c.z) << c.table;
        lua_getglobal(L, "seen");
        EXPECT_STREQ(lua_tostring(L, -1), c.seen) << c.table;
        lua_settop(L, 0);
    }
    // Leaves the two tables at positions 1 and 2. The readers must keep the stack height, or these
    // fixed indices would go wrong.
    ASSERT_EQ(luaL_dostring(L, "seen = '' return {x = 1, y = 2, z = 3, w = 4}, setmetatable({x = 1, y = 2}, {__index = "
                               "function(t, k) seen = seen .. k return 5 end})"),
              0);
    Quaternion q;
    EXPECT_TRUE(LuaGetQuaternionArg(L, 1, q));
    EXPECT_EQ(q.w, 4.0f);
    EXPECT_TRUE(LuaGetQuaternionArg(L, 2, q));
    EXPECT_EQ(q.y, 2.0f);
    EXPECT_EQ(q.z, 5.0f);
    EXPECT_EQ(q.w, 5.0f);
    lua_getglobal(L, "seen");
    // x and y are held by the table, so __index is asked for z and then w.
    EXPECT_STREQ(lua_tostring(L, -1), "zw");
    lua_settop(L, 0);

    // Writes: a held key is stored in place, a missing one goes to __newindex when there is one.
    ASSERT_EQ(luaL_dostring(L, "seen = '' return setmetatable({y = 0}, {__newindex = function(t, k, v) "
                               "seen = seen .. k .. '=' .. v rawset(t, k, -v) end})"),
              0);
    const float values[3] = {1.0f, 2.0f, 3.0f};
    // Names the first key and a count; the values go to that many consecutive keys, here x, y and
    // z.
    LuaSetNumberFields(L, 1, eScriptKeyX, 3, values);
    lua_setglobal(L, "written");
    ASSERT_EQ(luaL_dostring(L, "return seen .. ' ' .. written.x .. ' ' .. written.y .. ' ' .. written.z"), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "x=1z=3 -1 2 -3");
    lua_settop(L, 0);
}

// A pushed value table is the table a constructor with the same keys in the same order makes: the
// same fields, and pairs walks them in the same order.
TEST_F(ScriptValuesTest, PushedValueTablesMatchTheirConstructors) {
    struct Case {
        const char* constructor;
        void (*push)(lua_State* L);
    };
    const Case cases[] = {
        {"{x = 1, y = 2, z = 3}",
         [](lua_State* L) {
             LuaPushVector3(L, Vector3{1.0f, 2.0f, 3.0f});
         }},
        {"{x = 4, y = 5}",
         [](lua_State* L) {
             LuaPushVector2(L, Vector2{4.0f, 5.0f});
         }},
        {"{r = 0.5, g = 0.25, b = 1, a = 0}",
         [](lua_State* L) {
             LuaPushColor(L, Color{0.5f, 0.25f, 1.0f, 0.0f});
         }},
        {"{x = 1, y = 2, z = 3, w = 4}",
         [](lua_State* L) {
             LuaPushQuaternion(L, Quaternion{1.0f, 2.0f, 3.0f, 4.0f});
         }},
        {"{min = 6, max = 7}", [](lua_State* L) { LuaPushFloatRange(L, 6.0f, 7.0f); }},
    };
    // Joins the fields in the order pairs gives them. That order depends on the table's size and
    // on the order of insertion, so equal strings show more than equal fields would.
    ASSERT_EQ(luaL_dostring(L,
                            "function qvFields(t) local s = '' for k, v in pairs(t) do s = s .. k .. '=' .. v .. ' ' "
                            "end return s end"),
              0);
    for (const Case& c : cases) {
        c.push(L);
        lua_setglobal(L, "pushed");
        const std::string code = std::string("return qvFields(pushed), qvFields(") + c.constructor + ")";
        const std::vector<std::string> fields = Execute(code.c_str());
        // Has to stop the test here, because the next line indexes both results.
        ASSERT_EQ(fields.size(), 2u) << c.constructor;
        EXPECT_EQ(fields[0], fields[1]) << c.constructor;
    }
}

TEST_F(ScriptValuesTest, DialogIdsAndNames) {
    uint64_t id = 0;
    Symbol name;
    // A string with this prefix is read as a number and leaves the name empty. Any other text,
    // such as "Intro" below, becomes the name, compared without regard to case. Pushing an id
    // writes the same prefix, so the result can be read back.
    lua_pushstring(L, "dlg_id: 42");
    LuaGetDlgObjectIDArg(L, -1, id, name);
    EXPECT_EQ(id, 42u);
    EXPECT_TRUE(name.IsEmpty());
    lua_pushstring(L, "Intro");
    LuaGetDlgObjectIDArg(L, -1, id, name);
    EXPECT_EQ(name, Symbol("intro"));
    LuaPushDlgObjectID(L, 7);
    EXPECT_STREQ(lua_tostring(L, -1), "dlg_id: 7");
    lua_settop(L, 0);
}

TEST_F(ScriptValuesTest, PropertySetTablesReadAndWriteKeys) {
    mSet.SetKeyValue(Symbol("Speed"), 2.0f);
    HandleObjectInfo* info = HandleObjectInfo::Create(String("test.prop"), GetTypeDescription<PropertySet>(), &mSet);
    // Keeps the info referenced while the script table is in use.
    HandleBase hold(info);
    // The record belongs to the info and not to the set itself, so the script gets a handle, and
    // its reads and writes pass through to the set.
    Ptr<ScriptObject> record = ScriptObject::GetOrCreate(info, GetTypeDescription<HandleObjectInfo>());
    record->PushTable(L);
    lua_setglobal(L, "p");
    EXPECT_EQ(Execute("return p.Speed, p.Missing"), (std::vector<std::string>{"2", "nil"}));
    Execute("p.Speed = 4; p.Other = 1");
    float speed = 0.0f;
    mSet.GetKeyValue(Symbol("Speed"), speed);
    EXPECT_EQ(speed, 4.0f);
    // A field stored in the table would bypass the metatable, and scripts would then miss later
    // changes made to the set.
    EXPECT_EQ(Execute("return rawget(p, 'Speed')"), std::vector<std::string>{"nil"})
        << "the table never holds the field";
    EXPECT_EQ(record->GetTypeName(), "Handle<PropertySet>");
    record->Release();
}

TEST_F(ScriptValuesTest, ReleasedEngineObjectLeavesNoRecordInTheTable) {
    int object = 1;
    // Only the address matters here; the int stands in for any engine object.
    Ptr<ScriptObject> record = ScriptObject::GetOrCreate(&object, GetTypeDescription<int>());
    record->PushTable(L);
    lua_setglobal(L, "o");
    // The comma expression pushes the global first and then yields -1 as the index of what it
    // pushed.
    EXPECT_TRUE(LuaIsScriptObject(L, (lua_getglobal(L, "o"), -1)));
    lua_settop(L, 0);
    ScriptObject* raw = record.Get();
    // The Ptr must let go before the delete, or it would touch freed memory when it leaves scope.
    record.Release();
    delete raw; // what the owner's destructor does
    // The global keeps the table alive after the record is gone, so the field has to be cleared;
    // otherwise a script could reach the freed record.
    EXPECT_EQ(Execute("return rawget(o, '__ScriptObject')"), std::vector<std::string>{"nil"});
    EXPECT_FALSE(ScriptObject::Find(&object));
}

} // namespace
