// Writes the d3dtx_file fuzzer's seed inputs (laid by the engine's writers) into a folder:
//   d3dtx_file_seeds DIR
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Defined next to the fuzz target in d3dtx_file.cpp, so that file must be linked in.
std::vector<std::vector<uint8_t>> MakeD3dtxFileSeeds();

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: d3dtx_file_seeds DIR\n");
        return 2;
    }
    std::vector<std::vector<uint8_t>> seeds = MakeD3dtxFileSeeds();
    for (size_t i = 0; i < seeds.size(); ++i) {
        // Numbered by position, from seed_0.d3dtx; fopen creates no folders, so DIR must already
        // exist.
        std::string path = std::string(argv[1]) + "/seed_" + std::to_string(i) + ".d3dtx";
        FILE* file = std::fopen(path.c_str(), "wb");
        // A failed open short-circuits to false before fwrite; a short write fails too.
        bool written = file && std::fwrite(seeds[i].data(), 1, seeds[i].size(), file) == seeds[i].size();
        if (file)
            std::fclose(file);
        // Stops at the first failure, leaving earlier seeds in place.
        if (!written) {
            std::fprintf(stderr, "d3dtx_file_seeds: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
