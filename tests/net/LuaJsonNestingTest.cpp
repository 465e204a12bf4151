// HttpParseJson over documents nested and wide past the reader's own sizes (the pairs it sets into a
// table at once, the stack it lets grow before a parent's pairs are set): each decoded value is
// compared whole, key by key, against the tree its text was written from.
#include "script/ScriptTestFixture.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// A document as written: objects keep their members in text order, names unique.
struct Tree {
    enum Kind { eNull, eBool, eNumber, eString, eObject, eArray };
    Kind mKind = eNull;
    bool mbBool = false;
    double mNumber = 0.0;
    std::string mText;
    struct Member;
    std::vector<Member> mMembers;
    std::vector<Tree> mItems;
};

struct Tree::Member {
    std::string mName;
    Tree mValue;
};

void WriteString(const std::string& text, std::string& out) {
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    out += '"';
}

void WriteTree(const Tree& tree, std::string& out) {
    switch (tree.mKind) {
    case Tree::eNull:
        out += "null";
        break;
    case Tree::eBool:
        out += tree.mbBool ? "true" : "false";
        break;
    case Tree::eNumber: {
        char text[40];
        std::snprintf(text, sizeof(text), "%.17g", tree.mNumber);
        out += text;
        break;
    }
    case Tree::eString:
        WriteString(tree.mText, out);
        break;
    case Tree::eObject:
        out += '{';
        for (size_t i = 0; i < tree.mMembers.size(); ++i) {
            out += i ? ", " : "";
            WriteString(tree.mMembers[i].mName, out);
            out += ": ";
            WriteTree(tree.mMembers[i].mValue, out);
        }
        out += '}';
        break;
    case Tree::eArray:
        out += '[';
        for (size_t i = 0; i < tree.mItems.size(); ++i) {
            out += i ? "," : "";
            WriteTree(tree.mItems[i], out);
        }
        out += ']';
        break;
    }
}

// The shape of a chain of levels, each holding the next.
struct Shape {
    const char* mName;
    int32_t mLevels;
    int32_t mMinWidth; // values a level holds besides the next level
    int32_t mMaxWidth;
    enum Place { eFirst, eLast, eAnywhere } mPlace; // where the next level sits among them
    bool mbArrayLevels;                             // arrays of values rather than objects
    bool mbArrayBetween;                            // an object level holds the next one inside an array of values
    int32_t mInnerWidth;                            // > 0: some values are arrays or objects of this many values
};

class TreeMaker {
public:
    explicit TreeMaker(const Shape& shape) : mShape(shape), mRandom(uint32_t(shape.mLevels * 7919 + shape.mMaxWidth)) {}

    Tree Chain(int32_t level) {
        Tree next;
        if (level + 1 < mShape.mLevels)
            next = Chain(level + 1);
        else
            next = Scalar();
        const int32_t width = Pick(mShape.mMinWidth, mShape.mMaxWidth);
        const int32_t place = mShape.mPlace == Shape::eFirst  ? 0
                              : mShape.mPlace == Shape::eLast ? width
                                                              : Pick(0, width);
        if (mShape.mbArrayLevels) {
            Tree array = Values(width, true);
            array.mItems.insert(array.mItems.begin() + place, std::move(next));
            return array;
        }
        if (mShape.mbArrayBetween && next.mKind == Tree::eObject) {
            Tree between = Values(Pick(0, 80), true);
            between.mItems.insert(between.mItems.begin() + Pick(0, int32_t(between.mItems.size())), std::move(next));
            next = std::move(between);
        }
        Tree object = Values(width, false);
        object.mMembers.insert(object.mMembers.begin() + place, Tree::Member{"child", std::move(next)});
        return object;
    }

private:
    int32_t Pick(int32_t low, int32_t high) { return low + int32_t(mRandom() % uint32_t(high - low + 1)); }

    Tree Scalar() {
        Tree value;
        switch (mRandom() % 8) {
        case 0:
            break; // null: no key in an object, no index in an array
        case 1:
            value.mKind = Tree::eBool;
            value.mbBool = mRandom() % 2 != 0;
            break;
        case 2:
        case 3:
            value.mKind = Tree::eNumber;
            value.mNumber = double(int32_t(mRandom() % 2000001) - 1000000) / 64.0;
            break;
        case 4:
            value.mKind = Tree::eNumber; // 17 significant digits: read through strtod
            value.mNumber = double(mRandom()) / 3.0 * 1e-7;
            break;
        default:
            value.mKind = Tree::eString;
            value.mText = "text " + std::to_string(mRandom() % 100000) + (mRandom() % 4 ? "" : " \"q\" \\ /\n\xc3\xa9");
            break;
        }
        return value;
    }

    // A value of a level: a scalar, or now and then an array or object of scalars.
    Tree Value() {
        if (mShape.mInnerWidth <= 0 || mRandom() % 6 != 0)
            return Scalar();
        return Values(Pick(0, mShape.mInnerWidth), mRandom() % 2 != 0, false);
    }

    // An object's names: mostly words, some decimal digits (read as number keys).
    Tree Values(int32_t count, bool array, bool nested = true) {
        Tree tree;
        tree.mKind = array ? Tree::eArray : Tree::eObject;
        for (int32_t i = 0; i < count; ++i) {
            Tree value = nested ? Value() : Scalar();
            if (array)
                tree.mItems.push_back(std::move(value));
            else
                tree.mMembers.push_back(
                    Tree::Member{i % 5 == 3 ? std::to_string(1000 + i) : "key" + std::to_string(i), std::move(value)});
        }
        return tree;
    }

    const Shape& mShape;
    std::mt19937 mRandom;
};

void PushKey(lua_State* L, const std::string& name) {
    if (name.find_first_not_of("0123456789") == std::string::npos)
        lua_pushnumber(L, lua_Number(std::stod(name)));
    else
        lua_pushlstring(L, name.data(), name.size());
}

size_t CountPairs(lua_State* L, int32_t table) {
    size_t count = 0;
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        ++count;
        lua_pop(L, 1);
    }
    return count;
}

const char* KindName(Tree::Kind kind) {
    static const char* const kNames[] = {"nil", "boolean", "number", "string", "object", "array"};
    return kNames[kind];
}

// Empty when the value at the index is what the tree says, else the first difference and its path.
std::string Difference(lua_State* L, int32_t index, const Tree& tree, const std::string& path) {
    if (!lua_checkstack(L, 4))
        return path + ": no stack left to compare";
    const int type = lua_type(L, index);
    const int wanted = tree.mKind == Tree::eNull     ? LUA_TNIL
                       : tree.mKind == Tree::eBool   ? LUA_TBOOLEAN
                       : tree.mKind == Tree::eNumber ? LUA_TNUMBER
                       : tree.mKind == Tree::eString ? LUA_TSTRING
                                                     : LUA_TTABLE;
    if (type != wanted)
        return path + ": a " + lua_typename(L, type) + " where the text has " + KindName(tree.mKind);
    size_t length = 0;
    switch (tree.mKind) {
    case Tree::eNull:
        return "";
    case Tree::eBool:
        return (lua_toboolean(L, index) != 0) == tree.mbBool ? "" : path + ": the other boolean";
    case Tree::eNumber: // the script's numbers are lua_Number wide
        return lua_tonumber(L, index) == lua_Number(tree.mNumber) ? "" : path + ": another number";
    case Tree::eString: {
        const char* text = lua_tolstring(L, index, &length);
        return std::string(text, length) == tree.mText ? "" : path + ": another string";
    }
    case Tree::eObject:
        for (const Tree::Member& member : tree.mMembers) {
            if (member.mValue.mKind == Tree::eNull)
                continue;
            ++length;
            PushKey(L, member.mName);
            lua_rawget(L, index);
            const std::string difference = Difference(L, lua_gettop(L), member.mValue, path + "." + member.mName);
            lua_pop(L, 1);
            if (!difference.empty())
                return difference;
        }
        break;
    case Tree::eArray:
        for (const Tree& item : tree.mItems) {
            if (item.mKind == Tree::eNull)
                continue;
            lua_rawgeti(L, index, int(++length));
            const std::string difference =
                Difference(L, lua_gettop(L), item, path + "[" + std::to_string(length) + "]");
            lua_pop(L, 1);
            if (!difference.empty())
                return difference;
        }
        break;
    }
    // Every key the text gives is there: nothing else may be.
    const size_t pairs = CountPairs(L, index);
    return pairs == length ? ""
                           : path + ": " + std::to_string(pairs) + " keys where the text has " + std::to_string(length);
}

class LuaJsonNestingTest : public ScriptTest {};

} // namespace

TEST_F(LuaJsonNestingTest, DeepAndWideDocumentsDecodeWhole) {
    // The reader sets 64 pairs at once and lets about 2,000 stack slots wait before it sets a parent's
    // pairs; 120 levels of 63 values would need 15,000 slots, past the script stack's 8,000.
    const Shape shapes[] = {
        {"objects: 63 keys then the child, 20 levels", 20, 63, 63, Shape::eLast, false, false, 0},
        {"objects: 25-63 keys, the child among them, 40 levels", 40, 25, 63, Shape::eAnywhere, false, false, 0},
        {"objects: 25-63 keys, the child among them, 100 levels", 100, 25, 63, Shape::eAnywhere, false, false, 0},
        {"objects: the child first, 60 levels", 60, 25, 63, Shape::eFirst, false, false, 0},
        {"objects: 200 keys a level, 30 levels", 30, 200, 200, Shape::eAnywhere, false, false, 0},
        {"objects: an array between the levels, 60 levels", 60, 25, 63, Shape::eAnywhere, false, true, 0},
        {"objects: 63 keys, an array between, 120 levels", 120, 63, 63, Shape::eLast, false, true, 0},
        {"objects: values that are arrays and objects of up to 90", 40, 25, 90, Shape::eAnywhere, false, true, 90},
        {"arrays: 63 values then the next, 100 levels", 100, 63, 63, Shape::eLast, true, false, 0},
        {"arrays: 25-200 values, the next among them, 200 levels", 200, 25, 200, Shape::eAnywhere, true, false, 0},
        {"arrays: values that are arrays and objects of up to 90", 60, 25, 90, Shape::eAnywhere, true, false, 90},
    };
    for (const Shape& shape : shapes) {
        const Tree tree = TreeMaker(shape).Chain(0);
        std::string text;
        WriteTree(tree, text);
        Run("v = nil");
        mConsole.Clear();
        lua_pushlstring(L, text.data(), text.size());
        lua_setglobal(L, "text");
        Run("v = HttpParseJson(text)");
        EXPECT_EQ(mConsole.Count(), 0u) << shape.mName << ": " << mConsole.Last().mText;
        lua_getglobal(L, "v");
        EXPECT_EQ(Difference(L, lua_gettop(L), tree, "v"), "") << shape.mName;
        lua_settop(L, 0);
    }
    Run("v = nil text = nil");
}
