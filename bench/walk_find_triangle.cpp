// Which triangle lies under a point: FindTriangle through the walk boxes' triangle index, over the
// 10,000-triangle floor at 10,000 points (80 % over the floor).
// Anchor: the scan of every triangle in index order (FindTriangleByScan); the answers are checked equal.
// Target: at least 50x faster (ratio at most 0.02).
#include "EngineVsAnchor.h"
#include "WalkBenchSupport.h"

namespace {

const std::vector<Vector3>& Points() {
    static const std::vector<Vector3> points = WalkBenchPoints(10000, 0.8f, 11);
    return points;
}

void FindEngine(benchmark::State& state) {
    const WalkBoxes& floor = WalkBenchFloor();
    for (const Vector3& p : Points())
        if (floor.FindTriangle(p) != floor.FindTriangleByScan(p))
            state.SkipWithError("the index answered differently from the scan");
    int64_t sum = 0;
    for (auto _ : state)
        for (const Vector3& p : Points())
            sum += floor.FindTriangle(p);
    benchmark::DoNotOptimize(sum);
}

void FindAnchor(benchmark::State& state) {
    const WalkBoxes& floor = WalkBenchFloor();
    int64_t sum = 0;
    for (auto _ : state)
        for (const Vector3& p : Points())
            sum += floor.FindTriangleByScan(p);
    benchmark::DoNotOptimize(sum);
}

} // namespace

BENCHMARK(FindEngine)->Name("FindTriangle/engine")->Unit(benchmark::kMillisecond);
BENCHMARK(FindAnchor)->Name("FindTriangle/anchor")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    EngineVsAnchorReporter::Targets()["FindTriangle"] = "<= 0.02 (50x faster)";
    return RunEngineVsAnchor(argc, argv);
}
