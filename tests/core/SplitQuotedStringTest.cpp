/*
 * Tests splitting a text into words at separators, where quotes at the start of a word keep its
 * separators inside. The helper turns the result into standard strings so that whole lists can be
 * compared.
 */
#include "core/DCArray.h"
#include "core/SplitQuotedString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Split(const char* text, const String* separators = nullptr) {
    DCArray<String> words;
    SplitQuotedString(String(text), words, separators);
    std::vector<std::string> out;
    for (const String& w : words)
        out.emplace_back(w.c_str());
    return out;
}

TEST(SplitQuotedStringTest, Table) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    };
    // An empty pair of double quotes yields an empty word, but an empty pair of single quotes
    // yields none. A quote that is never closed stays in the word, which then runs to the end of
    // the text.
    const Case cases[] = {
        {"go \"to the\" 'door'  now", {"go", "to the", "door", "now"}},
        {"\"\" x", {"", "x"}},
        {"'' x", {"x"}},
        {"\"open x", {"\"open x"}},
        {"", {}},
        {" \t\r\n", {}},
        {"a\"b c", {"a\"b", "c"}},    // quotes count only at a word's start
        {"\" padded \"", {"padded"}}, // quoted words are trimmed
        {"one", {"one"}},
        {"x \"", {"x", "\""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Split(c.text), c.words) << c.text;
}

TEST(SplitQuotedStringTest, CustomSeparatorsAndAppending) {
    String commas(",");
    EXPECT_EQ(Split("a, b ,,c", &commas), (std::vector<std::string>{"a", "b", "c"}));
    // With no separators at all, the whole text is one word.
    String none;
    EXPECT_EQ(Split("a b, c", &none), (std::vector<std::string>{"a b, c"}));

    DCArray<String> words;
    // The splitter adds to the array without clearing it, so this word must stay first.
    words.Add(String("kept"));
    SplitQuotedString(String("x y"), words);
    ASSERT_EQ(words.GetSize(), 3);
    EXPECT_EQ(words[0], "kept");
    EXPECT_EQ(words[2], "y");
}

} // namespace
