// Word-list files from untrusted bytes: the list loads in time and memory linear in the file,
// every kept word matches (upper-cased) and its tail's longest match with minimums 0 to 7 is a
// stored word no longer than the tail.
//
// MakeDictionarySeeds (tools/dictionary_tools) lays the seeds; tests/script_api/
// DictionaryFileFuzzReplayTest replays them.
#include "script_api/WordDictionary.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WordDictionary dictionary;
    dictionary.Load(data, size);
    std::vector<WordDictionary::Record> records;
    WordDictionary::ReadRecords(data, size, records);
    int32_t kept = 0;
    for (const WordDictionary::Record& record : records) {
        if (!record.mbKept)
            continue;
        ++kept;
        String word(record.mBytes.data(), record.mBytes.size());
        word.ToUpper();
        if (!dictionary.Match(word))
            __builtin_trap();
        const String tail(record.mBytes.data() + 1, record.mBytes.size() - 1);
        for (int32_t minimum = 0; minimum <= 7; ++minimum) {
            String found;
            if (dictionary.MatchSubString(tail, minimum, found) &&
                (!dictionary.Match(found) || found.size() > tail.size() || int32_t(found.size()) < minimum))
                __builtin_trap();
        }
    }
    if (dictionary.GetWordCount() > kept)
        __builtin_trap();
    return 0;
}
