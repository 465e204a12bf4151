// Writes a fuzzer's seed inputs (laid by the engine's writers) into a folder:  <program> DIR.
// QV_SEED_MAKER names the seed function and QV_SEED_EXTENSION the files' extension.
#include "tests/common/TypeRegistrationForTests.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#define QV_SEED_TEXT(x) QV_SEED_TEXT2(x)
#define QV_SEED_TEXT2(x) #x

std::vector<std::vector<uint8_t>> QV_SEED_MAKER();

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    RegisterTypesForTests(); // the writers ask for descriptions
    const std::vector<std::vector<uint8_t>> seeds = QV_SEED_MAKER();
    if (seeds.empty()) {
        std::fprintf(stderr, "%s: the engine made no seeds\n", argv[0]);
        return 1;
    }
    for (size_t i = 0; i < seeds.size(); ++i) {
        const std::string path =
            std::string(argv[1]) + "/seed_" + std::to_string(i) + "." + QV_SEED_TEXT(QV_SEED_EXTENSION);
        FILE* file = std::fopen(path.c_str(), "wb");
        // An empty seed (an empty document is an input too) is an empty file.
        const bool ok =
            file && (seeds[i].empty() || std::fwrite(seeds[i].data(), 1, seeds[i].size(), file) == seeds[i].size());
        if (file)
            std::fclose(file);
        if (!ok) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
            return 1;
        }
    }
    return 0;
}
