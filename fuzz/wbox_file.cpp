// Walk-box file fuzzer: the input is served as "a.wbox" and loaded through the object cache. A file
// the reader accepts is queried at its vertices and at fixed points, searched between them (radius 0
// and 0.3, the nearest-point fallback on and off), has areas disabled and enabled and vertices moved,
// and is written and read back twice; the last two writes must be equal. The indexed triangle query
// must answer as the scan. MakeWboxFileSeeds lays seeds with the walk tools' writer;
// tests/walk/WboxFileFuzzReplayTest replays them through this entry.
#include "CacheFuzzSupport.h"
#include "WalkBoxesSource.h"
#include "WalkMeshGenerator.h"

#include "core/BoundingBox.h"
#include "core/Transform.h"
#include "walk/WalkBoxes.h"
#include "walk/WalkPath.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

std::vector<std::vector<uint8_t>> MakeWboxFileSeeds();

namespace {

void CheckPath(const WalkBoxes& boxes, const WalkPath& path) {
    for (PathBase* s = path.GetFirstSegment(); s; s = WalkPath::GetNextSegment(s))
        if (!boxes.IsTri(static_cast<PathSegment*>(s)->mTri))
            std::abort();
    if (GetWalkSearchLiveElementCount() != 0)
        std::abort();
}

void Exercise(WalkBoxes& boxes) {
    std::vector<Vector3> points = {{0, 0, 0}, {0.5f, 0, 0.5f}, {1, 1, 1}, {-3, 0, 2}, {1e30f, 0, 0}};
    for (int32_t v = 0; v < boxes.GetNumVerts() && v < 12; ++v)
        points.push_back(boxes.mVerts[v].mPos);
    for (const Vector3& p : points) {
        if (boxes.FindTriangle(p) != boxes.FindTriangleByScan(p))
            std::abort();
        Vector3 out;
        (void)boxes.IsPositionValid(p);
        (void)boxes.PosOnWalkBoxes(p, &out, 0, 0.3f, -1.0f);
        (void)boxes.PosOnWalkBoxes(p, &out, 1, 0.0f, 2.0f);
        (void)boxes.RayCast(p + Vector3{0, 5, 0}, Vector3{0, -1, 0}, &out, 0, 0.0f, -1.0f);
    }
    for (size_t i = 0; i + 1 < points.size() && i < 8; ++i) {
        WalkPath path;
        for (int32_t mode = 0; mode < 4; ++mode) {
            FindWalkPath(boxes, points[i], points[i + 1], path, (mode & 1) != 0, (mode & 2) ? 0.3f : 0.0f);
            CheckPath(boxes, path);
        }
    }
    Transform frame;
    frame.mTrans = points.back();
    boxes.SetAreaEnabled(BoundingBox{Vector3{-1, -1, -1}, Vector3{1, 1, 1}}, frame, false);
    boxes.SetTriEnabled(0, true);
    boxes.SetTriEnabled(-5, false);
    boxes.SetVertexPos(0, Vector3{0.25f, 0.1f, 0.25f});
    boxes.SetVertexPos(boxes.GetNumVerts(), Vector3{});
    for (const Vector3& p : points)
        if (boxes.FindTriangle(p) != boxes.FindTriangleByScan(p))
            std::abort();
    boxes.EnableAll();
}

// Moving a vertex next to one far out can derive data that are not finite (edge lengths, normals,
// corner insets overflow): the reader refuses such a file, as it refuses one made elsewhere.
bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool DerivesFiniteData(const WalkBoxes& boxes) {
    WalkBoxes probe = boxes;
    probe.UpdateTriangleData();
    for (int32_t n = 0; n < probe.mNormals.GetSize(); ++n) {
        if (!IsFinite(probe.mNormals[n]))
            return false;
    }
    for (int32_t t = 0; t < probe.mTris.GetSize(); ++t) {
        for (float scale : probe.mTris[t].mVertScales) {
            if (!std::isfinite(scale))
                return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool sInstalled = [] {
        InstallIntrinsicOperations();
        InstallWalkBoxesTypes();
        GetWalkBoxesDescription();
        return true;
    }();
    (void)sInstalled;
    FuzzLoadServed<WalkBoxes>("a.wbox", data, size, [](Handle<WalkBoxes>&, WalkBoxes& boxes) {
        WalkBoxes copy = boxes;
        Exercise(copy);
        // The first write stores the derived data as last computed (moved vertices make it stale);
        // from the first read back on, writes settle.
        const std::vector<uint8_t> first = copy.WriteFileBytes();
        WalkBoxes again;
        if (first.empty())
            std::abort();
        if (!again.ReadFileBytes(first.data(), first.size(), "b.wbox")) {
            if (DerivesFiniteData(copy))
                std::abort();
            return;
        }
        const std::vector<uint8_t> second = again.WriteFileBytes();
        WalkBoxes third;
        if (second.empty() || !third.ReadFileBytes(second.data(), second.size(), "b.wbox"))
            std::abort();
        if (third.WriteFileBytes() != second)
            std::abort();
    });
    return 0;
}

std::vector<std::vector<uint8_t>> MakeWboxFileSeeds() {
    InstallIntrinsicOperations();
    InstallWalkBoxesTypes();
    GetWalkBoxesDescription();
    std::vector<std::vector<uint8_t>> seeds;
    const char* texts[] = {
        "v 0 0 0\nv 1 0 0\nv 0 0 1\nv 1 0 1\nq 0 1 2 3\n",
        "v 0 0 0\nv 1 0 0\nv 0 0 1\nv 1 0 1\nt 0 1 2\nt 3 2 1 32\n",
        "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 0 1\nt 0 1 2\nt 1 0 2\nt 0 1 3\n",
        "v 0 0 0\nv 1 0 0\nv 0 0 1\nv 0 0 -1\nv 0.5 1 0\nt 0 1 2\nt 1 0 3\nt 0 1 4\n",
        // Repeated corners (degenerate: they contain nothing) beside a whole triangle.
        "v 0 0 0\nv 1 0 0\nv 0 0 1\nv 1 0 1\nt 0 1 2\nt 3 0 3\nt 1 1 1\n",
        // Vertices far apart: finite, but their edges' derived directions and insets are not.
        "v -3e38 0 0\nv 3e38 0 0\nv 0 0 1\nt 0 1 2\n",
        // A vertex far out, finite while the first vertex stays; moved, the first makes it overflow.
        "v 0 3.58158e-39 0\nv 1 2.13058e-38 8.11685e20\nv 0 0 -0.0625\nv 0 0 0.617188\nt 0 1 2\nt 3 2 1\n",
        "",
    };
    for (const char* text : texts)
        seeds.push_back(WriteWalkBoxesText(text, nullptr));
    WalkGridSpec spec;
    spec.mQuadsX = 6, spec.mQuadsZ = 4;
    WalkBoxes grid;
    GenerateWalkGrid(spec, grid);
    seeds.push_back(grid.WriteFileBytes());
    WalkBoxes hostile;
    GenerateHostileWalkMesh(3, 24, hostile);
    seeds.push_back(hostile.WriteFileBytes());
    return seeds;
}
