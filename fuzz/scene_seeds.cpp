// Writes the seed inputs of one of the scene fuzzers (laid by the engine's writers in a headless
// engine) into a folder:  <program> DIR. Built once per fuzzer; QV_SEED_MAKER names its seed function.
#include "tests/common/TypeRegistrationForTests.h"
#include "SceneFuzzSupport.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

std::vector<std::vector<uint8_t>> QV_SEED_MAKER();

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    RegisterTypesForTests(); // the writers ask for descriptions
    const std::vector<std::vector<uint8_t>> seeds = QV_SEED_MAKER();
    ShutdownSceneEngineWorld();
    if (seeds.empty()) {
        std::fprintf(stderr, "%s: the engine made no seeds\n", argv[0]);
        return 1;
    }
    for (size_t i = 0; i < seeds.size(); ++i) {
        const std::string path = std::string(argv[1]) + "/seed_" + std::to_string(i) + ".bin";
        FILE* file = std::fopen(path.c_str(), "wb");
        const bool ok = file && std::fwrite(seeds[i].data(), 1, seeds[i].size(), file) == seeds[i].size();
        if (file)
            std::fclose(file);
        if (!ok) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
            return 1;
        }
    }
    return 0;
}
