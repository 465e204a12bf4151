// Writes the property-file fuzzer's seed inputs (laid by the engine's writers) into a folder:
//   prop_file_seeds DIR
#include "tests/common/TypeRegistrationForTests.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// Collects the seeds of three makers into one list, the general property-file seeds first, then
// the idle-slot ones, then the dialog-state ones, and writes each to a file numbered by its place
// in that list. A seed added to an earlier maker therefore shifts the numbers of those after it.
// The exit code is 2 for a wrong argument count and 1 at the first failed write.
std::vector<std::vector<uint8_t>> MakePropFileSeeds();
std::vector<std::vector<uint8_t>> MakePropFileIdleSeeds();
std::vector<std::vector<uint8_t>> MakePropFileDlgStateSeeds();

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: prop_file_seeds DIR\n");
        return 2;
    }
    RegisterTypesForTests(); // the writers ask for descriptions
    std::vector<std::vector<uint8_t>> seeds = MakePropFileSeeds();
    for (std::vector<uint8_t>& seed : MakePropFileIdleSeeds())
        seeds.push_back(std::move(seed));
    for (std::vector<uint8_t>& seed : MakePropFileDlgStateSeeds())
        seeds.push_back(std::move(seed));
    for (size_t i = 0; i < seeds.size(); ++i) {
        // DIR must already exist, since fopen creates or truncates the file but makes no folder.
        std::string path = std::string(argv[1]) + "/seed_" + std::to_string(i) + ".bin";
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file || std::fwrite(seeds[i].data(), 1, seeds[i].size(), file) != seeds[i].size()) {
            std::fprintf(stderr, "prop_file_seeds: cannot write %s\n", path.c_str());
            return 1;
        }
        std::fclose(file);
    }
    return 0;
}
