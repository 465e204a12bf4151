// Reading the 10,000-triangle floor's file (5,000 quads before the cut, stored as quads, so the read
// splits them and derives everything): WalkBoxes::ReadFileBytes.
// Anchors: (a) the member read followed by the update as first written (every pair of triangles,
// linear pool scans: tests/walk/WalkReferenceUpdate.h), the quads split once; (b) the member read
// followed by the same work the load does, written plainly over std::vector and std::unordered_map
// (PlainDerive below): the load's checks, the split, normals, edge directions and connections,
// corner insets, boundary corners, the deduplicated normal pool and a median-split box tree over the
// walkable triangles (plain bounds; the engine's tree also keeps margins and lean). Before timing,
// (b)'s derived members are compared with the engine's load, bit for bit (the tree is not), and the
// program stops on a difference. (Earlier (b) read the members only and skipped all of that work.)
// Targets: (a) at least 50x faster (ratio at most 0.02); (b) at most 4x the plain anchor's time
// (measured 0.62-0.86 on a loaded machine: both spend most of their time in the normal pool).
#include "EngineVsAnchor.h"
#include "meta/RegisterAllTypes.h"
#include "WalkBenchSupport.h"

#include "core/FileInterface_MemBuffer.h"
#include "meta/MetaOperation.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/MetaStream.h"
#include "meta/TypeRegistry.h"
#include "tests/walk/WalkReferenceUpdate.h"
#include "walk/WalkMath.h"
#include "walk/WalkVertexHash.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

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

// Anchor (b): the member read, then the split and every derived member in plain code over plain
// containers (std::vector, std::unordered_map): the load's checks, the quads split with their
// corners matched to the first vertex within 1e-6, face normals and degenerate flags, edge
// directions, edge connections by vertex-index pair, corner insets, the boundary corners at
// vertices with two boundary edges (one list of boundary edges per vertex), a normal pool where
// each entry is the first within 1e-3 (a grid of cells no smaller than the match distance), the
// load's finiteness checks on the result and a median-split box tree over the walkable triangles.
bool Finite3(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
float Axis(const Vector3& v, int32_t a) { return a == 0 ? v.x : (a == 1 ? v.y : v.z); }

struct PlainEdge {
    int32_t v1 = -1, v2 = -1, dest = -1, destEdge = -1, dir = -1;
    bool connected = false;
};
struct PlainTri {
    int32_t verts[3] = {-1, -1, -1};
    int32_t normal = -1;
    bool degenerate = false;
    PlainEdge edges[3];
    int32_t offsets[3] = {-1, -1, -1};
    float scales[3] = {0.0f, 0.0f, 0.0f};
};
struct PlainBoxNode {
    float lo[3], hi[3];
    int32_t left = -1, right = -1, first = 0, count = 0;
};
struct PlainFloor {
    std::vector<Vector3> verts;
    std::vector<PlainTri> tris;
    std::vector<Vector3> normals;
    std::vector<int32_t> order;
    std::vector<PlainBoxNode> nodes;
};

// The lowest stored index within the match distance of a point, through cells four times that size:
// the ball about a point meets its own cell and, on an axis where it lies within a quarter cell of a
// side, the neighbour there.
class FirstWithin {
public:
    explicit FirstWithin(float squaredMatch)
        : mSquared(squaredMatch), mInv(1.0 / (4.0 * std::sqrt(double(squaredMatch)))) {}
    int32_t Find(const std::vector<Vector3>& points, const Vector3& p) const {
        if (!Finite3(p))
            return -1;
        int64_t lo[3], step[3];
        const float c[3] = {p.x, p.y, p.z};
        for (int32_t a = 0; a < 3; ++a) {
            const double scaled = double(c[a]) * mInv;
            lo[a] = int64_t(std::floor(scaled));
            const double within = scaled - double(lo[a]);
            step[a] = within < 0.26 ? -1 : (within > 0.74 ? 1 : 0); // a margin over rounding
        }
        int32_t best = -1;
        for (int32_t n = 0; n < 8; ++n) {
            if (((n & 1) && !step[0]) || ((n & 2) && !step[1]) || ((n & 4) && !step[2]))
                continue;
            const auto it = mCells.find(
                Key(lo[0] + ((n & 1) ? step[0] : 0), lo[1] + ((n & 2) ? step[1] : 0), lo[2] + ((n & 4) ? step[2] : 0)));
            if (it == mCells.end())
                continue;
            for (int32_t e = it->second; e >= 0; e = mEntries[size_t(e)].next) {
                const int32_t i = mEntries[size_t(e)].index;
                if ((best < 0 || i < best) && LengthSquared(points[size_t(i)] - p) < mSquared)
                    best = i;
            }
        }
        return best;
    }
    void Insert(const Vector3& p, int32_t index) {
        if (!Finite3(p))
            return;
        const auto [it, added] = mCells.try_emplace(Key(Cell(p.x), Cell(p.y), Cell(p.z)), int32_t(mEntries.size()));
        mEntries.push_back({index, added ? -1 : it->second});
        it->second = int32_t(mEntries.size()) - 1;
    }
    // The first entry within the distance, else the point appended.
    int32_t Add(std::vector<Vector3>& points, const Vector3& p) {
        const int32_t found = Find(points, p);
        if (found >= 0)
            return found;
        points.push_back(p);
        Insert(p, int32_t(points.size()) - 1);
        return int32_t(points.size()) - 1;
    }

private:
    int64_t Cell(float v) const { return int64_t(std::floor(double(v) * mInv)); }
    static uint64_t Key(int64_t x, int64_t y, int64_t z) {
        return uint64_t(x) * 0x9E3779B97F4A7C15ull ^ uint64_t(y) * 0xC2B2AE3D27D4EB4Full ^
               uint64_t(z) * 0x165667B19E3779F9ull;
    }
    float mSquared;
    double mInv;
    struct Entry {
        int32_t index, next;
    };
    std::unordered_map<uint64_t, int32_t> mCells; // each cell's latest entry, chained to earlier ones
    std::vector<Entry> mEntries;
};

bool PlainDerive(const WalkBoxes& read, PlainFloor& f) {
    const int32_t numVerts = read.mVerts.GetSize();
    f.verts.reserve(size_t(numVerts));
    for (const WalkBoxes::Vert& v : read.mVerts) {
        if (!Finite3(v.mPos))
            return false;
        f.verts.push_back(v.mPos);
    }
    for (const WalkBoxes::Quad& q : read.mQuads)
        for (int32_t v : q.mVerts)
            if (v < 0 || v >= numVerts)
                return false;
    // The split.
    FirstWithin vertexCells(kWalkVertexMatch);
    for (int32_t i = 0; i < numVerts; ++i)
        vertexCells.Insert(f.verts[size_t(i)], i);
    std::vector<int32_t> matched(size_t(numVerts), -1);
    auto vertexOf = [&](int32_t i) {
        if (matched[size_t(i)] < 0)
            matched[size_t(i)] = vertexCells.Find(f.verts, f.verts[size_t(i)]);
        return matched[size_t(i)];
    };
    f.tris.reserve(size_t(read.mQuads.GetSize()) * 2);
    for (const WalkBoxes::Quad& q : read.mQuads) {
        const int32_t q0 = vertexOf(q.mVerts[0]), q1 = vertexOf(q.mVerts[1]);
        const int32_t q2 = vertexOf(q.mVerts[2]), q3 = vertexOf(q.mVerts[3]);
        PlainTri a, b;
        a.verts[0] = q0, a.verts[1] = q1, a.verts[2] = q2;
        b.verts[0] = q3, b.verts[1] = q2, b.verts[2] = q1;
        f.tris.push_back(a);
        f.tris.push_back(b);
    }
    const int32_t count = int32_t(f.tris.size());
    auto pos = [&](int32_t t, int32_t slot) { return f.verts[size_t(f.tris[size_t(t)].verts[slot % 3])]; };
    // Face normals, degenerate flags and edge directions.
    FirstWithin pool(kWalkNormalMatch);
    for (int32_t t = 0; t < count; ++t) {
        PlainTri& tri = f.tris[size_t(t)];
        const Vector3 e1 = WalkNormalize(pos(t, 1) - pos(t, 0)), e2 = WalkNormalize(pos(t, 2) - pos(t, 0));
        const Vector3 normal = WalkNormalize(Cross(e1, e2));
        tri.normal = pool.Add(f.normals, normal);
        const bool repeated =
            tri.verts[0] == tri.verts[1] || tri.verts[1] == tri.verts[2] || tri.verts[0] == tri.verts[2];
        tri.degenerate = repeated || !(LengthSquared(normal) > 0.5f) || Dot(e1, e2) >= 0.99999f;
        for (int32_t k = 0; k < 3; ++k)
            tri.edges[k].dir = pool.Add(f.normals, WalkNormalize(pos(t, k + 1) - pos(t, k)));
    }
    // Edge connections: each edge takes the last edge of another triangle with its vertex pair.
    std::unordered_map<uint64_t, std::vector<std::pair<int32_t, int32_t>>> byPair;
    byPair.reserve(size_t(count) * 3);
    for (int32_t t = 0; t < count; ++t)
        for (int32_t j = 0; j < 3; ++j) {
            const uint32_t a = uint32_t(f.tris[size_t(t)].verts[j]), b = uint32_t(f.tris[size_t(t)].verts[(j + 1) % 3]);
            byPair[(uint64_t(std::min(a, b)) << 32) | std::max(a, b)].push_back({t, j});
        }
    for (const auto& [key, list] : byPair)
        for (const auto& [t, j] : list)
            for (size_t i = list.size(); i-- > 0;)
                if (list[i].first != t) {
                    PlainEdge& edge = f.tris[size_t(t)].edges[j];
                    edge.connected = true, edge.dest = list[i].first, edge.destEdge = list[i].second;
                    break;
                }
    // Corner insets.
    for (int32_t t = 0; t < count; ++t) {
        PlainTri& tri = f.tris[size_t(t)];
        for (int32_t l = 0; l < 3; ++l) {
            tri.edges[l].v1 = tri.verts[l], tri.edges[l].v2 = tri.verts[(l + 1) % 3];
            const Vector3 a = WalkNormalize(pos(t, l + 1) - pos(t, l)), b = WalkNormalize(pos(t, l + 2) - pos(t, l));
            tri.offsets[l] = pool.Add(f.normals, WalkNormalize(a + b));
            tri.scales[l] = WalkCornerScale(a, b);
        }
    }
    // Boundary corners: the boundary edges at each vertex in scan order; E1 the first, E2 the first
    // of the last later triangle that has one, else E1's triangle's second.
    std::vector<std::vector<std::pair<int32_t, int32_t>>> boundary(f.verts.size());
    for (int32_t t = 0; t < count; ++t)
        for (int32_t k = 0; k < 3; ++k) {
            const PlainEdge& e = f.tris[size_t(t)].edges[k];
            if (e.connected)
                continue;
            boundary[size_t(e.v1)].push_back({t, k});
            if (e.v2 != e.v1)
                boundary[size_t(e.v2)].push_back({t, k});
        }
    auto inset = [&](int32_t t, int32_t e, int32_t v, Vector3& a, Vector3& b) {
        const PlainTri& tri = f.tris[size_t(t)];
        const int32_t vSlot = tri.edges[e].v1 == v ? e : (e + 1) % 3;
        const int32_t other = vSlot == e ? (e + 1) % 3 : e;
        a = WalkInsetCorner(pos(t, vSlot), f.normals[size_t(tri.offsets[vSlot])], tri.scales[vSlot], 0.01f);
        b = WalkInsetCorner(pos(t, other), f.normals[size_t(tri.offsets[other])], tri.scales[other], 0.01f);
    };
    std::vector<int32_t> offsets(size_t(count) * 3);
    std::vector<float> scales(size_t(count) * 3);
    for (int32_t t = 0; t < count; ++t)
        for (int32_t l = 0; l < 3; ++l)
            offsets[size_t(t) * 3 + l] = f.tris[size_t(t)].offsets[l],
                                    scales[size_t(t) * 3 + l] = f.tris[size_t(t)].scales[l];
    for (int32_t t = 0; t < count; ++t)
        for (int32_t i = 0; i < 3; ++i) {
            if (!f.tris[size_t(t)].edges[i].connected)
                continue;
            for (int32_t end = 0; end < 2; ++end) {
                const int32_t s = (i + end) % 3;
                const int32_t v = f.tris[size_t(t)].verts[s];
                const auto& list = boundary[size_t(v)];
                if (list.empty())
                    continue;
                const int32_t t1 = list[0].first, e1 = list[0].second;
                int32_t t2 = -1, e2 = -1;
                for (size_t n = 1; n < list.size(); ++n) {
                    if (list[n].first == t1) {
                        if (t2 < 0)
                            t2 = t1, e2 = list[n].second;
                    } else if (list[n].first != list[n - 1].first) {
                        t2 = list[n].first, e2 = list[n].second;
                    }
                }
                if (t2 < 0)
                    continue;
                WalkBoundaryCorner corner;
                corner.mVertex = pos(t, s);
                corner.mEdgeFar = pos(t, end == 0 ? i + 1 : i);
                corner.mOtherFar = pos(t, i + 2);
                inset(t1, e1, v, corner.mA1, corner.mB1);
                inset(t2, e2, v, corner.mA2, corner.mB2);
                corner.mbIsT1 = t == t1, corner.mbIsT2 = t == t2, corner.mbEndSlot = end == 1;
                const Vector3 d = WalkBoundaryInset(corner);
                const float squared = LengthSquared(d);
                const float length = squared - 1e-20f >= 0.0f ? std::sqrt(squared) : 1.0f;
                offsets[size_t(t) * 3 + s] = pool.Add(f.normals, d / length);
                scales[size_t(t) * 3 + s] = length / 0.01f;
            }
        }
    for (int32_t t = 0; t < count; ++t)
        for (int32_t l = 0; l < 3; ++l) {
            f.tris[size_t(t)].offsets[l] = offsets[size_t(t) * 3 + l];
            f.tris[size_t(t)].scales[l] = scales[size_t(t) * 3 + l];
            if (!std::isfinite(f.tris[size_t(t)].scales[l]))
                return false;
        }
    for (const Vector3& n : f.normals)
        if (!Finite3(n))
            return false;
    // A median-split box tree over the walkable triangles.
    std::vector<float> box(size_t(count) * 6);
    for (int32_t t = 0; t < count; ++t) {
        if (f.tris[size_t(t)].degenerate)
            continue;
        f.order.push_back(t);
        float* b = &box[size_t(t) * 6];
        for (int32_t a = 0; a < 3; ++a) {
            b[a] = std::min({Axis(pos(t, 0), a), Axis(pos(t, 1), a), Axis(pos(t, 2), a)});
            b[3 + a] = std::max({Axis(pos(t, 0), a), Axis(pos(t, 1), a), Axis(pos(t, 2), a)});
        }
    }
    f.nodes.reserve(f.order.size() / 2 + 1);
    auto build = [&](auto& self, int32_t first, int32_t n) -> int32_t {
        PlainBoxNode node;
        for (int32_t a = 0; a < 3; ++a)
            node.lo[a] = 1e30f, node.hi[a] = -1e30f;
        for (int32_t i = first; i < first + n; ++i)
            for (int32_t a = 0; a < 3; ++a) {
                node.lo[a] = std::min(node.lo[a], box[size_t(f.order[size_t(i)]) * 6 + a]);
                node.hi[a] = std::max(node.hi[a], box[size_t(f.order[size_t(i)]) * 6 + 3 + a]);
            }
        const int32_t index = int32_t(f.nodes.size());
        f.nodes.push_back(node);
        if (n <= 4) {
            f.nodes[size_t(index)].first = first, f.nodes[size_t(index)].count = n;
            return index;
        }
        int32_t axis = 0;
        for (int32_t a = 1; a < 3; ++a)
            if (node.hi[a] - node.lo[a] > node.hi[axis] - node.lo[axis])
                axis = a;
        auto centre = [&](int32_t t) { return box[size_t(t) * 6 + axis] + box[size_t(t) * 6 + 3 + axis]; };
        std::nth_element(f.order.begin() + first, f.order.begin() + first + n / 2, f.order.begin() + first + n,
                         [&](int32_t x, int32_t y) { return centre(x) < centre(y); });
        const int32_t left = self(self, first, n / 2);
        const int32_t right = self(self, first + n / 2, n - n / 2);
        f.nodes[size_t(index)].left = left, f.nodes[size_t(index)].right = right;
        return index;
    };
    if (!f.order.empty())
        build(build, 0, int32_t(f.order.size()));
    return true;
}

// The plain derivation's values equal the engine's load, bit for bit.
bool SameAsEngine(const PlainFloor& f, const WalkBoxes& e) {
    if (f.normals.size() != size_t(e.mNormals.GetSize()) || f.tris.size() != size_t(e.mTris.GetSize()) ||
        f.verts.size() != size_t(e.mVerts.GetSize()))
        return false;
    for (size_t n = 0; n < f.normals.size(); ++n)
        if (std::memcmp(&f.normals[n], &e.mNormals[int32_t(n)], sizeof(Vector3)) != 0)
            return false;
    for (size_t i = 0; i < f.tris.size(); ++i) {
        const PlainTri& p = f.tris[i];
        const WalkBoxes::Tri& t = e.mTris[int32_t(i)];
        if (p.normal != t.mNormal || p.degenerate != t.mFlags.Test(WalkBoxes::eTriDegenerate) ||
            t.mMaxRadius != 100000.0f)
            return false;
        for (int32_t k = 0; k < 3; ++k) {
            const PlainEdge& pe = p.edges[k];
            const WalkBoxes::Edge& te = t.mEdgeInfo[k];
            if (p.verts[k] != t.mVerts[k] || p.offsets[k] != t.mVertOffsets[k] ||
                std::memcmp(&p.scales[k], &t.mVertScales[k], sizeof(float)) != 0 || pe.v1 != te.mV1 ||
                pe.v2 != te.mV2 || pe.dir != te.mEdgeDir ||
                pe.connected != te.mEdgeFlags.Test(WalkBoxes::eEdgeConnected) || pe.dest != te.mEdgeDest ||
                (pe.connected && pe.destEdge != te.mEdgeDestEdge))
                return false;
        }
    }
    return true;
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
        PlainFloor floor;
        if (!ReadMembers(boxes) || !PlainDerive(boxes, floor))
            state.SkipWithError("the floor did not read");
        benchmark::DoNotOptimize(floor.tris.data());
        benchmark::DoNotOptimize(floor.nodes.data());
    }
}

} // namespace

BENCHMARK(LoadEngine)->Name("LoadVsReferenceUpdate/engine")->Unit(benchmark::kMillisecond);
BENCHMARK(LoadReferenceAnchor)->Name("LoadVsReferenceUpdate/anchor")->Unit(benchmark::kMillisecond);
BENCHMARK(LoadEngine)->Name("LoadVsMemberRead/engine")->Unit(benchmark::kMillisecond);
BENCHMARK(LoadMembersAnchor)->Name("LoadVsMemberRead/anchor")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    {
        WalkBoxes engine, read;
        PlainFloor floor;
        const std::vector<uint8_t>& bytes = FileBytes();
        if (!engine.ReadFileBytes(bytes.data(), bytes.size(), "floor.wbox") || !ReadMembers(read) ||
            !PlainDerive(read, floor) || !SameAsEngine(floor, engine)) {
            std::fprintf(stderr, "walkboxes_load: the plain anchor's derived data differs from the engine's\n");
            return EXIT_FAILURE;
        }
    }
    EngineVsAnchorReporter::Targets()["LoadVsReferenceUpdate"] = "<= 0.02 (50x faster)";
    EngineVsAnchorReporter::Targets()["LoadVsMemberRead"] = "<= 4x";
    return RunEngineVsAnchor(argc, argv);
}
