/*
 * Tests the String class itself, along with the fixed-size DebugString and the text side of
 * Symbol. A String holds up to 22 bytes inside its 24-byte object and moves longer text to a
 * buffer of its own, so many tests cross that limit in both directions. Others cover ordering,
 * ownership, edits that read from the string being edited, and positions past the end. A long
 * random run then compares String with std::string step by step.
 */
#include "core/DebugString.h"
#include "core/String.h"
#include "core/StringBufferPool.h"
#include "core/Symbol.h"

#include <gtest/gtest.h>

#include <map>
#include <new>
#include <random>
#include <string>
#include <unordered_map>

namespace {

TEST(StringTest, LayoutAndZeroFilledObject) {
    static_assert(sizeof(String) == 24);
    static_assert(sizeof(DebugString) == 24);
    // All-zero bytes must already be a valid empty String, since no constructor runs on this
    // memory.
    alignas(String) unsigned char raw[sizeof(String)] = {};
    String* s = std::launder(reinterpret_cast<String*>(raw));
    EXPECT_TRUE(s->empty());
    EXPECT_STREQ(s->c_str(), "");
    s->append("grown well past the inline twenty-two bytes");
    EXPECT_EQ(*s, "grown well past the inline twenty-two bytes");
    // The bytes are a plain array, so nothing else would run the destructor and release the long
    // buffer.
    s->~String();
}

TEST(StringTest, FromCStringOfNullOrEmptyIsEmptyWithoutBuffer) {
    int32_t before = StringBufferPool::GetCurrentBytes();
    String a = String::FromCString(nullptr), b = String::FromCString("");
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(a.capacity(), 22u);
    // An unchanged count shows that neither string took a buffer from the pool.
    EXPECT_EQ(StringBufferPool::GetCurrentBytes(), before);
    EXPECT_TRUE(String::EmptyString.empty());
}

TEST(StringTest, OrderIsUnsignedBytesThenPrefixFirst) {
    struct Case {
        String a, b;
        int expected; // sign of a compared with b
    } cases[] = {
        {"", "", 0},
        {"", "a", -1},
        {"a", "b", -1},
        {"ab", "a", 1},
        {"abc", "abd", -1},
        {"\x7F", "\x80", -1}, // bytes compare unsigned
        {"\xFF", "a", 1},
        {String("a\0b", 3), "a", 1}, // a NUL is an ordinary byte
        {String("a\0b", 3), String("a\0c", 3), -1},
        {"Zebra", "apple", -1}, // no case folding
        {String(30, 'x'), String(29, 'x'), 1},
    };
    for (const Case& c : cases) {
        // Compared with the row's value directly, so compare() must return exactly -1, 0 or 1
        // here, not just the right sign.
        int sign = c.a.compare(c.b);
        EXPECT_EQ(sign, c.expected) << c.a << " vs " << c.b;
        // The operators must agree with compare(), or sorted containers and equality tests would
        // contradict each other.
        EXPECT_EQ(c.a == c.b, c.expected == 0);
        EXPECT_EQ(c.a < c.b, c.expected < 0);
        EXPECT_EQ(c.b<c.a, c.expected> 0);
    }
    EXPECT_TRUE(String("abc") == "abc");
    EXPECT_TRUE("abd" > String("abc"));
    EXPECT_TRUE(String("abc") == std::string_view("abc"));
}

TEST(StringTest, KeysOfOrderedAndHashedMaps) {
    std::map<String, int> ordered;
    std::unordered_map<String, int> hashed;
    for (int i = 0; i < 200; ++i) {
        // The multiples of 7919 all differ and stay below 1.6 million, so there are 200 separate
        // keys without overflow.
        String key = String("key number ") + String::FromInt(i * 7919);
        ordered[key] = i;
        hashed[key] = i;
    }
    EXPECT_EQ(ordered.size(), 200u);
    EXPECT_EQ(hashed.size(), 200u);
    // The key is built afresh, so the lookup must go by content and not by the address of a
    // buffer.
    EXPECT_EQ(ordered[String("key number 7919")], 1);
    EXPECT_EQ(hashed[String("key number 7919")], 1);
    EXPECT_LT(ordered.begin()->first, std::prev(ordered.end())->first);
}

TEST(StringTest, CopiesAndMovesOwnTheirBuffers) {
    String a("a text long enough to need its own buffer");
    String b(a);
    // Different addresses mean that a copy has its own buffer, so the write to b below can't reach
    // a.
    EXPECT_NE(a.data(), b.data());
    b[0] = 'A';
    EXPECT_EQ(a[0], 'a');
    {
        String c(a);
        // Assigns over a string that already has a buffer. When c is destroyed, b must still have
        // its own.
        c = b;
        EXPECT_EQ(c, b);
    }
    String moved(std::move(a));
    EXPECT_TRUE(a.empty()); // a moved-from String is empty and usable
    a = "again";
    EXPECT_EQ(a, "again");
    String& self = moved; // through a reference, so compilers don't flag the self-move we test
    // Moving a string onto itself must keep the text, not release the buffer it is about to take.
    moved = std::move(self);
    EXPECT_EQ(moved, "a text long enough to need its own buffer");
    String shortCopy("short"), other;
    other = shortCopy;
    EXPECT_EQ(other, "short");
}

TEST(StringTest, GrowthAtLeastDoublesAndBuffersAreSixteenMultiples) {
    String s(40, 'x');
    EXPECT_EQ(s.capacity() + 1, 48u); // (40 + 16) & ~15
    size_t before = s.capacity();
    // Fills the 47 usable bytes exactly, so the next byte has to make the buffer grow.
    s.resize(before, 'x');
    s.push_back('y');
    EXPECT_GE(s.capacity(), 2 * before);
    EXPECT_EQ((s.capacity() + 1) % 16, 0u);
    s.resize(40);
    s.shrink_to_fit();
    EXPECT_EQ(s.capacity() + 1, 48u);
    // Three bytes fit inside the object again, so shrinking gives up the buffer and the capacity
    // returns to 22.
    s.resize(3);
    s.shrink_to_fit();
    EXPECT_EQ(s.capacity(), 22u);
    EXPECT_EQ(s, "xxx");
}

TEST(StringTest, SourceInsideTheStringIsSafe) {
    String s("0123456789");
    // The length doubles to 20 and still fits inline, so source and target lie in the same bytes.
    s.append(s);
    EXPECT_EQ(s, "01234567890123456789");
    s.append(s.c_str() + 5, 10); // grows past the inline form while reading itself
    EXPECT_EQ(s, "012345678901234567895678901234");
    // Inserts the last two bytes, "34", at the front. The insertion shifts the very bytes it reads
    // from.
    s.insert(0, s.c_str() + 28);
    EXPECT_EQ(s, "34012345678901234567895678901234");
    // Puts the first eight bytes as they were before the edit, "34012345", in place of the five at
    // position 2. The length goes from 32 to 35.
    s.replace(2, 5, s.c_str(), 8);
    EXPECT_EQ(s, "34340123455678901234567895678901234");
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overread" // g++ 12 misreads the long form as the inline buffer
#endif
    // Keeps the last five of the 35 bytes, which lie in the buffer being overwritten.
    s.assign(s.c_str() + 30);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    EXPECT_EQ(s, "01234");
}

TEST(StringTest, PositionsPastTheEndAreClamped) {
    String s("abc");
    // std::string would throw for a start past the end; String treats it as the end.
    EXPECT_EQ(s.substr(10), "");
    EXPECT_EQ(s.substr(1, 100), "bc");
    s.erase(10);
    EXPECT_EQ(s, "abc");
    s.insert(10, "d");
    EXPECT_EQ(s, "abcd");
    s.replace(2, 100, "Z");
    EXPECT_EQ(s, "abZ");
    EXPECT_EQ(s.find("", 3), 3u);
    // An empty text is found at the end position, 3, but a search starting beyond the end finds
    // nothing.
    EXPECT_EQ(s.find("", 4), String::npos);
    EXPECT_EQ(s.rfind('a', 0), 0u);
    String empty;
    // Removing a byte from an empty string does nothing, where std::string leaves it undefined.
    empty.pop_back();
    EXPECT_EQ(empty.rfind('a'), String::npos);
    EXPECT_EQ(empty.find_last_of("a"), String::npos);
}

// Random edits applied to a String and a std::string must keep them equal.
TEST(StringTest, MatchesStdStringUnderRandomEdits) {
    // A fixed seed gives the same edits on each run, so a reported run and step can be reached
    // again.
    std::mt19937 rng(42);
    auto randomText = [&] {
        // Up to 39 bytes, so texts fall on both sides of the inline limit. The eight possible
        // bytes include a NUL and 0x80, which would expose code that stops at a NUL or compares
        // signed bytes.
        std::string t(rng() % 40, ' ');
        for (char& c : t)
            c = "ab\0c/.\x80Z"[rng() % 8];
        return t;
    };
    for (int run = 0; run < 40; ++run) {
        String s;
        std::string ref;
        for (int step = 0; step < 200; ++step) {
            std::string t = randomText();
            // May equal the length but not exceed it, since std::string throws beyond that.
            size_t pos = ref.empty() ? 0 : rng() % (ref.size() + 1);
            size_t count = rng() % 10;
            switch (rng() % 12) {
            case 0:
                s.append(t.data(), t.size());
                ref.append(t);
                break;
            case 1:
                s.insert(pos, t.data(), t.size());
                ref.insert(pos, t);
                break;
            case 2:
                s.erase(pos, count);
                ref.erase(pos, count);
                break;
            case 3:
                s.replace(pos, count, t.data(), t.size());
                ref.replace(pos, count, t);
                break;
            case 4:
                s.push_back(t.empty() ? 'q' : t[0]);
                ref.push_back(t.empty() ? 'q' : t[0]);
                break;
            case 5:
                // Lengths from 0 to 45 move the string into and out of the range that fits inline.
                s.resize(count * 5, 'r');
                ref.resize(count * 5, 'r');
                break;
            case 6:
                s = s.substr(pos, count * 3);
                ref = ref.substr(pos, count * 3);
                break;
            case 7:
                s += String(t.data(), t.size());
                ref += t;
                break;
            case 8:
                s = String(t.data(), t.size()) + s;
                ref = t + ref;
                break;
            case 9:
                s.assign(count, 'k');
                ref.assign(count, 'k');
                break;
            case 10:
                // Changes only the room, so the check below sees whether the text survived the
                // move.
                s.reserve(count * 20);
                ref.reserve(count * 20);
                break;
            default:
                // The needle has at most two bytes, never more than t holds, and is sometimes
                // empty.
                ASSERT_EQ(s.find(t.data(), pos, t.size() % 3), ref.find(t.data(), pos, t.size() % 3));
                ASSERT_EQ(s.rfind(t.data(), pos, t.size() % 3), ref.rfind(t.data(), pos, t.size() % 3));
                ASSERT_EQ(s.find_first_of("/.", pos), ref.find_first_of("/.", pos));
                ASSERT_EQ(s.find_last_of("/.", pos), ref.find_last_of("/.", pos));
                ASSERT_EQ(s.find_first_not_of("ab", pos), ref.find_first_not_of("ab", pos));
                ASSERT_EQ(s.find_last_not_of("ab", pos), ref.find_last_not_of("ab", pos));
                ASSERT_EQ(s.find('c', pos), ref.find('c', pos));
                ASSERT_EQ(s.rfind('c', pos), ref.rfind('c', pos));
                break;
            }
            // Built from pointer and size, so bytes after a NUL are compared too.
            ASSERT_EQ(std::string(s.data(), s.size()), ref) << "run " << run << " step " << step;
            ASSERT_EQ(s.c_str()[s.size()], '\0');
            ASSERT_GE(s.capacity(), s.size());
        }
    }
}

TEST(StringTest, NumbersToText) {
    // Written as a subtraction because 2147483648 alone doesn't fit an int.
    EXPECT_EQ(String::FromInt(-2147483647 - 1), "-2147483648");
    EXPECT_EQ(String::FromUInt(4294967295u), "4294967295");
    EXPECT_EQ(String::FromUInt64(18446744073709551615ull), "18446744073709551615");
    EXPECT_EQ(String::FromFloat(1.5f), "1.500000");
    // The largest float has 39 digits before the point; the point and six decimals make 46.
    EXPECT_EQ(String::FromFloat(3.402823466e38f).size(), 46u);
}

TEST(StringDeathTest, ImpossibleLengthsEndTheProgram) {
    // One byte over the limit is refused by the length check, while the request below passes that
    // check and fails when memory is asked for.
    EXPECT_DEATH(String().reserve(String::kMaxSize + 1), "String: length exceeds the maximum");
    EXPECT_DEATH(String().reserve(size_t(1) << 50), "String: out of memory");
}

TEST(DebugStringTest, KeepsAtMostTwentyTwoBytes) {
    // Text that doesn't fit is cut off at 22 bytes instead of going to a buffer.
    DebugString d("this text is longer than twenty-two bytes");
    EXPECT_EQ(d.size(), 22u);
    EXPECT_EQ(d, "this text is longer th");
    // The two new bytes push the last two, "th", out at the end.
    d.insert(0, "ab");
    EXPECT_EQ(d, "abthis text is longer ");
    d.erase(0, 20);
    // Two bytes are left after the erase, so only 20 of the 30 marks fit.
    d.append(30, '!');
    EXPECT_EQ(d, "r !!!!!!!!!!!!!!!!!!!!");
    EXPECT_EQ(d.capacity(), 22u);
}

TEST(SymbolStringTest, FromStringStopsAtNulAndTextFormIsEmpty) {
    // Only "AB" before the NUL counts, and it equals "ab" because symbols ignore case.
    EXPECT_EQ(Symbol::FromString(String("AB\0cd", 5)), Symbol("ab"));
    EXPECT_EQ(Symbol::FromString(String("a long resource name.prop")), Symbol("A LONG RESOURCE NAME.PROP"));
    // A symbol made from text does not give the text back.
    EXPECT_TRUE(Symbol("anything").AsString().empty());
    // These three calls have no result to check here; the test only needs them to return.
    Symbol::LoadSymbolMap("game.symmap");
    Symbol::SaveSymbolMap("game.symmap");
    Symbol::WriteSymbolMapText("game.symmap.txt");
}

} // namespace
