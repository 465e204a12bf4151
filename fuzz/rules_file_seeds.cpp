// Writes the rules-file fuzzer's seed inputs (laid by the engine's writers) into a folder:
//   rules_file_seeds DIR
#include "tests/common/TypeRegistrationForTests.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

std::vector<std::vector<uint8_t>> MakeRulesFileSeeds();

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: rules_file_seeds DIR\n");
        return 2;
    }
    RegisterTypesForTests(); // the writers ask for descriptions
    std::vector<std::vector<uint8_t>> seeds = MakeRulesFileSeeds();
    for (size_t i = 0; i < seeds.size(); ++i) {
        std::string path = std::string(argv[1]) + "/seed_" + std::to_string(i) + ".rules";
        FILE* file = std::fopen(path.c_str(), "wb");
        bool written = file && std::fwrite(seeds[i].data(), 1, seeds[i].size(), file) == seeds[i].size();
        if (file)
            std::fclose(file);
        if (!written) {
            std::fprintf(stderr, "rules_file_seeds: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
