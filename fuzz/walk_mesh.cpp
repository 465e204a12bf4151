// Walk-mesh fuzzer: a mesh built straight from the input's bytes, without a file: a vertex count and
// positions (raw floats, so NaN, infinities and 1e30 all come), triangles as vertex-index triples
// checked as the loader checks them, stored flags and quads. The mesh is updated, queried (the
// indexed triangle query must answer as the scan) and searched between points from the input; every
// path must be joined, lie in triangles that exist, and the search must leave no element behind.
// MakeWalkMeshSeeds lays seeds from the walk tools' generators; tests/walk/WalkMeshFuzzReplayTest
// replays them.
#include "WalkMeshGenerator.h"

#include "walk/WalkBoxes.h"
#include "walk/WalkPath.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

std::vector<std::vector<uint8_t>> MakeWalkMeshSeeds();

namespace {

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : mpData(data), mSize(size) {}
    bool U8(uint8_t& v) {
        if (mAt >= mSize)
            return false;
        v = mpData[mAt++];
        return true;
    }
    bool F32(float& v) {
        if (mSize - mAt < 4)
            return false;
        std::memcpy(&v, mpData + mAt, 4);
        mAt += 4;
        return true;
    }

private:
    const uint8_t* mpData;
    size_t mSize;
    size_t mAt = 0;
};

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Layout: u8 vertex count, per vertex 3 f32; u8 triangle count, per triangle 3 u8 indices and a u8
// of flags; u8 quad count, per quad 4 u8 indices; then query points as 3 f32 each.
bool Build(ByteReader& in, WalkBoxes& boxes) {
    uint8_t count = 0;
    if (!in.U8(count))
        return false;
    for (int32_t i = 0; i < count; ++i) {
        WalkBoxes::Vert vert;
        if (!in.F32(vert.mPos.x) || !in.F32(vert.mPos.y) || !in.F32(vert.mPos.z))
            return false;
        if (!Finite(vert.mPos))
            return false; // the loader refuses non-finite positions
        boxes.mVerts.Add(vert);
    }
    uint8_t tris = 0, quads = 0;
    in.U8(tris);
    for (int32_t i = 0; i < tris; ++i) {
        WalkBoxes::Tri tri;
        uint8_t v[3] = {}, flags = 0;
        if (!in.U8(v[0]) || !in.U8(v[1]) || !in.U8(v[2]) || !in.U8(flags))
            return false;
        for (int32_t k = 0; k < 3; ++k) {
            if (v[k] >= boxes.GetNumVerts())
                return false;
            tri.mVerts[k] = v[k];
        }
        tri.mFlags.mFlags = flags & 0x20;
        boxes.mTris.Add(tri);
    }
    in.U8(quads);
    for (int32_t i = 0; i < quads; ++i) {
        WalkBoxes::Quad quad;
        for (int32_t k = 0; k < 4; ++k) {
            uint8_t v = 0;
            if (!in.U8(v) || v >= boxes.GetNumVerts())
                return false;
            quad.mVerts[k] = v;
        }
        boxes.mQuads.Add(quad);
    }
    return true;
}

void CheckPath(const WalkBoxes& boxes, const WalkPath& path, bool found) {
    if (GetWalkSearchLiveElementCount() != 0 || (!found && path.GetNumSegments() != 0))
        std::abort();
    Vector3 previous = path.mStart;
    for (PathBase* s = path.GetFirstSegment(); s; s = WalkPath::GetNextSegment(s)) {
        if (!boxes.IsTri(static_cast<PathSegment*>(s)->mTri))
            std::abort();
        const Vector3 gap = s->GetStart() - previous;
        if (Finite(gap) && Length(gap) > 1e-3f * (1.0f + Length(previous)))
            std::abort();
        previous = s->GetEnd();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteReader in(data, size);
    WalkBoxes boxes;
    if (!Build(in, boxes))
        return 0;
    boxes.SplitQuads();
    boxes.UpdateTriangleData();
    std::vector<Vector3> points;
    for (Vector3 p; points.size() < 8 && in.F32(p.x) && in.F32(p.y) && in.F32(p.z);)
        points.push_back(p);
    for (int32_t v = 0; v < boxes.GetNumVerts() && v < 8; ++v)
        points.push_back(boxes.mVerts[v].mPos);
    for (const Vector3& p : points) {
        if (boxes.FindTriangle(p) != boxes.FindTriangleByScan(p))
            std::abort();
        Vector3 out;
        (void)boxes.PosOnWalkBoxes(p, &out, 0, 0.2f, -1.0f);
        (void)boxes.RayCast(p, Vector3{0, -1, 0}, &out, 1, 0.0f, 1.0f);
    }
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        WalkPath path;
        const bool found = FindWalkPath(boxes, points[i], points[i + 1], path, (i & 1) != 0, (i & 2) ? 0.3f : 0.0f);
        CheckPath(boxes, path, found);
    }
    return 0;
}

namespace {

void PutF32(std::vector<uint8_t>& out, float f) {
    uint8_t b[4];
    std::memcpy(b, &f, 4);
    out.insert(out.end(), b, b + 4);
}

// The generator's mesh laid in the fuzzer's byte layout (up to 255 vertices and triangles).
std::vector<uint8_t> Encode(const WalkBoxes& boxes, const std::vector<Vector3>& points) {
    std::vector<uint8_t> out;
    const int32_t verts = boxes.GetNumVerts() < 255 ? boxes.GetNumVerts() : 255;
    out.push_back(uint8_t(verts));
    for (int32_t v = 0; v < verts; ++v)
        PutF32(out, boxes.mVerts[v].mPos.x), PutF32(out, boxes.mVerts[v].mPos.y), PutF32(out, boxes.mVerts[v].mPos.z);
    std::vector<const WalkBoxes::Tri*> tris;
    for (const WalkBoxes::Tri& tri : boxes.mTris)
        if (tri.mVerts[0] < verts && tri.mVerts[1] < verts && tri.mVerts[2] < verts && tris.size() < 255)
            tris.push_back(&tri);
    out.push_back(uint8_t(tris.size()));
    for (const WalkBoxes::Tri* tri : tris)
        out.insert(out.end(), {uint8_t(tri->mVerts[0]), uint8_t(tri->mVerts[1]), uint8_t(tri->mVerts[2]),
                               uint8_t(tri->mFlags.mFlags & 0x20)});
    out.push_back(0);
    for (const Vector3& p : points)
        PutF32(out, p.x), PutF32(out, p.y), PutF32(out, p.z);
    return out;
}

} // namespace

std::vector<std::vector<uint8_t>> MakeWalkMeshSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    WalkGridSpec spec;
    spec.mQuadsX = 5, spec.mQuadsZ = 4, spec.mCutFraction = 0.2f;
    WalkBoxes grid;
    GenerateWalkGrid(spec, grid);
    seeds.push_back(Encode(grid, {{0.5f, 0, 0.5f}, {4.5f, 0, 3.5f}, {2, 5, 2}, {-1, 0, -1}}));
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        WalkBoxes hostile;
        GenerateHostileWalkMesh(seed, 40, hostile);
        seeds.push_back(Encode(hostile, {{0.2f, 0, 0.2f}, {3, 0, 3}, {1e30f, 0, 0}}));
    }
    // A quad record and a triangle of huge coordinates.
    std::vector<uint8_t> quad = {4};
    for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 1e30f, 0.f, 1e30f})
        PutF32(quad, v);
    quad.insert(quad.end(), {1, 0, 1, 3, 0, 1, 0, 1, 2, 3});
    PutF32(quad, 0.2f), PutF32(quad, 0.0f), PutF32(quad, 0.2f);
    seeds.push_back(quad);
    // A square with a whole triangle, then triangles with a repeated corner (7 0 7, as damaged
    // files hold them) and all corners the same: degenerate, they contain no point.
    std::vector<uint8_t> repeated = {8};
    for (int32_t v = 0; v < 8; ++v)
        PutF32(repeated, float(v & 1)), PutF32(repeated, 0.0f), PutF32(repeated, float((v >> 1) & 1));
    repeated.insert(repeated.end(), {3, 0, 1, 2, 0, 7, 0, 7, 0, 3, 3, 3, 0, 0});
    PutF32(repeated, 0.2f), PutF32(repeated, 0.0f), PutF32(repeated, 0.2f);
    PutF32(repeated, 0.9f), PutF32(repeated, 0.0f), PutF32(repeated, 0.9f);
    seeds.push_back(repeated);
    return seeds;
}
