#pragma once
// A bounding-volume tree over the walk boxes' triangles that answers FindTriangle exactly as the scan
// in index order does: the least distance to the point's projection, the lowest index on ties.
//
// A triangle's box holds every projected point its inside test can accept: the triangle grown about
// its incentre by the edge tolerance over its shortest edge, plus a rounding margin. Since the
// accepted projection P' lies in the box, the box's distance from P bounds |P - P'| from below and
// subtrees farther than the best answer are skipped. Each box also keeps how much its triangles'
// normals lean from the vertical, which bounds how far across x and z a projection can move: that
// skips subtrees for points over no triangle at all. Triangles the bound cannot hold for (normals not
// of unit length or not across the triangle, slivers, huge coordinates) are tried on every query; a
// query whose answers are not all finite falls back to the scan. Degenerate triangles, which never
// contain a point, are left out. SetVertexPos refits the boxes of the vertex's triangles.
#include "core/Vector3.h"

#include <cstdint>
#include <vector>

class WalkBoxes;

class WalkTriangleIndex {
public:
    void Build(const WalkBoxes& boxes);
    int32_t Find(const WalkBoxes& boxes, const Vector3& point) const;
    void MoveVertex(const WalkBoxes& boxes, int32_t vert);

private:
    struct Box {
        float mMin[3];
        float mMax[3];
        // The most any triangle inside leans: |n.xz| / |n.y| of its normal (infinite for walls).
        // A projected point stays within lean x (its height change) of the query across x and z.
        float mLean;
    };
    struct Node {
        Box mBox;
        int32_t mLeft = -1; // -1 for a leaf
        int32_t mRight = -1;
        int32_t mParent = -1;
        int32_t mFirst = 0; // leaf: first entry of mOrder
        int32_t mCount = 0;
    };

    bool TriangleBox(const WalkBoxes& boxes, int32_t tri, Box& box) const;
    int32_t BuildNode(int32_t first, int32_t count, int32_t parent, std::vector<float>& centres);
    void RefitLeaf(int32_t node);
    void Try(const WalkBoxes& boxes, const Vector3& point, int32_t tri, int32_t& best, float& bestDistance,
             bool& unsure) const;

    std::vector<Node> mNodes;
    std::vector<int32_t> mOrder;     // triangle indices, leaves' ranges
    std::vector<Box> mTriBoxes;      // per triangle
    std::vector<int32_t> mLeafOf;    // per triangle: its leaf, -1 when not in the tree
    std::vector<int32_t> mIrregular; // tried on every query
    std::vector<int32_t> mVertStart; // vertex -> range of mVertTris
    std::vector<int32_t> mVertTris;
};
