#pragma once
// Word-list files for the dictionary rows, laid byte by byte (tests, the dump's CTest, fuzz seeds,
// benchmarks): 4 header bytes, then per record a length byte and the word's bytes.
#include <cstdint>
#include <string>
#include <vector>

struct DictionaryRecordSpec {
    std::string mBytes;
    int32_t mStoredLength = -1; // the length byte, when it is to differ from the bytes' count (0..255)
};

// The header "DICT" and the records in order; a stored length above the bytes' count cuts the
// file there (that record must be the last).
std::vector<uint8_t> MakeDictionaryBytes(const std::vector<DictionaryRecordSpec>& records);
std::vector<uint8_t> MakeDictionaryBytes(const std::vector<std::string>& words);

// The fixture: CAT, dog, HOUSE, the seven-letter "KITCHEN", a record of length 0xF0 (240 bytes of
// 'Z'), then "BARN" stored with length 6 and cut after its four bytes.
std::vector<uint8_t> MakeDictionaryFixtureBytes();
// A list of `count` distinct words of 3 to 6 upper-case letters, made from the seed.
std::vector<std::string> MakeDictionaryWords(int32_t count, uint32_t seed);
// Seeds of the dictionary-file fuzz target: the fixture, an empty list, a cut header, lengths 0 and
// 255, and a generated list.
std::vector<std::vector<uint8_t>> MakeDictionarySeeds();
