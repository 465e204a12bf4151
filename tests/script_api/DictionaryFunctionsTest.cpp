// The dictionary: buckets against zlib's crc32, the file's records (unsigned lengths, a cut tail),
// matching against a plain reference over every length, and the load rows' path rule (the home
// location, never the working directory) over the sweep's engine.
#include "script_api/ScriptApiSweep.h"

#include "DictionaryWriter.h"
#include "script_api/WordDictionary.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace dictionary_functions_test {

// Every length from the text's own down to the minimum, leftmost first, no start at a space: the
// search as first described, without the stored-length shortcut.
std::string ReferenceMatch(const WordDictionary& dictionary, const std::string& text, int32_t minimum) {
    std::string upper = text;
    for (char& c : upper)
        c = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    for (int32_t length = int32_t(upper.size()); length >= std::max(minimum, 0); --length) {
        for (int32_t start = 0; start + length <= int32_t(upper.size()); ++start) {
            if (upper[size_t(start)] == ' ')
                continue;
            const std::string candidate = upper.substr(size_t(start), size_t(length));
            if (dictionary.Match(String(candidate.data(), candidate.size())))
                return candidate;
        }
    }
    return "<none>";
}

std::string Match(const WordDictionary& dictionary, const std::string& text, int32_t minimum) {
    String found;
    return dictionary.MatchSubString(String(text.data(), text.size()), minimum, found)
               ? std::string(found.c_str(), found.size())
               : "<none>";
}

TEST(WordDictionaryTest, BucketIsTheTopByteOfZlibsCrc) {
    for (const char* word : {"CAT", "DOG", "HOUSE", "ZZZZZZ", "A B"}) {
        const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(word), uInt(std::strlen(word)));
        EXPECT_EQ(WordDictionary::BucketOf(word, std::strlen(word)), uint32_t((crc >> 24) & 0xFF)) << word;
    }
}

TEST(WordDictionaryTest, FixtureKeepsThreeWordsAndSkipsTheRestWhole) {
    const std::vector<uint8_t> bytes = MakeDictionaryFixtureBytes();
    WordDictionary dictionary;
    EXPECT_FALSE(dictionary.Match(String("CAT"))) << "no buckets before a load";
    dictionary.Load(bytes.data(), bytes.size());
    EXPECT_EQ(dictionary.GetWordCount(), 3);
    struct Case {
        const char* mWord;
        bool mListed;
    };
    const Case cases[] = {{"CAT", true},      {"DOG", true},   {"dog", false}, {"HOUSE", true},
                          {"KITCHEN", false}, {"BARN", false}, {"ZZZ", false}, {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(dictionary.Match(String(c.mWord)), c.mListed) << c.mWord;

    std::vector<WordDictionary::Record> records;
    ASSERT_TRUE(WordDictionary::ReadRecords(bytes.data(), bytes.size(), records));
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[4].mLength, 0xF0) << "the length byte is unsigned";
    EXPECT_FALSE(records[4].mbKept);
    EXPECT_FALSE(records[4].mbCut);
    EXPECT_TRUE(records[5].mbCut);
    EXPECT_EQ(records[5].mBytes, "BARN");
}

// A record of length 0xF0 swallows what follows it; as a signed byte it would have been read as
// -16 and the words after it taken as records.
TEST(WordDictionaryTest, HighLengthsSkipTheirWholeRecord) {
    std::string swallowed(0xF0, 'x');
    swallowed.replace(0, 4,
                      std::string("\x03"
                                  "CAT",
                                  4));
    const std::vector<uint8_t> bytes =
        MakeDictionaryBytes(std::vector<DictionaryRecordSpec>{{swallowed, -1}, {"EMU", -1}});
    WordDictionary dictionary;
    dictionary.Load(bytes.data(), bytes.size());
    EXPECT_FALSE(dictionary.Match(String("CAT")));
    EXPECT_TRUE(dictionary.Match(String("EMU")));
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        WordDictionary part;
        part.Load(bytes.data(), cut);
        EXPECT_EQ(part.GetWordCount(), 0) << "cut at " << cut;
    }
}

TEST(WordDictionaryTest, SubStringMatchesTheReferenceSearch) {
    const std::vector<uint8_t> bytes = MakeDictionaryFixtureBytes();
    WordDictionary dictionary;
    dictionary.Load(bytes.data(), bytes.size());
    EXPECT_EQ(Match(dictionary, "the doghouse", 3), "HOUSE");
    EXPECT_EQ(Match(dictionary, "the doghouse", 6), "<none>");
    EXPECT_EQ(Match(dictionary, "a cat", -5), "CAT");
    EXPECT_EQ(Match(dictionary, " dog cat", 3), "DOG") << "leftmost at one length";

    // Random texts over a small alphabet against the every-length reference.
    const std::vector<std::string> words = MakeDictionaryWords(200, 11);
    const std::vector<uint8_t> listBytes = MakeDictionaryBytes(words);
    WordDictionary list;
    list.Load(listBytes.data(), listBytes.size());
    uint32_t state = 5;
    for (int32_t round = 0; round < 300; ++round) {
        std::string text;
        const int32_t length = int32_t(state % 24);
        for (int32_t i = 0; i < length; ++i) {
            state = state * 1103515245u + 12345u;
            text.push_back("ABCDE fgh"[(state >> 16) % 9]);
        }
        const int32_t minimum = int32_t(state % 9) - 1;
        EXPECT_EQ(Match(list, text, minimum), ReferenceMatch(list, text, minimum)) << text << " / " << minimum;
    }
}

TEST(WordDictionaryTest, MatchFindsExactlyTheKeptWords) {
    // Words of every length from 0 to 8, any bytes (high ones and NUL too), some listed twice.
    std::vector<std::string> words;
    uint32_t state = 9;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    for (int32_t i = 0; i < 3000; ++i) {
        std::string word(next() % 9, ' ');
        for (char& c : word)
            c = (next() % 4 == 0) ? char(next() % 256) : char('a' + next() % 4);
        words.push_back(word);
    }
    words.push_back(words[7]);
    std::set<std::string> kept;
    for (const std::string& word : words) {
        if (word.size() < 3 || word.size() > 6)
            continue;
        std::string upper = word;
        for (char& c : upper)
            c = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
        kept.insert(upper);
    }
    const std::vector<uint8_t> bytes = MakeDictionaryBytes(words);
    WordDictionary dictionary;
    dictionary.Load(bytes.data(), bytes.size());
    EXPECT_EQ(dictionary.GetWordCount(), int32_t(kept.size()));
    // The kept words, the words as given (lower case is not folded by Match) and random candidates.
    std::vector<std::string> asked(kept.begin(), kept.end());
    asked.insert(asked.end(), words.begin(), words.end());
    for (int32_t i = 0; i < 20000; ++i) {
        std::string word(next() % 9, ' ');
        for (char& c : word)
            c = (next() % 8 == 0) ? char(next() % 256) : char('A' + next() % 4);
        asked.push_back(word);
    }
    for (const std::string& word : asked)
        EXPECT_EQ(dictionary.Match(String(word.data(), word.size())), kept.count(word) == 1) << word;
    // Emptied by a reset and by a load of nothing.
    dictionary.Reset();
    EXPECT_FALSE(dictionary.Match(String(asked.front().data(), asked.front().size())));
    dictionary.Load(bytes.data(), bytes.size());
    dictionary.MakeEmpty();
    EXPECT_FALSE(dictionary.Match(String(asked.front().data(), asked.front().size())));
}

TEST(WordDictionaryTest, LongTextsMatchLikeShortOnes) {
    const std::vector<uint8_t> bytes = MakeDictionaryFixtureBytes();
    WordDictionary dictionary;
    dictionary.Load(bytes.data(), bytes.size());
    const std::string text = std::string(3995, 'q') + "house";
    EXPECT_EQ(Match(dictionary, text, 3), "HOUSE");
    EXPECT_EQ(Match(dictionary, std::string(4000, 'q'), 0), "<none>");
}

class DictionaryFunctionsTest : public ScriptApiSweepTest {};

// The name is joined to the home location: a word list in the working directory alone is not
// found, names that leave the folder are refused.
TEST_F(DictionaryFunctionsTest, LoadReadsTheHomeLocationOnly) {
    const std::vector<uint8_t> bytes = MakeDictionaryFixtureBytes();
    mTree.WriteFile("elsewhere/cwd_words.dict", std::string(bytes.begin(), bytes.end()));
    mTree.WriteFile("pack/default/lists/words.dict", std::string(bytes.begin(), bytes.end()));
    char previous[PATH_MAX];
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    ASSERT_EQ(chdir(mTree.Path("elsewhere").c_str()), 0);
    EXPECT_EQ(RunOne("DictionaryLoad('cwd_words.dict') return tostring(DictionaryMatch('CAT'))"), "false");
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(RunOne("DictionaryLoad('lists/words.dict') return tostring(DictionaryMatch('CAT'))"), "true");
    for (const char* name : {"../elsewhere/cwd_words.dict", "/etc/hostname", "lists//words.dict"}) {
        ConsoleCapture capture;
        EXPECT_EQ(RunOne(std::string("DictionaryLoad('") + name + "') return tostring(DictionaryMatch('CAT'))"),
                  "false")
            << name;
        EXPECT_TRUE(capture.Contains("DictionaryLoad")) << name;
    }
}

} // namespace dictionary_functions_test
