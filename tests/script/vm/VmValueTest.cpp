// Numbers and their texts, strings and tables.

#include "VmTestSupport.h"

#include <climits>
#include <cmath>

namespace {

std::string NumberText(lua_State* L, lua_Number n) {
    lua_pushnumber(L, n);
    std::string s = lua_tostring(L, -1);
    lua_pop(L, 1);
    return s;
}

TEST_F(VmTest, NumbersPrintInSinglePrecision) {
    struct Case {
        double mValue;
        const char* mText;
    } cases[] = {{0.1, "0.10000000149012"},
                 {1.0 / 3, "0.33333334326744"},
                 {16777217, "16777216"},
                 {123456789, "123456792"},
                 {1e15, "9.999999869911e+14"},
                 {31, "31"},
                 {1e39, "inf"},
                 {1.5, "1.5"},
                 {16777216, "16777216"}};
    for (const Case& c : cases)
        EXPECT_EQ(NumberText(L, static_cast<lua_Number>(c.mValue)), c.mText) << c.mValue;
}

TEST(VmNumberTest, TextToNumber) {
    struct Case {
        const char* mText;
        bool mOk;
        float mValue;
    } cases[] = {{"0x10", true, 16},       {"  5  ", true, 5}, {"5x", false, 0},
                 {"", false, 0},           {"0x1F", true, 31}, {"16777217", true, 16777216},
                 {"1e39", true, INFINITY}, {" ", false, 0},    {"3.9", true, 3.9f}};
    for (const Case& c : cases) {
        lua_Number n = 0;
        EXPECT_EQ(VmStringToNumber(c.mText, &n), c.mOk) << c.mText;
        if (c.mOk) {
            EXPECT_EQ(n, c.mValue) << c.mText;
        }
    }
}

TEST(VmNumberTest, SaturatingIntegerConversion) {
    EXPECT_EQ(VmNumberToInteger(-2.7f), -2);
    EXPECT_EQ(VmNumberToInteger(1e30f), INT64_MAX);
    EXPECT_EQ(VmNumberToInteger(-1e30f), INT64_MIN);
    EXPECT_EQ(VmNumberToInteger(NAN), 0);
    EXPECT_EQ(VmNumberToInt(3e9f), INT_MAX);
    EXPECT_EQ(VmNumberToInt(-INFINITY), INT_MIN);
}

TEST(VmNumberTest, FloatingByteAndLog) {
    for (unsigned x : {0u, 1u, 7u, 8u, 15u, 16u, 50u, 100u, 1000u}) {
        int decoded = VmFloatingByteDecode(VmFloatingByteEncode(x));
        EXPECT_GE(decoded, static_cast<int>(x));
        EXPECT_LE(decoded, static_cast<int>(x) * 2 + 8);
    }
    EXPECT_EQ(VmCeilLog2(1), 0);
    EXPECT_EQ(VmCeilLog2(2), 1);
    EXPECT_EQ(VmCeilLog2(5), 3);
    EXPECT_EQ(VmCeilLog2(1024), 10);
    EXPECT_EQ(VmCeilLog2(1025), 11);
}

TEST(VmChunkIdTest, ShortSourceNames) {
    char out[LUA_IDSIZE];
    VmChunkId(out, "=(command line)", sizeof(out));
    EXPECT_STREQ(out, "(command line)");
    VmChunkId(out, "@scripts/foo.lua", sizeof(out));
    EXPECT_STREQ(out, "scripts/foo.lua");
    std::string longName = "@" + std::string(60, 'a') + "/tail.lua";
    VmChunkId(out, longName.c_str(), sizeof(out));
    EXPECT_EQ(std::string(out).substr(0, 3), "...");
    EXPECT_EQ(strlen(out), 3u + 52u);
    VmChunkId(out, "x = = 1", sizeof(out));
    EXPECT_STREQ(out, "[string \"x = = 1\"]");
    VmChunkId(out, "line one\nline two", sizeof(out));
    EXPECT_STREQ(out, "[string \"line one...\"]");
}

TEST_F(VmTest, StringsAreInterned) {
    lua_pushstring(L, "hello");
    lua_pushlstring(L, "hello", 5);
    EXPECT_EQ(lua_topointer(L, -1), nullptr); // strings have no identity pointer
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    EXPECT_EQ(VmStr(L->mpTop - 1), VmStr(L->mpTop - 2));
    lua_pushlstring(L, "a\0b", 3);
    EXPECT_EQ(lua_objlen(L, -1), 3u);
    lua_pop(L, 3);
}

TEST_F(VmTest, LongStringHashSamplesFromTheEnd) {
    std::string a(100, 'x');
    std::string b = a;
    b[1] = 'y'; // (100 >> 5) + 1 = 4: bytes 99, 95, ..., 3 are sampled; byte 1 is not
    VmString* sa = VmStringIntern(L, a.data(), a.size());
    VmString* sb = VmStringIntern(L, b.data(), b.size());
    EXPECT_NE(sa, sb);
    EXPECT_EQ(sa->mHash, sb->mHash);
}

TEST_F(VmTest, TableLengthFollowsTheBorder) {
    lua_newtable(L);
    for (int k : {1, 2, 4}) {
        lua_pushnumber(L, static_cast<lua_Number>(k));
        lua_rawseti(L, -2, k);
    }
    EXPECT_EQ(lua_objlen(L, -1), 4u);
    EXPECT_EQ(VmTab(L->mpTop - 1)->mArraySize, 4);
    lua_pushnil(L);
    lua_rawseti(L, -2, 4);
    EXPECT_EQ(lua_objlen(L, -1), 2u);
    lua_pop(L, 1);
}

TEST_F(VmTest, NumberKeysNormalise) {
    lua_newtable(L);
    lua_pushnumber(L, 16777216.0f);
    lua_pushstring(L, "a");
    lua_rawset(L, -3);
    lua_pushnumber(L, static_cast<lua_Number>(16777217.0));
    lua_rawget(L, -2);
    EXPECT_STREQ(lua_tostring(L, -1), "a");
    lua_pop(L, 1);
    lua_pushnumber(L, 0.0f);
    lua_pushstring(L, "zero");
    lua_rawset(L, -3);
    lua_pushnumber(L, -0.0f);
    lua_rawget(L, -2);
    EXPECT_STREQ(lua_tostring(L, -1), "zero");
    lua_pop(L, 1);
    lua_pushnumber(L, 1.5f);
    lua_rawget(L, -2);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 2);
}

TEST_F(VmTest, TableIndexErrors) {
    EXPECT_EQ(Protected([](lua_State* S) {
                  lua_newtable(S);
                  lua_pushnil(S);
                  lua_pushnumber(S, 1);
                  lua_rawset(S, -3);
                  return 0;
              }),
              LUA_ERRRUN);
    EXPECT_EQ(mError, "table index is nil");
    EXPECT_EQ(Protected([](lua_State* S) {
                  lua_newtable(S);
                  lua_pushnumber(S, NAN);
                  lua_pushnumber(S, 1);
                  lua_rawset(S, -3);
                  return 0;
              }),
              LUA_ERRRUN);
    EXPECT_EQ(mError, "table index is NaN");
    EXPECT_EQ(Protected([](lua_State* S) {
                  lua_newtable(S);
                  lua_pushstring(S, "absent");
                  lua_next(S, -2);
                  return 0;
              }),
              LUA_ERRRUN);
    EXPECT_EQ(mError, "invalid key to 'next'");
}

TEST_F(VmTest, TableGrowthAndIterationAfterClearing) {
    lua_newtable(L);
    for (int i = 1; i <= 100; i++) {
        lua_pushnumber(L, static_cast<lua_Number>(i));
        lua_rawseti(L, -2, i);
    }
    EXPECT_EQ(VmTab(L->mpTop - 1)->mArraySize, 128);
    EXPECT_EQ(VmTab(L->mpTop - 1)->mpNode, &gVmDummyNode);
    lua_newtable(L);
    for (int i = 0; i < 1000; i++) {
        lua_pushfstring(L, "k%d", i);
        lua_pushnumber(L, static_cast<lua_Number>(i));
        lua_rawset(L, -3);
    }
    EXPECT_EQ(VmTableNodeCount(VmTab(L->mpTop - 1)), 1024);
    // Clearing values during traversal keeps next working.
    int seen = 0;
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        lua_pop(L, 1);
        lua_pushvalue(L, -1);
        lua_pushnil(L);
        lua_rawset(L, -4);
        seen++;
    }
    EXPECT_EQ(seen, 1000);
    lua_pop(L, 2);
}

// Integer keys that start in the hash part (inserted from the top down) move
// to the array part when a rehash makes room there; string keys stay hashed.
TEST_F(VmTest, RehashMovesIntegerKeysIntoTheArrayPart) {
    lua_newtable(L);
    for (int i = 64; i >= 1; i--) {
        lua_pushnumber(L, static_cast<lua_Number>(i * 10));
        lua_rawseti(L, -2, i);
        lua_pushfstring(L, "s%d", i);
        lua_pushnumber(L, static_cast<lua_Number>(-i));
        lua_rawset(L, -3);
    }
    VmTable* t = VmTab(L->mpTop - 1);
    EXPECT_EQ(t->mArraySize, 64);
    for (int i = 1; i <= 64; i++) {
        EXPECT_EQ(VmNum(&t->mpArray[i - 1]), static_cast<lua_Number>(i * 10)) << i;
        lua_pushfstring(L, "s%d", i);
        lua_rawget(L, -2);
        EXPECT_EQ(lua_tonumber(L, -1), static_cast<lua_Number>(-i)) << i;
        lua_pop(L, 1);
    }
    EXPECT_EQ(lua_objlen(L, -1), 64u);
    // The traversal gives the array part in order, then each hashed key once.
    int position = 0, strings = 0;
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        if (lua_type(L, -2) == LUA_TNUMBER)
            EXPECT_EQ(lua_tonumber(L, -2), static_cast<lua_Number>(++position));
        else
            strings++;
        lua_pop(L, 1);
    }
    EXPECT_EQ(position, 64);
    EXPECT_EQ(strings, 64);
    lua_pop(L, 1);
}

TEST_F(VmTest, MetatableCacheSeesLaterIndexField) {
    lua_newtable(L); // t
    lua_newtable(L); // mt
    lua_setmetatable(L, -2);
    lua_getfield(L, -1, "missing"); // caches "no __index" on mt
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
    lua_getmetatable(L, -1);
    lua_pushstring(L, "__index");
    lua_newtable(L);
    lua_pushnumber(L, 5);
    lua_setfield(L, -2, "missing");
    lua_rawset(L, -3);
    lua_pop(L, 1);
    lua_getfield(L, -1, "missing");
    EXPECT_EQ(lua_tonumber(L, -1), 5);
    lua_pop(L, 2);
}

} // namespace
