// Writes the sample record in each of the nine stream variants: the seeds of the stream fuzzer.
//     metastream_seeds <folder>    -> <folder>/sample-<magic>.obj
#include "MetaStreamSamples.h"

#include "meta/MetaStream.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    for (uint32_t magic : kMetaStreamMagics) {
        std::vector<uint8_t> bytes = MakeSampleStream(magic);
        char name[32];
        std::snprintf(name, sizeof(name), "/sample-%08X.obj", magic);
        std::string path = std::string(argv[1]) + name;
        FILE* out = std::fopen(path.c_str(), "wb");
        bool ok = out && !bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
        if (out)
            ok = std::fclose(out) == 0 && ok;
        if (!ok) {
            std::fprintf(stderr, "metastream_seeds: cannot write \"%s\"\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
