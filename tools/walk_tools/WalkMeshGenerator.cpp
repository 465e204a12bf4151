/*
 * Builds walk meshes from a seeded pseudo-random sequence: a regular floor grid with cells cut
 * out, and a deliberately irregular mesh for stress tests. Both generators clear the output, then
 * draw from one local state through WalkMeshRandom, so adding, removing or reordering a draw
 * changes everything generated after it. The grid is split and updated before it returns; the
 * irregular mesh is left without derived data.
 */
#include "WalkMeshGenerator.h"

#include "walk/WalkBoxes.h"

#include <vector>

// Steps a linear congruential generator modulo 2^32 and scales its upper 24 bits by 1/2^24. A
// float holds 24 bits exactly, so the result stays below 1. From state 0 the new state is
// 1013904223, and the draw is 3960563 / 16777216, about 0.236.
float WalkMeshRandom(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return float(state >> 8) * (1.0f / 16777216.0f);
}

void GenerateWalkGrid(const WalkGridSpec& spec, WalkBoxes& out) {
    out.Clear();
    out.mName = "grid.wbox";
    uint32_t state = spec.mSeed;
    // A row of n cells needs n + 1 vertices: the default 100 x 50 cells give 101 x 51 = 5151.
    const int32_t nx = spec.mQuadsX + 1, nz = spec.mQuadsZ + 1;
    for (int32_t z = 0; z < nz; ++z) {
        for (int32_t x = 0; x < nx; ++x) {
            WalkBoxes::Vert vert;
            // Maps [0, 1) onto a range around zero. The draw is made even with zero noise, so the
            // noise setting does not change which cells are cut.
            const float noise = (WalkMeshRandom(state) * 2.0f - 1.0f) * spec.mHeightNoise;
            vert.mPos = {float(x) * spec.mCellSize, noise, float(z) * spec.mCellSize};
            out.mVerts.Add(vert);
        }
    }
    for (int32_t z = 0; z < spec.mQuadsZ; ++z) {
        for (int32_t x = 0; x < spec.mQuadsX; ++x) {
            // A fraction of 0 cuts nothing and 1 cuts every cell. The vertices of a cut cell stay
            // in the mesh.
            if (WalkMeshRandom(state) < spec.mCutFraction)
                continue;
            WalkBoxes::Quad quad;
            // Corners go row by row, not around the outline. With nx = 101 the first cell is 0, 1,
            // 101, 102, which splits into 0 1 101 and 102 101 1 along the shared edge 1-101.
            quad.mVerts[0] = z * nx + x;
            quad.mVerts[1] = z * nx + x + 1;
            quad.mVerts[2] = (z + 1) * nx + x;
            quad.mVerts[3] = (z + 1) * nx + x + 1;
            out.mQuads.Add(quad);
        }
    }
    out.SplitQuads();
    out.UpdateTriangleData();
}

// Vertices on a small lattice (so edges are shared often and by many triangles) plus exact
// duplicates and near-duplicates of them; triangles pick vertices at random, some repeated (degenerate)
// and some stored disabled.
void GenerateHostileWalkMesh(uint32_t seed, int32_t numTris, WalkBoxes& out) {
    out.Clear();
    out.mName = "hostile.wbox";
    uint32_t state = seed * 2654435761u + 1u;
    // Gives 2 to 7 vertices a side, so 4 to 49 lattice vertices.
    const int32_t lattice = 2 + int32_t(WalkMeshRandom(state) * 6.0f);
    for (int32_t z = 0; z < lattice; ++z) {
        for (int32_t x = 0; x < lattice; ++x) {
            WalkBoxes::Vert vert;
            vert.mPos = {float(x), WalkMeshRandom(state) < 0.2f ? WalkMeshRandom(state) * 0.5f : 0.0f, float(z)};
            out.mVerts.Add(vert);
        }
    }
    const int32_t base = out.mVerts.GetSize();
    for (int32_t i = 0; i < base / 3 + 1; ++i) {
        WalkBoxes::Vert copy = out.mVerts[int32_t(WalkMeshRandom(state) * float(base)) % base];
        // The shift survives rounding only at small x: 0 becomes 1e-7 and 1 moves to the next
        // float, but from 2 on it is less than half a float step and the copy stays exact.
        if (WalkMeshRandom(state) < 0.5f)
            copy.mPos.x += 1e-7f;
        out.mVerts.Add(copy);
    }
    const int32_t numVerts = out.mVerts.GetSize();
    for (int32_t t = 0; t < numTris; ++t) {
        WalkBoxes::Tri tri;
        for (int32_t& v : tri.mVerts)
            v = int32_t(WalkMeshRandom(state) * float(numVerts)) % numVerts;
        // Repeating an index forces a triangle without area, on top of those the random picks
        // produce.
        if (WalkMeshRandom(state) < 0.05f)
            tri.mVerts[2] = tri.mVerts[1];
        if (WalkMeshRandom(state) < 0.05f)
            tri.mFlags.Set(WalkBoxes::eTriDisabled);
        out.mTris.Add(tri);
    }
}
