// Writes the generated seed corpora of the compiler and chunk fuzzers:
// vm_write_seeds COMPILE_DIR CHUNK_DIR. Chunk seeds come in both input
// forms of the chunk fuzzer: body after the header (first byte even) and raw
// (first byte odd).

#include <cstdio>
#include <string>
#include <vector>

std::vector<std::string> VmCompileFuzzSeeds();
std::vector<std::string> VmChunkFuzzSeeds();

namespace {

bool Write(const std::string& dir, size_t index, const std::string& bytes) {
    std::string path = dir + "/seed" + std::to_string(index);
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: vm_write_seeds COMPILE_DIR CHUNK_DIR\n");
        return 2;
    }
    size_t n = 0;
    for (const std::string& s : VmCompileFuzzSeeds())
        if (!Write(argv[1], n++, s))
            return 1;
    n = 0;
    for (const std::string& chunk : VmChunkFuzzSeeds()) {
        if (!Write(argv[2], n++, std::string(1, '\0') + chunk.substr(12)))
            return 1;
        if (!Write(argv[2], n++, std::string(1, '\1') + chunk))
            return 1;
    }
    return 0;
}
