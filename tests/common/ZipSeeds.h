#pragma once
// Seeds of the zip directory fuzzer, laid by minizip's zip writer: deflated and stored entries,
// folders, an empty entry, names of one key in two folders, and an empty zip.
#include "tests/resource/ZipTestUtil.h"

#include <string>
#include <vector>

inline std::vector<std::vector<uint8_t>> MakeZipSeeds() {
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += "line " + std::to_string(i * 37 % 101) + " of the seed\n";
    return {
        ZipBytes({{"a.txt", "hello"}, {"b.txt", "stored bytes", 0}}),
        ZipBytes({{"data/a.txt", text}, {"b.txt", text.substr(0, 900), 9}, {"data/", ""}, {"empty.bin", ""}}),
        ZipBytes({{"one/x.prop", "first x"}, {"two/X.PROP", "second x"}, {"deep/er/y.lua", text.substr(0, 300), 1}}),
        ZipBytes({}),
    };
}
