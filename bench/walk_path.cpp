// Path searches over the 10,000-triangle floor: FindWalkPath between 1,000 random pairs of points
// that a path joins (radius 0, no fallback), each into a path cleared by the search.
// Anchor: a plain A* over the same triangle graph: std::priority_queue on (f, sequence), std::vector
// closed flags and parents, the same crossing math (GetEdgeCrossingPoint), end triangles given.
// Target: at most 1.5x; 0 allocations per search beyond the returned path (the counter
// "allocations_beyond_path" counts the engine-heap blocks of a search, which serve every operator
// new, minus its segments).
#include "EngineVsAnchor.h"
#include "WalkBenchSupport.h"

#include "core/EngineHeap.h"
#include "walk/WalkPath.h"

#include <queue>

namespace {

struct Pair {
    Vector3 mFrom, mTo;
    int32_t mFromTri, mToTri;
};

const std::vector<Pair>& Pairs() {
    static const std::vector<Pair> pairs = [] {
        WalkBoxes& floor = WalkBenchFloor();
        const std::vector<Vector3> points = WalkBenchPoints(4000, 1.0f, 5);
        std::vector<Pair> found;
        WalkPath path;
        for (size_t i = 0; i + 1 < points.size() && found.size() < 1000; i += 2) {
            const Pair pair{points[i], points[i + 1], floor.FindTriangle(points[i]), floor.FindTriangle(points[i + 1])};
            if (pair.mFromTri != pair.mToTri && FindWalkPath(floor, pair.mFrom, pair.mTo, path, false, 0.0f))
                found.push_back(pair);
        }
        return found;
    }();
    return pairs;
}

// Every operator new and pool refill of the program goes through the engine heap.
int64_t Allocations() { return int64_t(EngineHeap::GetAllocationCount()); }

void PathEngine(benchmark::State& state) {
    WalkBoxes& floor = WalkBenchFloor();
    WalkPath path;
    int64_t beyond = 0, searches = 0;
    for (auto _ : state) {
        for (const Pair& pair : Pairs()) {
            const int64_t before = Allocations();
            FindWalkPath(floor, pair.mFrom, pair.mTo, path, false, 0.0f);
            beyond += Allocations() - before - path.GetNumSegments();
            ++searches;
        }
    }
    state.counters["allocations_beyond_path"] = double(beyond) / double(searches ? searches : 1);
    state.counters["pairs"] = double(Pairs().size());
}

// The anchor's search state, kept between searches like the engine's scratch.
struct AnchorElement {
    int32_t mTri, mDest, mParent;
    float mDistance;
    Vector3 mCrossing;
};

size_t AnchorSearch(const WalkBoxes& boxes, const Pair& pair, std::vector<AnchorElement>& elements,
                    std::vector<uint8_t>& closed, std::vector<Vector3>& points) {
    using Entry = std::pair<float, int32_t>; // (f, sequence)
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
    elements.clear();
    closed.assign(size_t(boxes.GetNumTris()), 0);
    auto push = [&](int32_t tri, const Vector3& at, float distance, int32_t parent, bool skipClosed) {
        for (int32_t j = 0; j < 3; ++j) {
            const WalkBoxes::Edge& edge = boxes.mTris[tri].mEdgeInfo[j];
            if (!edge.mEdgeFlags.Test(WalkBoxes::eEdgeConnected) || boxes.IsBlocked(edge.mEdgeDest) ||
                (skipClosed && closed[size_t(edge.mEdgeDest)]))
                continue;
            const Vector3 c = boxes.GetEdgeCrossingPoint(tri, j, at, pair.mTo, 0.0f);
            const float g = distance + Length(at - c);
            elements.push_back({tri, edge.mEdgeDest, parent, g, c});
            open.push({g + Length(c - pair.mTo), int32_t(elements.size()) - 1});
        }
    };
    push(pair.mFromTri, pair.mFrom, 0.0f, -1, false);
    while (!open.empty()) {
        const int32_t index = open.top().second;
        open.pop();
        const AnchorElement e = elements[size_t(index)];
        closed[size_t(e.mTri)] = 1;
        if (e.mDest == pair.mToTri) {
            points.clear();
            points.push_back(pair.mTo);
            for (int32_t x = index; x >= 0; x = elements[size_t(x)].mParent)
                points.push_back(elements[size_t(x)].mCrossing);
            points.push_back(pair.mFrom);
            return points.size();
        }
        if (!boxes.IsBlocked(e.mDest))
            push(e.mDest, e.mCrossing, e.mDistance, index, true);
    }
    return 0;
}

void PathAnchor(benchmark::State& state) {
    const WalkBoxes& floor = WalkBenchFloor();
    std::vector<AnchorElement> elements;
    std::vector<uint8_t> closed;
    std::vector<Vector3> points;
    size_t total = 0;
    for (auto _ : state)
        for (const Pair& pair : Pairs())
            total += AnchorSearch(floor, pair, elements, closed, points);
    benchmark::DoNotOptimize(total);
}

} // namespace

BENCHMARK(PathEngine)->Name("FindWalkPath/engine")->Unit(benchmark::kMillisecond);
BENCHMARK(PathAnchor)->Name("FindWalkPath/anchor")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    EngineVsAnchorReporter::Targets()["FindWalkPath"] = "<= 1.5x; allocations_beyond_path == 0";
    return RunEngineVsAnchor(argc, argv);
}
