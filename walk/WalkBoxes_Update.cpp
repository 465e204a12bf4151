// The derived-data update. Results equal those of comparing every pair of triangles and scanning the
// pool for each normal, in near-linear time:
// - normals are deduplicated by a spatial hash answering the lowest matching pool index;
// - edges are connected through their vertex-index pairs sorted once: an edge takes the last
//   (triangle, edge) of its pair that belongs to another triangle (a later match overwrites);
// - the boundary edges at each vertex are found in one pass in scan order: E1 is the first, E2 the
//   first of the last later triangle that has one, else T1's second.
#include "walk/WalkBoxes.h"

#include "core/ConsoleGuards.h"
#include "core/ConsoleCategory.h"
#include "walk/WalkMath.h"
#include "walk/WalkTriangleIndex.h"
#include "walk/WalkVertexHash.h"

#include <algorithm>
#include <vector>

namespace {

constexpr float kBoundaryInset = 0.01f;

// The normal pool under construction: first match by the hash, else appended.
class NormalPool {
public:
    explicit NormalPool(DCArray<Vector3>& normals) : mNormals(normals), mHash(kWalkNormalMatch) {}
    int32_t Add(const Vector3& unit) {
        const int32_t found = mHash.FindFirst(unit);
        if (found >= 0)
            return found;
        mNormals.Add(unit);
        mHash.Insert(unit, mNormals.GetSize() - 1);
        return mNormals.GetSize() - 1;
    }

private:
    DCArray<Vector3>& mNormals;
    WalkVertexHash mHash;
};

struct EdgeEntry {
    int64_t mKey; // the unordered vertex-index pair
    int32_t mTri;
    int32_t mEdge;
};

void ConnectEdges(DCArray<WalkBoxes::Tri>& tris) {
    std::vector<EdgeEntry> entries;
    entries.reserve(size_t(tris.GetSize()) * 3);
    for (int32_t t = 0; t < tris.GetSize(); ++t) {
        WalkBoxes::Tri& tri = tris[t];
        for (int32_t j = 0; j < 3; ++j) {
            tri.mEdgeInfo[j].mEdgeFlags.Clear(WalkBoxes::eEdgeConnected);
            tri.mEdgeInfo[j].mEdgeDest = -1;
            const uint32_t a = uint32_t(tri.mVerts[j]), b = uint32_t(tri.mVerts[(j + 1) % 3]);
            const int64_t key = int64_t((uint64_t(std::min(a, b)) << 32) | std::max(a, b));
            entries.push_back({key, t, j});
        }
    }
    std::sort(entries.begin(), entries.end(), [](const EdgeEntry& x, const EdgeEntry& y) {
        return x.mKey != y.mKey ? x.mKey < y.mKey : (x.mTri != y.mTri ? x.mTri < y.mTri : x.mEdge < y.mEdge);
    });
    for (size_t first = 0; first < entries.size();) {
        size_t end = first;
        while (end < entries.size() && entries[end].mKey == entries[first].mKey)
            ++end;
        const int32_t lastTri = entries[end - 1].mTri;
        size_t lastOther = end; // the last entry of a triangle other than the last one
        for (size_t i = end; i-- > first;) {
            if (entries[i].mTri != lastTri) {
                lastOther = i;
                break;
            }
        }
        for (size_t i = first; i < end; ++i) {
            const size_t match = entries[i].mTri != lastTri ? end - 1 : lastOther;
            if (match == end)
                continue;
            WalkBoxes::Edge& edge = tris[entries[i].mTri].mEdgeInfo[entries[i].mEdge];
            edge.mEdgeFlags.Set(WalkBoxes::eEdgeConnected);
            edge.mEdgeDest = entries[match].mTri;
            edge.mEdgeDestEdge = entries[match].mEdge;
        }
        first = end;
    }
}

// Boundary edges at one vertex, in scan order.
struct VertexBoundary {
    int32_t mT1 = -1, mE1 = -1;
    int32_t mT1Second = -1;                  // T1's second qualifying edge
    int32_t mLaterTri = -1, mLaterEdge = -1; // first qualifying edge of the last later triangle
};

std::vector<VertexBoundary> FindBoundaries(const DCArray<WalkBoxes::Tri>& tris, int32_t numVerts) {
    std::vector<VertexBoundary> boundaries(static_cast<size_t>(numVerts));
    for (int32_t t = 0; t < tris.GetSize(); ++t) {
        for (int32_t e = 0; e < 3; ++e) {
            const WalkBoxes::Edge& edge = tris[t].mEdgeInfo[e];
            if (edge.mEdgeFlags.Test(WalkBoxes::eEdgeConnected))
                continue;
            for (int32_t end = 0; end < 2; ++end) {
                const int32_t v = end == 0 ? edge.mV1 : edge.mV2;
                if (end == 1 && v == edge.mV1)
                    break;
                VertexBoundary& b = boundaries[size_t(v)];
                if (b.mT1 < 0) {
                    b.mT1 = t, b.mE1 = e;
                } else if (t == b.mT1) {
                    if (b.mT1Second < 0)
                        b.mT1Second = e;
                } else if (b.mLaterTri != t) {
                    b.mLaterTri = t, b.mLaterEdge = e;
                }
            }
        }
    }
    return boundaries;
}

// The inset ends of boundary edge e of triangle t: A at vertex v, B at the edge's other end
// (the update's bisector values).
void InsetEnds(const WalkBoxes& boxes, int32_t t, int32_t e, int32_t v, Vector3& a, Vector3& b) {
    const WalkBoxes::Tri& tri = boxes.mTris[t];
    const int32_t vSlot = tri.mEdgeInfo[e].mV1 == v ? e : (e + 1) % 3;
    const int32_t otherSlot = vSlot == e ? (e + 1) % 3 : e;
    auto inset = [&](int32_t slot) {
        return WalkInsetCorner(boxes.mVerts[tri.mVerts[slot]].mPos, boxes.mNormals[tri.mVertOffsets[slot]],
                               tri.mVertScales[slot], kBoundaryInset);
    };
    a = inset(vSlot);
    b = inset(otherSlot);
}

// Corners on connected edges at a vertex with two boundary edges take the meeting point of the two
// inset boundary lines. Reads the bisector values and writes a copy, put back at the end.
void UpdateBoundaryCorners(WalkBoxes& boxes, NormalPool& pool) {
    const int32_t count = boxes.mTris.GetSize();
    const std::vector<VertexBoundary> boundaries = FindBoundaries(boxes.mTris, boxes.mVerts.GetSize());
    std::vector<int32_t> offsets(size_t(count) * 3);
    std::vector<float> scales(size_t(count) * 3);
    for (int32_t t = 0; t < count; ++t) {
        for (int32_t l = 0; l < 3; ++l) {
            offsets[size_t(t) * 3 + l] = boxes.mTris[t].mVertOffsets[l];
            scales[size_t(t) * 3 + l] = boxes.mTris[t].mVertScales[l];
        }
    }
    for (int32_t t = 0; t < count; ++t) {
        const WalkBoxes::Tri& tri = boxes.mTris[t];
        for (int32_t i = 0; i < 3; ++i) {
            if (!tri.mEdgeInfo[i].mEdgeFlags.Test(WalkBoxes::eEdgeConnected))
                continue;
            for (int32_t end = 0; end < 2; ++end) {
                const int32_t s = (i + end) % 3;
                const VertexBoundary& b = boundaries[size_t(tri.mVerts[s])];
                const int32_t t2 = b.mLaterTri >= 0 ? b.mLaterTri : (b.mT1Second >= 0 ? b.mT1 : -1);
                const int32_t e2 = b.mLaterTri >= 0 ? b.mLaterEdge : b.mT1Second;
                if (b.mT1 < 0 || t2 < 0)
                    continue;
                WalkBoundaryCorner corner;
                corner.mVertex = boxes.GetVertPos(t, s);
                corner.mEdgeFar = boxes.GetVertPos(t, end == 0 ? (i + 1) % 3 : i);
                corner.mOtherFar = boxes.GetVertPos(t, (i + 2) % 3);
                InsetEnds(boxes, b.mT1, b.mE1, tri.mVerts[s], corner.mA1, corner.mB1);
                InsetEnds(boxes, t2, e2, tri.mVerts[s], corner.mA2, corner.mB2);
                corner.mbIsT1 = t == b.mT1;
                corner.mbIsT2 = t == t2;
                corner.mbEndSlot = end == 1;
                const Vector3 d = WalkBoundaryInset(corner);
                const float squared = LengthSquared(d);
                const float length = squared - 1e-20f >= 0.0f ? std::sqrt(squared) : 1.0f;
                offsets[size_t(t) * 3 + s] = pool.Add(d / length);
                scales[size_t(t) * 3 + s] = length / kBoundaryInset;
            }
        }
    }
    for (int32_t t = 0; t < count; ++t) {
        for (int32_t l = 0; l < 3; ++l) {
            boxes.mTris[t].mVertOffsets[l] = offsets[size_t(t) * 3 + l];
            boxes.mTris[t].mVertScales[l] = scales[size_t(t) * 3 + l];
        }
        boxes.mTris[t].mMaxRadius = 100000.0f;
    }
}

} // namespace

void WalkBoxes::UpdateTriangleData() {
    mNormals.ClearElements();
    NormalPool pool(mNormals);
    int32_t degenerate = 0, firstDegenerate = -1;
    for (int32_t t = 0; t < mTris.GetSize(); ++t) {
        Tri& tri = mTris[t];
        const Vector3 p[3] = {GetVertPos(t, 0), GetVertPos(t, 1), GetVertPos(t, 2)};
        const Vector3 e1 = WalkNormalize(p[1] - p[0]), e2 = WalkNormalize(p[2] - p[0]);
        const Vector3 normal = WalkNormalize(Cross(e1, e2));
        tri.mNormal = pool.Add(normal);
        // A repeated corner or a zero normal leaves no inside: such a triangle would "contain" every
        // point projected onto its plane.
        const bool repeated =
            tri.mVerts[0] == tri.mVerts[1] || tri.mVerts[1] == tri.mVerts[2] || tri.mVerts[0] == tri.mVerts[2];
        if (repeated || !(LengthSquared(normal) > 0.5f) || Dot(e1, e2) >= 0.99999f) {
            tri.mFlags.Set(eTriDegenerate);
            if (degenerate++ == 0)
                firstDegenerate = t;
        } else {
            tri.mFlags.Clear(eTriDegenerate);
        }
        for (int32_t k = 0; k < 3; ++k)
            tri.mEdgeInfo[k].mEdgeDir = pool.Add(WalkNormalize(p[(k + 1) % 3] - p[k]));
    }
    if (degenerate > 0)
        ConsoleReport(kConsoleLevelError, nullptr, "walk boxes \"%s\": %d degenerate triangles (first %d)",
                      mName.c_str(), degenerate, firstDegenerate);
    ConnectEdges(mTris);
    for (int32_t t = 0; t < mTris.GetSize(); ++t) {
        Tri& tri = mTris[t];
        const Vector3 p[3] = {GetVertPos(t, 0), GetVertPos(t, 1), GetVertPos(t, 2)};
        for (int32_t l = 0; l < 3; ++l) {
            tri.mEdgeInfo[l].mV1 = tri.mVerts[l];
            tri.mEdgeInfo[l].mV2 = tri.mVerts[(l + 1) % 3];
            const Vector3 a = WalkNormalize(p[(l + 1) % 3] - p[l]), b = WalkNormalize(p[(l + 2) % 3] - p[l]);
            tri.mVertOffsets[l] = pool.Add(WalkNormalize(a + b));
            tri.mVertScales[l] = WalkCornerScale(a, b);
        }
    }
    UpdateBoundaryCorners(*this, pool);
    RebuildIndex();
}
