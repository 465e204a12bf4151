#pragma once
// What the walk benchmarks share: the generated 10,000-triangle floor (tools/walk_tools: 5,000 quads
// before about 10 % are cut out, slight height noise) and seeded points over it.
#include "WalkMeshGenerator.h"

#include "walk/WalkBoxes.h"

#include <cstdint>
#include <vector>

inline WalkBoxes& WalkBenchFloor() {
    static WalkBoxes* sFloor = [] {
        auto* boxes = new WalkBoxes();
        WalkGridSpec spec; // 100 x 50 quads
        GenerateWalkGrid(spec, *boxes);
        return boxes;
    }();
    return *sFloor;
}

// Points over the floor's extent; `overFloor` of them (a share in [0, 1]) taken again until one lies
// on a triangle.
inline std::vector<Vector3> WalkBenchPoints(int32_t count, float overFloor, uint32_t seed) {
    const WalkBoxes& floor = WalkBenchFloor();
    std::vector<Vector3> points;
    uint32_t state = seed;
    for (int32_t i = 0; i < count; ++i) {
        const bool wantFloor = WalkMeshRandom(state) < overFloor;
        Vector3 p;
        for (int32_t tries = 0; tries < 100; ++tries) {
            p = {WalkMeshRandom(state) * 104.0f - 2.0f, WalkMeshRandom(state) * 2.0f - 0.5f,
                 WalkMeshRandom(state) * 54.0f - 2.0f};
            if ((floor.FindTriangle(p) >= 0) == wantFloor)
                break;
        }
        points.push_back(p);
    }
    return points;
}
