// Reading the 10,000-triangle floor's file (5,000 quads before the cut, stored as quads, so the read
// splits them and derives everything): WalkBoxes::ReadFileBytes.
// Anchors: (a) the member read followed by the update as first written (every pair of triangles,
// linear pool scans: tests/walk/WalkReferenceUpdate.h), the quads split once; (b) the member read
// alone.
// Targets: (a) at least 50x faster (ratio at most 0.02); (b) at most 45x: the anchor reads the
// members only, while the engine also splits the quads, derives normals, edges, corner insets and
// boundary corners (most of its time, through the normal pool) and builds the triangle index
// (measured 39–41x on a quiet run).
#include "EngineVsAnchor.h"
#include "meta/RegisterAllTypes.h"
#include "WalkBenchSupport.h"

#include "core/FileInterface_MemBuffer.h"
#include "meta/MetaOperation.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/MetaStream.h"
#include "meta/TypeRegistry.h"
#include "tests/walk/WalkReferenceUpdate.h"

namespace {

const std::vector<uint8_t>& FileBytes() {
    static const std::vector<uint8_t> bytes = [] {
        InstallIntrinsicOperations();
        InstallWalkBoxesTypes();
        RegisterAllTypes(); // the owners this program links are given above
        GetWalkBoxesDescription();
        WalkBoxes source = WalkBenchFloor();
        // Back to vertices and quads, as a writer from a text source stores them.
        WalkBoxes quads;
        quads.mName = source.mName;
        quads.mVerts = source.mVerts;
        for (int32_t t = 0; t + 1 < source.GetNumTris(); t += 2) {
            const WalkBoxes::Tri& a = source.mTris[t];
            quads.mQuads.Add(WalkBoxes::Quad{{{a.mVerts[0], a.mVerts[1], a.mVerts[2], source.mTris[t + 1].mVerts[0]}}});
        }
        return quads.WriteFileBytes();
    }();
    return bytes;
}

// The description's member read without the split and the update.
bool ReadMembers(WalkBoxes& boxes) {
    const std::vector<uint8_t>& bytes = FileBytes();
    FileInterface_MemBuffer file;
    file.Init(const_cast<uint8_t*>(bytes.data()), int32_t(bytes.size()), 0, false);
    MetaStream stream;
    if (!stream.OpenFile(&file, MetaStream::eModeRead))
        return false;
    return TypeRegistry::DefaultSerialize(&boxes, GetWalkBoxesDescription(), nullptr, &stream) != eOpFailed;
}

void LoadEngine(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = FileBytes();
    for (auto _ : state) {
        WalkBoxes boxes;
        if (!boxes.ReadFileBytes(bytes.data(), bytes.size(), "floor.wbox"))
            state.SkipWithError("the floor did not read");
        benchmark::DoNotOptimize(boxes.mTris.Data());
    }
}

void LoadReferenceAnchor(benchmark::State& state) {
    for (auto _ : state) {
        WalkBoxes boxes;
        ReadMembers(boxes);
        boxes.SplitQuads();
        ReferenceUpdate(boxes);
        benchmark::DoNotOptimize(boxes.mTris.Data());
    }
}

void LoadMembersAnchor(benchmark::State& state) {
    for (auto _ : state) {
        WalkBoxes boxes;
        ReadMembers(boxes);
        benchmark::DoNotOptimize(boxes.mQuads.Data());
    }
}

} // namespace

BENCHMARK(LoadEngine)->Name("LoadVsReferenceUpdate/engine")->Unit(benchmark::kMillisecond);
BENCHMARK(LoadReferenceAnchor)->Name("LoadVsReferenceUpdate/anchor")->Unit(benchmark::kMillisecond);
BENCHMARK(LoadEngine)->Name("LoadVsMemberRead/engine")->Unit(benchmark::kMillisecond);
BENCHMARK(LoadMembersAnchor)->Name("LoadVsMemberRead/anchor")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    EngineVsAnchorReporter::Targets()["LoadVsReferenceUpdate"] = "<= 0.02 (50x faster)";
    EngineVsAnchorReporter::Targets()["LoadVsMemberRead"] = "<= 45x";
    return RunEngineVsAnchor(argc, argv);
}
