#include "net/LuaJson.h"

#include "meta/IntrinsicTypes.h"
#include "meta/SymbolReflection.h"
#include "core/Symbol.h"
#include "core/TypeDescriptionFwd.h"
#include "net/JsonParser.h"
#include "script/ScriptObject.h"
#include "script/ScriptValues.h"
#include "script/vm/VmApi.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The single-precision epsilon: array keys may stray this far from 1, 2, 3, ...
constexpr double kArrayKeyTolerance = 1.1920929e-07;
constexpr const char kSymbolPrefix[] = "#symbol:";
constexpr size_t kSymbolPrefixLength = sizeof(kSymbolPrefix) - 1;
constexpr const char kScriptObjectPrefix[] = "#scriptObject:";

int32_t Absolute(lua_State* L, int32_t index) { return index < 0 ? lua_gettop(L) + index + 1 : index; }

// What a string byte becomes: 0 for itself, else the escape's second character ('u' for \u00XX).
struct StringEscapes {
    char mEscape[256];
    constexpr StringEscapes() : mEscape() {
        for (int c = 0; c < 0x20; ++c)
            mEscape[c] = 'u';
        mEscape[int('\b')] = 'b';
        mEscape[int('\f')] = 'f';
        mEscape[int('\n')] = 'n';
        mEscape[int('\r')] = 'r';
        mEscape[int('\t')] = 't';
        mEscape[int('"')] = '"';
        mEscape[int('\\')] = '\\';
        mEscape[int('/')] = '/';
    }
};
constexpr StringEscapes kStringEscapes;

} // namespace

// ---- Writer ------------------------------------------------------------------------------------------

// The product of the number and a power of ten is exact to half an ulp; when it lands on a whole
// number m below 10^6, the number lies within 2^-53 of m / 10^d relative, far closer than half a step
// of the six-digit grid, so rounding to six significant digits gives m / 10^d, which "%g" writes
// without trailing zeros.
size_t FormatFixedNumber(double number, char* text) {
    static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    size_t length = 0;
    if (std::signbit(number))
        text[length++] = '-';
    const double magnitude = std::fabs(number);
    if (magnitude == 0.0) {
        text[length++] = '0';
        return length;
    }
    if (!(magnitude >= 1e-4 && magnitude < 1e6))
        return 0;
    for (int32_t places = 0; places < int32_t(sizeof(kPowers) / sizeof(kPowers[0])); ++places) {
        const double scaled = magnitude * kPowers[places];
        if (scaled >= 1e6)
            return 0; // more than six significant digits: "%g" rounds
        if (scaled != std::floor(scaled))
            continue;
        auto digits = uint32_t(scaled);
        while (places > 0 && digits % 10 == 0) {
            digits /= 10;
            --places;
        }
        char reversed[16];
        int32_t count = 0;
        for (uint32_t rest = digits; count == 0 || rest != 0; rest /= 10)
            reversed[count++] = char('0' + rest % 10);
        // Leading zeros of a fraction: 0.00042 has five digits after the point, two of them given.
        while (count <= places)
            reversed[count++] = '0';
        for (int32_t i = count - 1; i >= 0; --i) {
            text[length++] = reversed[i];
            if (i == places && places > 0)
                text[length++] = '.';
        }
        return length;
    }
    return 0;
}

const String& LuaJsonWriter::ToJson(lua_State* L, int32_t index) {
    mText.clear();
    // A set grown large by an earlier value is not swept slot by slot for a small one.
    if (mVisited.size() > 64 && mVisitedCount * 16 < mVisited.size())
        mVisited.assign(64, nullptr);
    else if (mVisitedCount > 0)
        std::fill(mVisited.begin(), mVisited.end(), nullptr);
    mVisitedCount = 0;
    WriteValue(L, Absolute(L, index), 0);
    mOutput.assign(mText.data(), mText.size());
    return mOutput;
}

bool LuaJsonWriter::Visit(const void* table) {
    if ((mVisitedCount + 1) * 2 > mVisited.size()) {
        std::vector<const void*> old(std::max<size_t>(64, mVisited.size() * 2), nullptr);
        old.swap(mVisited);
        mVisitedCount = 0;
        for (const void* kept : old)
            if (kept)
                Visit(kept);
    }
    const size_t mask = mVisited.size() - 1;
    size_t slot = size_t((uint64_t(reinterpret_cast<uintptr_t>(table)) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    while (mVisited[slot]) {
        if (mVisited[slot] == table)
            return false;
        slot = (slot + 1) & mask;
    }
    mVisited[slot] = table;
    ++mVisitedCount;
    return true;
}

void LuaJsonWriter::Separate() {
    if (mbNeedsComma)
        mText.push_back(',');
    mbNeedsComma = true;
}

void LuaJsonWriter::WriteText(const char* text, size_t length) {
    static const char kDigits[] = "0123456789ABCDEF";
    mText.push_back('"');
    size_t run = 0; // bytes since the last escape, copied at once
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const char escape = kStringEscapes.mEscape[c];
        if (!escape)
            continue;
        mText.append(text + run, i - run);
        run = i + 1;
        if (escape == 'u') {
            const char coded[6] = {'\\', 'u', '0', '0', kDigits[c >> 4], kDigits[c & 15]};
            mText.append(coded, 6);
        } else {
            const char coded[2] = {'\\', escape};
            mText.append(coded, 2);
        }
    }
    mText.append(text + run, length - run);
    mText.push_back('"');
}

void LuaJsonWriter::WriteValue(lua_State* L, int32_t index, int32_t depth) {
    switch (lua_type(L, index)) {
    case LUA_TBOOLEAN:
        mText.append(lua_toboolean(L, index) ? "true" : "false");
        break;
    case LUA_TNUMBER: {
        const double number = lua_tonumber(L, index);
        if (!std::isfinite(number)) {
            mText.append("null");
            break;
        }
        char text[64];
        size_t length = FormatFixedNumber(number, text);
        if (length == 0)
            length = size_t(std::snprintf(text, sizeof(text), "%g", number));
        mText.append(text, length);
        break;
    }
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        WriteText(text, length);
        break;
    }
    case LUA_TTABLE:
        WriteTable(L, index, depth);
        break;
    default:
        mText.append("null");
        break;
    }
}

void LuaJsonWriter::WriteScriptObject(lua_State* L, int32_t index) {
    Ptr<ScriptObject> object = LuaGetScriptObjectArg(L, index, kScriptArgAllowPlainTable);
    if (!object) {
        mText.append("null");
        return;
    }
    char text[64];
    int length = 0;
    if (object->GetKind() == ScriptObject::eKindSymbol) {
        length = std::snprintf(text, sizeof(text), "%s%016llX", kSymbolPrefix,
                               static_cast<unsigned long long>(object->GetSymbol().mCrc64));
    } else {
        length = std::snprintf(text, sizeof(text), "%s", kScriptObjectPrefix);
        text[length++] = char(object->GetKind());
    }
    WriteText(text, size_t(length));
}

bool LuaJsonWriter::IsArray(lua_State* L, int32_t index) {
    double expected = 1.0;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        const bool inOrder =
            lua_isnumber(L, -2) && std::fabs(double(lua_tonumber(L, -2)) - expected) <= kArrayKeyTolerance;
        lua_pop(L, 1);
        if (!inOrder) {
            lua_pop(L, 1);
            return false;
        }
        expected += 1.0;
    }
    return true;
}

void LuaJsonWriter::WriteTable(lua_State* L, int32_t index, int32_t depth) {
    if (LuaIsScriptObject(L, index)) {
        WriteScriptObject(L, index);
        return;
    }
    const void* identity = lua_topointer(L, index);
    if (depth >= kMaxWriteDepth || !lua_checkstack(L, 4) || !Visit(identity)) {
        mText.append("null");
        return;
    }
    const bool array = IsArray(L, index);
    mText.push_back(array ? '[' : '{');
    mbNeedsComma = false;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        // Only strings are keys: any other key's pair is left out.
        const bool written = array || lua_type(L, -2) == LUA_TSTRING;
        if (written) {
            Separate();
            if (!array) {
                size_t length = 0;
                const char* key = lua_tolstring(L, -2, &length);
                WriteText(key, length);
                mText.push_back(':');
            }
            WriteValue(L, lua_gettop(L), depth + 1);
            // A nested container left its own state: what follows is this one's next element.
            mbNeedsComma = true;
        }
        lua_pop(L, 1);
    }
    mText.push_back(array ? ']' : '}');
}

// ---- Reader ------------------------------------------------------------------------------------------

bool LuaJsonReader::ParseUnsigned(const char* text, size_t length, int32_t base, uint64_t& value) {
    value = 0;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        int32_t digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'z')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'Z')
            digit = c - 'A' + 10;
        if (digit < 0 || digit >= base)
            return false;
        value = value * uint64_t(base) + uint64_t(digit);
    }
    return true;
}

// A container's pairs wait on the stack above its slot and are set into a table made to their number
// when it closes (or when kBatchPairs wait): small tables never grow in steps. Before a child opens,
// the parent's pairs are set when the stack has grown past kStackBudget, so the stack stays bounded
// whatever the nesting; an object's key for that child is already on the stack, above the pairs, and
// stays there.
bool LuaJsonReader::Room() { return lua_checkstack(L, 4) != 0; }

void LuaJsonReader::SetPending(Open& open, int32_t kept) {
    // The stack stays far below the machine's limit (kStackBudget), so this never refuses.
    lua_checkstack(L, 2);
    const int32_t pairsEnd = open.mSlot + 2 * open.mPairs;
    if (!open.mbMade) {
        lua_createtable(L, open.mbArray ? open.mPairs : 0, open.mbArray ? 0 : open.mPairs);
        lua_replace(L, open.mSlot);
        open.mbMade = true;
    }
    for (int32_t i = 0; i < open.mPairs; ++i) {
        lua_pushvalue(L, open.mSlot + 1 + 2 * i);
        lua_pushvalue(L, open.mSlot + 2 + 2 * i);
        // A fresh table has no metatable: a raw set is what a set does. A nil value removes the key,
        // as a later null for a key already given does.
        lua_rawset(L, open.mSlot);
    }
    for (int32_t i = 1; i <= kept; ++i) {
        lua_pushvalue(L, pairsEnd + i);
        lua_replace(L, open.mSlot + i);
    }
    lua_settop(L, open.mSlot + kept);
    open.mPairs = 0;
}

void LuaJsonReader::AfterValue() {
    if (mOpen.empty())
        return;
    Open& open = mOpen.back();
    if (++open.mPairs >= kBatchPairs)
        SetPending(open, 0);
}

// In an array the key is the next index: the count of non-nil elements so far, plus one (a nil takes
// no index, so the next value fills the place).
bool LuaJsonReader::PushArrayIndex(bool nil) {
    if (mOpen.empty() || !mOpen.back().mbArray)
        return true;
    if (nil)
        return false;
    lua_pushnumber(L, lua_Number(mOpen.back().mNextIndex++));
    return true;
}

bool LuaJsonReader::PushScalar(int type, const void* value, size_t length) {
    if (!Room())
        return false;
    if (!PushArrayIndex(type == LUA_TNIL))
        return true;
    switch (type) {
    case LUA_TNIL:
        lua_pushnil(L);
        break;
    case LUA_TBOOLEAN:
        lua_pushboolean(L, *static_cast<const int*>(value));
        break;
    case LUA_TNUMBER:
        lua_pushnumber(L, lua_Number(*static_cast<const double*>(value)));
        break;
    default: {
        const char* text = static_cast<const char*>(value);
        uint64_t hash = 0;
        if (length >= kSymbolPrefixLength && std::memcmp(text, kSymbolPrefix, kSymbolPrefixLength) == 0 &&
            ParseUnsigned(text + kSymbolPrefixLength, length - kSymbolPrefixLength, 16, hash)) {
            Symbol symbol = Symbol::FromCrc(hash);
            LuaPushValue(L, &symbol, ::GetTypeDescription<Symbol>());
        } else {
            lua_pushlstring(L, text, length);
        }
        break;
    }
    }
    AfterValue();
    return true;
}

bool LuaJsonReader::OpenContainer(bool array) {
    if (!Room())
        return false;
    if (!mOpen.empty() && mOpen.back().mPairs > 0 && lua_gettop(L) > kStackBudget)
        SetPending(mOpen.back(), mOpen.back().mbArray ? 0 : 1);
    PushArrayIndex(false);
    lua_pushnil(L); // the slot of the table to be made
    mOpen.push_back(Open{lua_gettop(L), 0, 1, array, false});
    return true;
}

void LuaJsonReader::CloseContainer() {
    SetPending(mOpen.back(), 0);
    mOpen.pop_back();
    AfterValue();
}

int LuaJsonReader::OnNull(void* self) {
    return static_cast<LuaJsonReader*>(self)->PushScalar(LUA_TNIL, nullptr, 0) ? 1 : 0;
}

int LuaJsonReader::OnBoolean(void* self, int value) {
    return static_cast<LuaJsonReader*>(self)->PushScalar(LUA_TBOOLEAN, &value, 0) ? 1 : 0;
}

// The digits as a whole number and the power of ten are both exact doubles, so their quotient is the
// correctly rounded value, as strtod's is.
bool ParseShortDecimal(const char* text, size_t length, double& number) {
    static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const bool negative = length > 0 && text[0] == '-';
    uint64_t whole = 0;
    int32_t digits = 0;
    int32_t places = -1; // digits after the point, -1 before one
    for (size_t i = negative ? 1 : 0; i < length; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            whole = whole * 10 + uint64_t(c - '0');
            if (++digits > 15)
                return false;
            if (places >= 0)
                ++places;
        } else if (c == '.' && places < 0) {
            places = 0;
        } else {
            return false;
        }
    }
    if (digits == 0)
        return false;
    const double magnitude = places > 0 ? double(whole) / kPowers[places] : double(whole);
    number = negative ? -magnitude : magnitude;
    return true;
}

int LuaJsonReader::OnNumber(void* self, const char* text, size_t length) {
    double number = 0.0;
    if (!ParseShortDecimal(text, length, number)) {
        const String copy(text, length);
        number = std::strtod(copy.c_str(), nullptr);
    }
    return static_cast<LuaJsonReader*>(self)->PushScalar(LUA_TNUMBER, &number, 0) ? 1 : 0;
}

int LuaJsonReader::OnString(void* self, const unsigned char* bytes, size_t length) {
    return static_cast<LuaJsonReader*>(self)->PushScalar(LUA_TSTRING, bytes, length) ? 1 : 0;
}

int LuaJsonReader::OnStartMap(void* self) { return static_cast<LuaJsonReader*>(self)->OpenContainer(false) ? 1 : 0; }

int LuaJsonReader::OnMapKey(void* self, const unsigned char* bytes, size_t length) {
    auto* reader = static_cast<LuaJsonReader*>(self);
    if (!reader->Room())
        return 0;
    const char* text = reinterpret_cast<const char*>(bytes);
    uint64_t number = 0;
    if (ParseUnsigned(text, length, 10, number))
        lua_pushnumber(reader->L, lua_Number(number));
    else
        lua_pushlstring(reader->L, text, length);
    return 1;
}

int LuaJsonReader::OnEndMap(void* self) {
    static_cast<LuaJsonReader*>(self)->CloseContainer();
    return 1;
}

int LuaJsonReader::OnStartArray(void* self) { return static_cast<LuaJsonReader*>(self)->OpenContainer(true) ? 1 : 0; }

int LuaJsonReader::OnEndArray(void* self) {
    static_cast<LuaJsonReader*>(self)->CloseContainer();
    return 1;
}

bool LuaJsonReader::Parse(const String& text) {
    static const yajl_callbacks kCallbacks = {&OnNull,     &OnBoolean, nullptr,   nullptr,       &OnNumber,  &OnString,
                                              &OnStartMap, &OnMapKey,  &OnEndMap, &OnStartArray, &OnEndArray};
    mOpen.clear();
    mErrorText.clear();
    JsonParser parser(kCallbacks, this);
    JsonParser::Status status = parser.Feed(text.data(), text.size());
    if (status == JsonParser::eOk)
        status = parser.FeedEnd();
    if (status == JsonParser::eOk)
        return true;
    mErrorText = status == JsonParser::eError ? parser.GetErrorText() : String("parse error: premature end of input");
    return false;
}
