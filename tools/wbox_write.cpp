// wbox_write: walk boxes written with the engine's serialiser.
//   wbox_write SOURCE.txt OUT.wbox   from a text source (tools/walk_tools/WalkBoxesSource.h)
//   wbox_write --grid OUT.wbox       the generated 10,000-triangle floor (WalkMeshGenerator.h)
#include "WalkBoxesSource.h"
#include "WalkMeshGenerator.h"

#include "core/Thread.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "walk/WalkBoxes.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

bool WriteFile(const char* path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path, "wb");
    // A file that did not open short-circuits the write; a short write also counts as failure.
    const bool ok = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file)
        std::fclose(file);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    InitializeMainThread();
    if (argc != 3) {
        std::fprintf(stderr, "usage: wbox_write SOURCE.txt OUT.wbox\n       wbox_write --grid OUT.wbox\n");
        return 2;
    }
    // Both branches below end in the serialiser, so the type set-up runs ahead of either.
    InstallIntrinsicOperations();
    InstallWalkBoxesTypes();
    GetWalkBoxesDescription();
    std::vector<uint8_t> bytes;
    if (std::strcmp(argv[1], "--grid") == 0) {
        WalkBoxes grid;
        // The default spec has 10,000 triangles before the cut; leaving out about a tenth of the
        // cells keeps roughly 9,000.
        GenerateWalkGrid(WalkGridSpec(), grid);
        bytes = grid.WriteFileBytes();
    } else {
        std::ifstream in(argv[1]);
        if (!in) {
            std::fprintf(stderr, "wbox_write: cannot read \"%s\"\n", argv[1]);
            return 1;
        }
        std::stringstream text;
        // An empty source sets the fail bit on this stream, but str() still returns an empty
        // string, which builds an empty mesh.
        text << in.rdbuf();
        std::string error;
        bytes = WriteWalkBoxesText(text.str(), &error);
        // An empty result is the only failure signal; the message has been filled in by then.
        if (bytes.empty()) {
            std::fprintf(stderr, "wbox_write: \"%s\": %s\n", argv[1], error.c_str());
            return 1;
        }
    }
    // The test for empty bytes serves the grid branch, since the text branch has already returned
    // in that case.
    if (bytes.empty() || !WriteFile(argv[2], bytes)) {
        std::fprintf(stderr, "wbox_write: cannot write \"%s\"\n", argv[2]);
        return 1;
    }
    return 0;
}
