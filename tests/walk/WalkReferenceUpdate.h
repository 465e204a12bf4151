/*
 * Rebuilds what a WalkBoxes derives from its vertices and triangles, in passes that lean on one
 * another. Face normals, edge directions and degenerate flags come first, then the links between
 * triangles, then a direction and scale for each corner. The last pass replaces these at the ends
 * of connected edges, working from the boundary edges that the link pass left unconnected.
 * Directions are kept as the indices AddNormal returns, so the order of those calls is part of the
 * result.
 */
#pragma once
// The derived-data update as first written: every pair of triangles compared, the normal pool and the
// boundary edges found by scans, the corner copy held in ordered maps. The fast update must equal it
// bit for bit (tests), and the load benchmark times it as its anchor.
#include "walk/WalkBoxes.h"
#include "walk/WalkMath.h"

#include <cmath>
#include <map>

// The reference update: every pair of triangles, linear pool scans, maps for the corner copy.
inline void ReferenceUpdate(WalkBoxes& w) {
    // The slot wraps, so callers can pass k + 1 or i + 2: slot 4 reads vertex slot 1.
    auto pos = [&](int32_t t, int32_t slot) { return w.mVerts[w.mTris[t].mVerts[slot % 3]].mPos; };
    w.mNormals.ClearElements();
    const int32_t count = w.mTris.GetSize();
    for (int32_t t = 0; t < count; ++t) {
        WalkBoxes::Tri& tri = w.mTris[t];
        const Vector3 e1 = WalkNormalize(pos(t, 1) - pos(t, 0)), e2 = WalkNormalize(pos(t, 2) - pos(t, 0));
        const Vector3 normal = WalkNormalize(Cross(e1, e2));
        tri.mNormal = w.AddNormal(normal);
        const bool repeated =
            tri.mVerts[0] == tri.mVerts[1] || tri.mVerts[1] == tri.mVerts[2] || tri.mVerts[0] == tri.mVerts[2];
        // The negated comparison also flags a normal holding NaN, because comparing NaN gives
        // false. The dot test catches two sides that leave corner 0 within about a quarter of a
        // degree of each other.
        tri.mFlags.Set(WalkBoxes::eTriDegenerate,
                       repeated || !(LengthSquared(normal) > 0.5f) || Dot(e1, e2) >= 0.99999f);
        for (int32_t k = 0; k < 3; ++k)
            tri.mEdgeInfo[k].mEdgeDir = w.AddNormal(WalkNormalize(pos(t, k + 1) - pos(t, k)));
    }
    for (int32_t t = 0; t < count; ++t) {
        WalkBoxes::Tri& tri = w.mTris[t];
        for (int32_t j = 0; j < 3; ++j) {
            // Old links are dropped first, as the scan below only sets them. mEdgeDestEdge is not
            // reset, so it has a meaning only while the edge is connected.
            tri.mEdgeInfo[j].mEdgeFlags.Clear(WalkBoxes::eEdgeConnected);
            tri.mEdgeInfo[j].mEdgeDest = -1;
        }
        for (int32_t u = 0; u < count; ++u) {
            if (u == t)
                continue;
            for (int32_t j = 0; j < 3; ++j) {
                const int32_t a = tri.mVerts[j], b = tri.mVerts[(j + 1) % 3];
                for (int32_t k = 0; k < 3; ++k) {
                    const int32_t c = w.mTris[u].mVerts[k], d = w.mTris[u].mVerts[(k + 1) % 3];
                    // Either direction counts as the same edge. The scan does not stop at a match,
                    // so the last one wins: if triangles 0, 1 and 2 share an edge, 0 and 1 link to
                    // 2, and 2 links to 1.
                    if ((a == c && b == d) || (a == d && b == c)) {
                        tri.mEdgeInfo[j].mEdgeFlags.Set(WalkBoxes::eEdgeConnected);
                        tri.mEdgeInfo[j].mEdgeDest = u;
                        tri.mEdgeInfo[j].mEdgeDestEdge = k;
                    }
                }
            }
        }
    }
    for (int32_t t = 0; t < count; ++t) {
        WalkBoxes::Tri& tri = w.mTris[t];
        for (int32_t l = 0; l < 3; ++l) {
            tri.mEdgeInfo[l].mV1 = tri.mVerts[l];
            tri.mEdgeInfo[l].mV2 = tri.mVerts[(l + 1) % 3];
            const Vector3 a = WalkNormalize(pos(t, l + 1) - pos(t, l)), b = WalkNormalize(pos(t, l + 2) - pos(t, l));
            // The sum of the two unit sides leaving the corner points along its bisector.
            tri.mVertOffsets[l] = w.AddNormal(WalkNormalize(a + b));
            tri.mVertScales[l] = WalkCornerScale(a, b);
        }
    }
    // Replacement corners gather here while inset still reads the plain ones from the triangles.
    // Written straight back, they would make each result depend on which corners were handled
    // before it.
    std::map<int, std::map<int, int>> offsets;
    std::map<int, std::map<int, float>> scales;
    for (int32_t t = 0; t < count; ++t)
        for (int32_t l = 0; l < 3; ++l)
            offsets[t][l] = w.mTris[t].mVertOffsets[l], scales[t][l] = w.mTris[t].mVertScales[l];
    auto inset = [&](int32_t t, int32_t e, int32_t v, Vector3& a, Vector3& b) {
        const WalkBoxes::Tri& tri = w.mTris[t];
        // v is at either end of edge e, so this finds its slot; a then becomes the inset corner at
        // v and b the one at the far end.
        const int32_t vSlot = tri.mEdgeInfo[e].mV1 == v ? e : (e + 1) % 3;
        const int32_t other = vSlot == e ? (e + 1) % 3 : e;
        a = WalkInsetCorner(pos(t, vSlot), w.mNormals[tri.mVertOffsets[vSlot]], tri.mVertScales[vSlot], 0.01f);
        b = WalkInsetCorner(pos(t, other), w.mNormals[tri.mVertOffsets[other]], tri.mVertScales[other], 0.01f);
    };
    for (int32_t t = 0; t < count; ++t) {
        for (int32_t i = 0; i < 3; ++i) {
            if (!w.mTris[t].mEdgeInfo[i].mEdgeFlags.Test(WalkBoxes::eEdgeConnected))
                continue;
            for (int32_t end = 0; end < 2; ++end) {
                const int32_t s = (i + end) % 3;
                const int32_t v = w.mTris[t].mVerts[s];
                int32_t t1 = -1, e1 = -1, t2 = -1, e2 = -1;
                for (int32_t u = 0; u < count; ++u) {
                    bool firstOfU = true;
                    for (int32_t k = 0; k < 3; ++k) {
                        const WalkBoxes::Edge& edge = w.mTris[u].mEdgeInfo[k];
                        if (edge.mEdgeFlags.Test(WalkBoxes::eEdgeConnected) || (edge.mV1 != v && edge.mV2 != v))
                            continue;
                        // t1 takes the first boundary edge met at v. A second one in the same
                        // triangle fills t2, but the first such edge of each later triangle
                        // overwrites it: with boundary edges at v in triangles 2, 5 and 9, the
                        // pair is 2 and 9.
                        if (t1 < 0) {
                            t1 = u, e1 = k;
                        } else if (u == t1) {
                            if (t2 < 0)
                                t2 = u, e2 = k;
                        } else if (firstOfU) {
                            t2 = u, e2 = k;
                        }
                        if (u != t1)
                            firstOfU = false;
                    }
                }
                // Without two boundary edges at v, the corner keeps its plain bisector.
                if (t1 < 0 || t2 < 0)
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
                // A corner between two connected edges comes here twice and keeps the later
                // result, which for slot 0 is that of edge 2. Both directions still pass through
                // AddNormal.
                offsets[t][s] = w.AddNormal(d / length);
                // The scale counts in steps of the 0.01 inset: a shift 0.02 long gives 2.
                scales[t][s] = length / 0.01f;
            }
        }
    }
    for (int32_t t = 0; t < count; ++t) {
        for (int32_t l = 0; l < 3; ++l)
            w.mTris[t].mVertOffsets[l] = offsets[t][l], w.mTris[t].mVertScales[l] = scales[t][l];
        w.mTris[t].mMaxRadius = 100000.0f;
    }
}
