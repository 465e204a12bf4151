#pragma once
// Generated walk meshes for benchmarks, tests and fuzz seeds; every output is a function of its
// arguments (a fixed pseudo-random sequence per seed).
#include <cstdint>

class WalkBoxes;

struct WalkGridSpec {
    int32_t mQuadsX = 100; // grid cells along x
    int32_t mQuadsZ = 50;  // grid cells along z
    float mCellSize = 1.0f;
    float mCutFraction = 0.1f;  // share of cells left out
    float mHeightNoise = 0.02f; // vertex heights drawn from [-noise, noise]
    uint32_t mSeed = 1;
};

// A grid of quads at about y = 0 with cells cut out, split into triangles and updated
// (mQuadsX x mQuadsZ x 2 triangles before the cut; the defaults give 10,000).
void GenerateWalkGrid(const WalkGridSpec& spec, WalkBoxes& out);

// A mesh built to stress the update: shared, duplicated and coincident vertices, edges shared by
// three or more triangles, degenerate and disabled triangles. Triangles are stored by index and
// the derived data is not computed.
void GenerateHostileWalkMesh(uint32_t seed, int32_t numTris, WalkBoxes& out);

// A deterministic draw in [0, 1) for the generators' callers (points for queries and searches).
float WalkMeshRandom(uint32_t& state);
