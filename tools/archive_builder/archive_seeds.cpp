// archive_seeds TABLE_DIR CHUNKED_DIR: writes the archive fuzz targets' seeds.
#include "tools/archive_builder/ArchiveSeeds.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace {

bool WriteSeeds(const std::string& folder, const std::vector<std::vector<uint8_t>>& seeds) {
    // The result is ignored because the folder may already exist; one that cannot be used shows up
    // when fopen fails.
    mkdir(folder.c_str(), 0755);
    for (size_t i = 0; i < seeds.size(); ++i) {
        const std::string path = folder + "/seed_" + std::to_string(i);
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file)
            return false;
        const bool written = std::fwrite(seeds[i].data(), 1, seeds[i].size(), file) == seeds[i].size();
        // fclose comes first in the test so that the file is closed even after a short write.
        // Seeds written before a failure remain.
        if (std::fclose(file) != 0 || !written)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: archive_seeds TABLE_DIR CHUNKED_DIR\n");
        return 2;
    }
    // If the table seeds cannot be written, the chunked ones are not even made.
    if (!WriteSeeds(argv[1], MakeArchiveTableSeeds()) || !WriteSeeds(argv[2], MakeArchiveChunkedSeeds())) {
        std::fprintf(stderr, "archive_seeds: cannot write the seeds\n");
        return 1;
    }
    return 0;
}
