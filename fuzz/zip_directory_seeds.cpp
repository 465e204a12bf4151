// Writes the zip directory fuzzer's seeds into the folder given.
#include "tests/common/TypeRegistrationForTests.h"
#include "ZipSeeds.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zip_directory_seeds FOLDER\n");
        return 2;
    }
    RegisterTypesForTests(); // the writers ask for descriptions
    const std::vector<std::vector<uint8_t>> seeds = MakeZipSeeds();
    for (size_t i = 0; i < seeds.size(); ++i) {
        const std::string path = std::string(argv[1]) + "/seed" + std::to_string(i) + ".zip";
        if (seeds[i].empty() || !WriteFileBytes(path, seeds[i])) {
            std::fprintf(stderr, "zip_directory_seeds: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
