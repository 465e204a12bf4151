#pragma once
// Script values as JSON text and back (HttpToJson, HttpParseJson): the text is written here, the same
// text yajl's generator writes, without its fixed depth; it is read through yajl's parser.
//
// Writing: nil, functions, userdata and threads are null; numbers go through "%g" (six significant
// digits), NaN and infinities as null; strings are escaped ('/' too); a Symbol's script object is
// "#symbol:" and its 64-bit hash in 16 upper-case hex digits, another script object "#scriptObject:"
// and one character, its kind; a table met again in the same value is null; a table whose keys are
// 1, 2, 3, ... in traversal order is an array, any other an object whose non-string keys are skipped
// with their values. A table nested deeper than kMaxWriteDepth is written as null, so that what is
// written always reads back.
//
// Reading: one JSON value becomes one script value; numbers as strtod reads them; "#symbol:" and hex
// digits give a Symbol object; an object key of decimal digits only (or empty) becomes a number.
// Nesting past kMaxReadDepth fails, as does text that ends early (a lone number among it).
#include "core/String.h"

#include <cstdint>
#include <string>
#include <vector>

struct lua_State;

class LuaJsonWriter {
public:
    // The reader's depth: the writer's text always reads back.
    static constexpr int32_t kMaxWriteDepth = 256;

    LuaJsonWriter() = default;
    LuaJsonWriter(const LuaJsonWriter&) = delete;
    LuaJsonWriter& operator=(const LuaJsonWriter&) = delete;

    // The JSON text of the value at the index (valid until the next call).
    const String& ToJson(lua_State* L, int32_t index);

private:
    void WriteValue(lua_State* L, int32_t index, int32_t depth);
    void WriteTable(lua_State* L, int32_t index, int32_t depth);
    void WriteScriptObject(lua_State* L, int32_t index);
    bool IsArray(lua_State* L, int32_t index);
    // Escaped as yajl's generator escapes ('/' too; other control bytes as \u00XX).
    void WriteText(const char* text, size_t length);
    // The comma before a container's element, when one came before it.
    void Separate();
    // False when the table was met before in this value.
    bool Visit(const void* table);

    String mOutput;
    std::string mText; // written here, then copied once into mOutput
    bool mbNeedsComma = false;
    // The tables met in this value, open-addressed (null marks a free slot; the size a power of two).
    std::vector<const void*> mVisited;
    size_t mVisitedCount = 0;
};

// The "%g" text of the number when it has at most six significant digits and sits where "%g" writes
// fixed notation (1e-4 up to 1e6), which covers the numbers scripts usually hold; 0 otherwise, when
// the caller formats it through the C library. `text` holds at least kFixedNumberBytes.
constexpr size_t kFixedNumberBytes = 24;
size_t FormatFixedNumber(double number, char* text);
// The value of a plain decimal ("-12.25", "7") of up to 15 digits, the one strtod gives; false for any
// other text (an exponent, more digits), which the caller reads through strtod.
bool ParseShortDecimal(const char* text, size_t length, double& number);

class LuaJsonReader {
public:
    static constexpr int32_t kMaxReadDepth = 256;

    explicit LuaJsonReader(lua_State* L) : L(L) {}

    // True with exactly one new value on the top of the stack; false with the parser's text in the
    // error (values pushed so far stay: the caller resets the stack).
    bool Parse(const String& text);
    const String& GetErrorText() const { return mErrorText; }

    // A whole number from its digits in the base (letters A-Z for 10-35, either case), wrapping in
    // 64 bits; false for any other character. "" gives 0.
    static bool ParseUnsigned(const char* text, size_t length, int32_t base, uint64_t& value);

private:
    static constexpr int32_t kBatchPairs = 64;
    static constexpr int32_t kStackBudget = 2048;
    // A container being read: its table's stack slot (nil until made), the pairs waiting above it.
    struct Open {
        int32_t mSlot;
        int32_t mPairs;
        int32_t mNextIndex; // arrays
        bool mbArray;
        bool mbMade;
    };
    static int OnNull(void* self);
    static int OnBoolean(void* self, int value);
    static int OnNumber(void* self, const char* text, size_t length);
    static int OnString(void* self, const unsigned char* text, size_t length);
    static int OnStartMap(void* self);
    static int OnMapKey(void* self, const unsigned char* text, size_t length);
    static int OnEndMap(void* self);
    static int OnStartArray(void* self);
    static int OnEndArray(void* self);
    // False when the stack cannot grow.
    bool Room();
    // Pushes the next index inside an array; false (nothing pushed) for a nil there.
    bool PushArrayIndex(bool nil);
    bool PushScalar(int type, const void* value, size_t length);
    bool OpenContainer(bool array);
    void CloseContainer();
    void AfterValue();
    // Sets the waiting pairs into the table; the `kept` values above them (a key) move down to stay.
    void SetPending(Open& open, int32_t kept);

    lua_State* L;
    std::vector<Open> mOpen;
    String mErrorText;
};
