// dictionary_write OUT [--seeds DIR]: writes the fixture word list to OUT; with --seeds, the fuzz
// target's seeds as DIR/seed_N.
#include "DictionaryWriter.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The file is closed even after a short write, so the handle is released either way. The
    // result of fclose counts too, because buffered bytes may reach the disk only then.
    return std::fclose(file) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--seeds") == 0)) {
        std::fprintf(stderr, "usage: dictionary_write OUT [--seeds DIR]\n");
        return 2;
    }
    if (!WriteAll(argv[1], MakeDictionaryFixtureBytes())) {
        std::fprintf(stderr, "dictionary_write: cannot write \"%s\"\n", argv[1]);
        return 1;
    }
    if (argc == 4) {
        const std::vector<std::vector<uint8_t>> seeds = MakeDictionarySeeds();
        for (size_t i = 0; i < seeds.size(); ++i) {
            // Files are numbered from seed_0 in the order MakeDictionarySeeds gives. The directory
            // must exist already, since fopen creates files but not folders, and seeds written
            // before a failure stay on disk.
            const std::string path = std::string(argv[3]) + "/seed_" + std::to_string(i);
            if (!WriteAll(path, seeds[i])) {
                std::fprintf(stderr, "dictionary_write: cannot write \"%s\"\n", path.c_str());
                return 1;
            }
        }
    }
    return 0;
}
