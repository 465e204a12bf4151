// Numbers and their texts, strings and tables.

#include "VmTableReference.h"
#include "VmTestSupport.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Drives the script VM's value layer from two sides: the public Lua C API, and the internal
// functions and fields beneath it, such as array size, node count and string pointers. Tests on
// VmTest share the state L and work on its stack, so each pops what it pushed there; the plain
// tests call number, hash and chunk-name helpers without a state. Numbers are single precision,
// which decides many expected values. The largest test applies the same random writes to a real
// table and a reference model, then compares layout, border and traversal.
std::string NumberText(lua_State* L, lua_Number n) {
    lua_pushnumber(L, n);
    // The text is copied into a std::string before the pop, because the Lua string behind the
    // pointer is held only by the stack slot that lua_tostring converted in place.
    std::string s = lua_tostring(L, -1);
    lua_pop(L, 1);
    return s;
}

// Each double is narrowed to float first and then printed with 14 significant digits. 123456789
// lies where floats are 8 apart and becomes 123456792; 1e15 becomes 999999986991104, which needs
// 15 digits and so prints with an exponent.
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

// Blanks around a number are accepted, but trailing letters, empty text and blanks alone are
// refused. Out-of-range text still counts as a number: 1e39 succeeds and gives infinity.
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
        // The value is compared just for accepted texts, so nothing is demanded of the output when
        // parsing fails.
        if (c.mOk) {
            EXPECT_EQ(n, c.mValue) << c.mText;
        }
    }
}

// Decimal integer texts against the C library's parse, bit for bit (the sign of
// zero too): signs, every length to past 15 digits, rounding in single
// precision, and what may follow the digits.
TEST(VmNumberTest, DecimalTextMatchesTheLibraryParse) {
    const char* const signs[] = {"", "-", "+"};
    const char* const tails[] = {"", " ", "\t\n", ".", ".5", "e2", "x", " 1", "0x"};
    std::vector<std::string> bodies = {
        "0", "00", "7", "16777217", "999999999999999", "1000000000000000", "123456789012345678", "9007199254740993"};
    std::string digits;
    for (int n = 1; n <= 17; n++) {
        // Successive multiples of 7 give the digits 7, 4, 1, 8, 5 and so on, so the body grows by
        // one digit per pass, from "7" to the 17-digit "74185296307418529".
        digits += static_cast<char>('0' + (n * 7) % 10);
        bodies.push_back(digits);
    }
    for (const char* sign : signs)
        for (const std::string& body : bodies)
            for (const char* tail : tails) {
                const std::string text = sign + body + tail;
                char* end;
                const double d = strtod(text.c_str(), &end);
                const char* rest = end;
                // Blanks after the number are skipped before looking for the end of the text:
                // "7\t\n" is accepted, while "7 1" stops at the 1 and is refused. The cast matters
                // because isspace is undefined for negative char values.
                while (isspace(static_cast<unsigned char>(*rest)))
                    rest++;
                const bool ok = end != text.c_str() && *end != 'x' && *rest == '\0';
                lua_Number n = 0;
                ASSERT_EQ(VmStringToNumber(text.c_str(), &n), ok) << text;
                if (ok) {
                    // The expected value is rounded twice, text to double and then double to
                    // float, so the VM's result has to match that route and not a direct parse to
                    // float.
                    const float want = static_cast<float>(d);
                    // Comparing bytes tells "-0" from "0", which == would treat as equal.
                    ASSERT_EQ(memcmp(&n, &want, sizeof(n)), 0) << text;
                }
            }
}

// Conversion drops the fraction towards zero, clamps to the target type's limits and turns NaN
// into 0. A plain C++ cast would be undefined for the out-of-range inputs: 3e9 exceeds INT_MAX,
// 2147483647, and 1e30 exceeds INT64_MAX.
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
        // The one-byte form loses precision, so a round trip may not give x back. It must never
        // come out below x, and the upper bound is a loose one: for x = 100, anything from 100 to
        // 208 passes.
        int decoded = VmFloatingByteDecode(VmFloatingByteEncode(x));
        EXPECT_GE(decoded, static_cast<int>(x));
        EXPECT_LE(decoded, static_cast<int>(x) * 2 + 8);
    }
    EXPECT_EQ(VmCeilLog2(1), 0);
    EXPECT_EQ(VmCeilLog2(2), 1);
    EXPECT_EQ(VmCeilLog2(5), 3);
    EXPECT_EQ(VmCeilLog2(1024), 10);
    EXPECT_EQ(VmCeilLog2(1025), 11);
    EXPECT_EQ(VmCeilLog2(0x80000000u), 31);
    EXPECT_EQ(VmCeilLog2(0x80000001u), 32);
    EXPECT_EQ(VmCeilLog2(0), 32); // 0 - 1 wraps to the largest value
    // The reference finds the smallest power of two not below x by counting up: for x = 5 it
    // passes 1, 2 and 4 and stops at 8, giving 3. Staying under 5000 keeps the shift far below 32
    // bits.
    for (unsigned x = 2; x < 5000; x++) {
        int lg = 0;
        while ((1u << lg) < x)
            lg++;
        ASSERT_EQ(VmCeilLog2(x), lg) << x;
    }
}

// Number and pointer keys find their main position by h mod ((node count - 1) or 1) computed
// without a divide: the same remainder for every node count and every 32-bit h.
TEST(VmTableHashTest, ModuloWithoutDivideIsExact) {
    // The fixed seed makes a failing hash value come up again on the next run.
    std::mt19937 random(7);
    for (int lg = 0; lg <= 26; lg++) {
        VmTable t{};
        t.mLog2Size = static_cast<uint8_t>(lg);
        t.mNodeMask = (1u << lg) - 1;
        // The mask is already odd for two or more nodes, so OR with 1 changes just the single-node
        // case, where mask 0 becomes divisor 1. Eight nodes give mask 7 and divisor 7.
        const uint32_t d = t.mNodeMask | 1;
        // The fixed hashes sit on either side of one and two times the divisor and at the ends of
        // the 32-bit range, where an inexact quotient would be off by one; random ones follow.
        std::vector<uint32_t> hs = {0,           1,           d - 1,       d,
                                    d + 1,       2 * d - 1,   2 * d,       0x7FFFFFFF,
                                    0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu, 0x3F800000u /* 1.0f */,
                                    0xBF800000u /* -1.0f */};
        for (int i = 0; i < 20000; i++)
            hs.push_back(static_cast<uint32_t>(random()));
        for (uint32_t h : hs)
            ASSERT_EQ(VmHashMod(&t, h), h % d) << "log2 size " << lg << ", h " << h;
    }
}

// Random raw sets and clears (nil stores included, so keys are left behind with nil values) on
// tables of mixed keys, against the reference model: after every step the same array and node
// sizes, and every few steps the same traversal and border.
TEST_F(VmTest, TablesPlaceKeysAsTheReferenceModel) {
    lua_gc(L, LUA_GCSTOP, 0); // keys of nil values stay as they are (a traversal would mark them dead)
    lua_newtable(L);          // keeps the object keys alive
    const int pool = lua_gettop(L);
    std::vector<VmValue> keys;
    // Copies the value on top of the stack into the key list, then lets lua_rawseti pop it into
    // the pool table. The push_back comes first, so keys.size() is already the 1-based pool index.
    auto addKey = [&]() {
        keys.push_back(*(L->mpTop - 1));
        lua_rawseti(L, pool, static_cast<int>(keys.size()));
    };
    for (int i = -3; i <= 70; i++) {
        lua_pushnumber(L, static_cast<lua_Number>(i));
        addKey();
    }
    // These take the number keys beyond small integers: fractions, whole values at and past the
    // int limits, and -0.0, which equals the 0 added above and must land on the same entry.
    for (lua_Number n : {0.5f, 2.25f, -7.5f, 1e6f, 16777216.0f, 2147483648.0f, -2147483648.0f, 1e30f, -0.0f}) {
        lua_pushnumber(L, n);
        addKey();
    }
    for (int i = 0; i < 40; i++) {
        lua_pushfstring(L, "k%d", i);
        addKey();
    }
    lua_pushboolean(L, 1);
    addKey();
    lua_pushboolean(L, 0);
    addKey();
    for (int i = 0; i < 12; i++) {
        lua_newtable(L);
        addKey();
    }
    // Light userdata keys are told apart by address alone, so four distinct bytes are enough;
    // their contents are never read.
    static char anchors[4];
    for (char& c : anchors) {
        lua_pushlightuserdata(L, &c);
        addKey();
    }
    std::mt19937 random(12345);
    for (int round = 0; round < 40; round++) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        lua_newtable(L);
        // The pointer stays usable for the whole round because the table remains on the stack
        // until the pop at the round's end.
        VmTable* t = VmTab(L->mpTop - 1);
        VmTableReference reference;
        // Each round draws its keys from a window of the pool, so some rounds are mostly integers.
        const size_t first = random() % keys.size(), span = 4 + random() % 60;
        for (int step = 0; step < 300; step++) {
            // The window wraps round the end of the list: with 141 keys, first = 139 and an offset
            // of 5, the key is number 3.
            const VmValue key = keys[(first + random() % span) % keys.size()];
            VmValue value;
            if (random() % 4 == 0)
                VmSetNil(&value);
            else
                VmSetNum(&value, static_cast<lua_Number>(step));
            *L->mpTop++ = key;
            *L->mpTop++ = value;
            // The key and value copied onto the stack sit above the table, hence index -3. The
            // call pops both, so the table is back on top for the checks below.
            lua_rawset(L, -3);
            reference.Set(key, value);
            ASSERT_EQ(t->mArraySize, reference.ArraySize()) << "step " << step;
            // A table without a hash part points at the shared dummy node, which counts as zero
            // nodes here.
            ASSERT_EQ(t->mpNode == &gVmDummyNode ? 0 : VmTableNodeCount(t), reference.NodeCount()) << "step " << step;
            if (step % 10 != 9)
                continue;
            ASSERT_EQ(static_cast<int>(lua_objlen(L, -1)), reference.Length()) << "step " << step;
            std::vector<VmValue> expected = reference.Keys();
            size_t at = 0;
            lua_pushnil(L);
            while (lua_next(L, -2)) {
                // Checked before indexing, so a traversal that yields too many entries fails here
                // and does not read past the expected list.
                ASSERT_LT(at, expected.size()) << "step " << step;
                // During lua_next the key lies below the value, so it is second from the top.
                const VmValue& got = *(L->mpTop - 2);
                ASSERT_EQ(got.mTag, expected[at].mTag) << "step " << step << ", entry " << at;
                // The tag picks which union member to compare. Strings fall in the pointer branch,
                // which works because equal strings share one object.
                if (got.mTag == LUA_TNUMBER)
                    ASSERT_EQ(got.mU.mNumber, expected[at].mU.mNumber) << "step " << step << ", entry " << at;
                else if (got.mTag == LUA_TBOOLEAN)
                    ASSERT_EQ(got.mU.mBool, expected[at].mU.mBool) << "step " << step << ", entry " << at;
                else
                    ASSERT_EQ(got.mU.mpPtr, expected[at].mU.mpPtr) << "step " << step << ", entry " << at;
                lua_pop(L, 1);
                at++;
            }
            // Catches a traversal that ends early, which the per-entry checks cannot see.
            ASSERT_EQ(at, expected.size()) << "step " << step;
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    lua_gc(L, LUA_GCRESTART, 0);
}

TEST(VmChunkIdTest, ShortSourceNames) {
    char out[LUA_IDSIZE];
    VmChunkId(out, "=(command line)", sizeof(out));
    EXPECT_STREQ(out, "(command line)");
    VmChunkId(out, "@scripts/foo.lua", sizeof(out));
    EXPECT_STREQ(out, "scripts/foo.lua");
    // After the '@' come 69 characters, too many for the buffer, so the result is three dots and
    // 52 kept characters.
    std::string longName = "@" + std::string(60, 'a') + "/tail.lua";
    VmChunkId(out, longName.c_str(), sizeof(out));
    EXPECT_EQ(std::string(out).substr(0, 3), "...");
    EXPECT_EQ(strlen(out), 3u + 52u);
    VmChunkId(out, "x = = 1", sizeof(out));
    EXPECT_STREQ(out, "[string \"x = = 1\"]");
    // Source text with several lines is cut at the first newline, and the dots mark the cut.
    VmChunkId(out, "line one\nline two", sizeof(out));
    EXPECT_STREQ(out, "[string \"line one...\"]");
}

TEST_F(VmTest, StringsAreInterned) {
    lua_pushstring(L, "hello");
    lua_pushlstring(L, "hello", 5);
    EXPECT_EQ(lua_topointer(L, -1), nullptr); // strings have no identity pointer
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    EXPECT_EQ(VmStr(L->mpTop - 1), VmStr(L->mpTop - 2));
    // The explicit length keeps the embedded zero byte; lua_pushstring would stop after "a".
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
    // Equal hashes must not merge the two strings: interning has to compare the bytes as well.
    EXPECT_NE(sa, sb);
    EXPECT_EQ(sa->mHash, sb->mHash);
}

TEST_F(VmTest, TableLengthFollowsTheBorder) {
    lua_newtable(L);
    for (int k : {1, 2, 4}) {
        lua_pushnumber(L, static_cast<lua_Number>(k));
        lua_rawseti(L, -2, k);
    }
    // Keys 1, 2 and 4 fill three of four slots, more than half, so the array part has size 4. Its
    // last slot is set, which makes 4 a valid border despite the hole at 3. Clearing 4 moves the
    // border back to 2.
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
    // The cast rounds 16777217 to 16777216, since floats this large are 2 apart, so the read finds
    // the entry stored above.
    lua_pushnumber(L, static_cast<lua_Number>(16777217.0));
    lua_rawget(L, -2);
    EXPECT_STREQ(lua_tostring(L, -1), "a");
    lua_pop(L, 1);
    lua_pushnumber(L, 0.0f);
    lua_pushstring(L, "zero");
    lua_rawset(L, -3);
    // Negative zero equals zero but has a different sign bit, so hashing the raw bits without
    // normalising would miss the entry.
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
    // Protected returns the status of the call and leaves the message in mError, which is checked
    // before the next call.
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
    // One hundred consecutive keys fill more than half of 128 slots, so the array part takes that
    // power of two and no hash node is needed.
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
        // The key is duplicated because lua_rawset consumes one copy and lua_next needs the other
        // to continue. With key, key and nil above it, the table is at -4.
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
        // Integer keys hold i * 10 and string keys -i, so an entry moved to the wrong place shows
        // up as a wrong value.
        lua_pushnumber(L, static_cast<lua_Number>(i * 10));
        lua_rawseti(L, -2, i);
        lua_pushfstring(L, "s%d", i);
        lua_pushnumber(L, static_cast<lua_Number>(-i));
        lua_rawset(L, -3);
    }
    VmTable* t = VmTab(L->mpTop - 1);
    EXPECT_EQ(t->mArraySize, 64);
    for (int i = 1; i <= 64; i++) {
        // Reads the array slot directly, where key i sits at index i - 1, to prove that the value
        // was moved and not merely found through the hash part.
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
    // This raw write goes to the metatable itself and must drop the absence cached by the first
    // lookup; otherwise the second lookup would still give nil instead of 5.
    lua_rawset(L, -3);
    lua_pop(L, 1);
    lua_getfield(L, -1, "missing");
    EXPECT_EQ(lua_tonumber(L, -1), 5);
    lua_pop(L, 2);
}

} // namespace
