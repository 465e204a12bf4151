/*
 * Builds word-list files in memory: four header bytes, then for each record one length byte and
 * the word's bytes. The record overload does the laying out, and the string overload, the fixture
 * and the seeds pass through it. A record may store a length that differs from its byte count,
 * which is how cut files are made.
 */
#include "DictionaryWriter.h"

#include <set>

std::vector<uint8_t> MakeDictionaryBytes(const std::vector<DictionaryRecordSpec>& records) {
    std::vector<uint8_t> bytes = {'D', 'I', 'C', 'T'}; // the header, never read
    for (const DictionaryRecordSpec& record : records) {
        // A negative mStoredLength means the real size is used. Only the low eight bits reach the
        // file, so this format describes words of up to 255 bytes.
        const int32_t length = record.mStoredLength >= 0 ? record.mStoredLength : int32_t(record.mBytes.size());
        bytes.push_back(uint8_t(length)); // the length byte
        bytes.insert(bytes.end(), record.mBytes.begin(), record.mBytes.end());
    }
    return bytes;
}

std::vector<uint8_t> MakeDictionaryBytes(const std::vector<std::string>& words) {
    std::vector<DictionaryRecordSpec> records;
    for (const std::string& word : words)
        records.push_back({word, -1});
    return MakeDictionaryBytes(records);
}

std::vector<uint8_t> MakeDictionaryFixtureBytes() {
    return MakeDictionaryBytes(std::vector<DictionaryRecordSpec>{
        {"CAT", -1}, {"dog", -1}, {"HOUSE", -1}, {"KITCHEN", -1}, {std::string(0xF0, 'Z'), -1}, {"BARN", 6}});
}

std::vector<std::string> MakeDictionaryWords(int32_t count, uint32_t seed) {
    std::set<std::string> seen;
    std::vector<std::string> words;
    // A xorshift state of zero would stay zero, so seed 0 becomes 1 and gives the same list as
    // seed 1.
    uint32_t state = seed ? seed : 1u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    // 26^3 words of three letters alone: enough room for any count the callers ask for.
    while (int32_t(words.size()) < count) {
        std::string word(size_t(3 + next() % 4), 'A');
        for (char& c : word)
            c = char('A' + next() % 26);
        // The set drops repeats while the vector keeps the order of generation.
        if (seen.insert(word).second)
            words.push_back(word);
    }
    return words;
}

std::vector<std::vector<uint8_t>> MakeDictionarySeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    seeds.push_back(MakeDictionaryFixtureBytes());
    seeds.push_back(MakeDictionaryBytes(std::vector<std::string>{}));
    seeds.push_back({'D', 'I'});
    seeds.push_back(MakeDictionaryBytes(std::vector<DictionaryRecordSpec>{{"", 0}, {"ABC", -1}, {"Q", 255}}));
    seeds.push_back(MakeDictionaryBytes(MakeDictionaryWords(64, 7)));
    return seeds;
}
