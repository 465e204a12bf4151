/*
 * Finds the triangle for a point with a bounding-box tree instead of testing each triangle of the
 * mesh. Build computes a padded box per triangle, splits the usable ones into a binary tree at the
 * median, and puts those it cannot bound in a list that Find tries before the tree. Find descends
 * from node 0, skipping boxes that cannot beat the best distance so far, and falls back to the
 * full scan when a point is huge or a distance is not finite. MoveVertex refits the boxes along
 * the affected branches without changing the tree's shape, so it relies on the tables left by the
 * last Build.
 */
#include "walk/WalkTriangleIndex.h"

#include "walk/WalkBoxes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A node of up to four triangles stays a leaf; five split into two and three.
constexpr int32_t kLeafSize = 4;
constexpr double kEdgeTolerance = 1e-5;
constexpr double kHugeCoordinate = 1e15;

double Distance(const double* a, const double* b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

} // namespace

// False when the triangle's accepted region cannot be bounded reliably.
bool WalkTriangleIndex::TriangleBox(const WalkBoxes& boxes, int32_t tri, Box& box) const {
    double p[3][3];
    double largest = 0.0;
    for (int32_t k = 0; k < 3; ++k) {
        const Vector3& v = boxes.GetVertPos(tri, k);
        p[k][0] = v.x, p[k][1] = v.y, p[k][2] = v.z;
        for (double c : p[k])
            largest = std::max(largest, std::fabs(c));
    }
    if (!(largest < kHugeCoordinate))
        return false;
    const Vector3& n = boxes.GetTriNormal(tri);
    const double nx = n.x, ny = n.y, nz = n.z;
    const double nn = nx * nx + ny * ny + nz * nz;
    if (!(std::fabs(nn - 1.0) < 1e-3))
        return false;
    const double a = Distance(p[1], p[2]), b = Distance(p[2], p[0]), c = Distance(p[0], p[1]);
    const double perimeter = a + b + c, shortest = std::min({a, b, c});
    const double extent = std::max({a, b, c});
    // The pool's normals are shared within 1e-3, so the plane the query projects onto may lean a
    // little from the triangle's own; the lean goes into the margin. A larger one (a moved vertex)
    // leaves the triangle to the list tried on every query.
    double lean = 0.0;
    for (int32_t k = 1; k < 3; ++k) {
        const double along = ((p[k][0] - p[0][0]) * nx + (p[k][1] - p[0][1]) * ny + (p[k][2] - p[0][2]) * nz);
        lean = std::max(lean, std::fabs(along));
    }
    if (!(lean <= 1e-2 * extent + 1e-6))
        return false;
    const double u[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const double w[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    const double cross[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    const double area2 = std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]);
    if (!(shortest > 0.0) || !(area2 > 0.0))
        return false;
    // Twice the area over the perimeter is the radius of the inscribed circle: sides 3, 4, 5 give
    // 12 / 12 = 1.
    const double inradius = area2 / perimeter;
    // Pushing each edge outwards by d scales a triangle about its incentre by 1 + d / inradius.
    // For sides 3, 4, 5, d is 1e-5 / 3 and grow is about 1.0000033. Slivers have a tiny inradius
    // and so grow enormously, and past 1e4 they are refused.
    const double grow = 1.0 + (kEdgeTolerance / shortest) / inradius;
    if (!(grow < 1e4))
        return false;
    // Sideways movement per unit of height when a point is projected along the normal: (0.6, 0.8,
    // 0) gives 0.6 / 0.8 = 0.75, rounded up slightly. Near-vertical triangles get infinity, which
    // turns off the OutOfReach test in Find for them and for each node above them.
    box.mLean = std::fabs(ny) >= 0.1 ? float(std::sqrt(nx * nx + nz * nz) / std::fabs(ny) * 1.001 + 1e-6)
                                     : std::numeric_limits<float>::infinity();
    const double margin = 1e-4 * extent + 1e-5 * (1.0 + largest) + 4.0 * lean * grow;
    for (int32_t axis = 0; axis < 3; ++axis) {
        // The incentre: each corner is weighted by the length of the side opposite it, which is
        // why a is measured between corners 1 and 2.
        const double centre = (a * p[0][axis] + b * p[1][axis] + c * p[2][axis]) / perimeter;
        double lo = centre, hi = centre;
        for (int32_t k = 0; k < 3; ++k) {
            const double grown = centre + (p[k][axis] - centre) * grow;
            lo = std::min(lo, grown), hi = std::max(hi, grown);
        }
        // The relative term outweighs the rounding of the cast to float, which could otherwise
        // pull the face inwards.
        box.mMin[axis] = float(lo - margin - 1e-6 * std::fabs(lo));
        box.mMax[axis] = float(hi + margin + 1e-6 * std::fabs(hi));
    }
    return true;
}

// Reads the degenerate flags and the pooled normals, so both must be up to date before the call.
// Afterwards a triangle is in the tree, in mIrregular, or, if degenerate, in neither; mLeafOf is
// -1 for the last two.
void WalkTriangleIndex::Build(const WalkBoxes& boxes) {
    const int32_t count = boxes.GetNumTris();
    mNodes.clear(), mOrder.clear(), mIrregular.clear();
    mTriBoxes.assign(size_t(count), Box{});
    mLeafOf.assign(size_t(count), -1);
    std::vector<float> centres;
    centres.reserve(size_t(count) * 3);
    for (int32_t t = 0; t < count; ++t) {
        if (boxes.mTris[t].mFlags.Test(WalkBoxes::eTriDegenerate))
            continue;
        if (!TriangleBox(boxes, t, mTriBoxes[size_t(t)])) {
            mIrregular.push_back(t);
            continue;
        }
        mOrder.push_back(t);
    }
    centres.resize(size_t(count) * 3);
    // Centres are stored by triangle number, not by position in mOrder, so they stay valid while
    // BuildNode reorders mOrder.
    for (int32_t t : mOrder) {
        for (int32_t axis = 0; axis < 3; ++axis)
            centres[size_t(t) * 3 + axis] = 0.5f * (mTriBoxes[size_t(t)].mMin[axis] + mTriBoxes[size_t(t)].mMax[axis]);
    }
    if (!mOrder.empty()) {
        mNodes.reserve(mOrder.size() / 2 + 2);
        BuildNode(0, int32_t(mOrder.size()), -1, centres);
    }
    // Vertex -> triangles, for refits.
    mVertStart.assign(size_t(boxes.GetNumVerts()) + 1, 0);
    // Counts go one slot late so that the running sum turns them into start offsets: counts 2, 1,
    // 3 become 0, 2, 3, 6, and vertex 2 owns entries 3 to 5. Vertex indices must be within the
    // mesh's vertex count.
    for (int32_t t = 0; t < count; ++t)
        for (int32_t v : boxes.mTris[t].mVerts)
            ++mVertStart[size_t(v) + 1];
    for (size_t v = 1; v < mVertStart.size(); ++v)
        mVertStart[v] += mVertStart[v - 1];
    mVertTris.assign(size_t(mVertStart.back()), 0);
    // A separate write cursor per vertex, because mVertStart has to keep the starts for
    // MoveVertex.
    std::vector<int32_t> fill(mVertStart.begin(), mVertStart.end() - 1);
    for (int32_t t = 0; t < count; ++t)
        for (int32_t v : boxes.mTris[t].mVerts)
            mVertTris[size_t(fill[size_t(v)]++)] = t;
}

// Builds the node over mOrder[first, first + count) and returns its index. Children are appended
// after their parent, so the root is node 0.
int32_t WalkTriangleIndex::BuildNode(int32_t first, int32_t count, int32_t parent, std::vector<float>& centres) {
    const int32_t index = int32_t(mNodes.size());
    mNodes.push_back(Node{});
    mNodes[size_t(index)].mParent = parent;
    if (count <= kLeafSize) {
        mNodes[size_t(index)].mFirst = first;
        mNodes[size_t(index)].mCount = count;
        for (int32_t i = first; i < first + count; ++i)
            mLeafOf[size_t(mOrder[size_t(i)])] = index;
        RefitLeaf(index);
        return index;
    }
    float lo[3], hi[3];
    for (int32_t axis = 0; axis < 3; ++axis) {
        lo[axis] = std::numeric_limits<float>::max(), hi[axis] = -lo[axis];
        for (int32_t i = first; i < first + count; ++i) {
            const float c = centres[size_t(mOrder[size_t(i)]) * 3 + axis];
            lo[axis] = std::min(lo[axis], c), hi[axis] = std::max(hi[axis], c);
        }
    }
    // Split along the axis on which the centres spread widest.
    int32_t axis = 0;
    for (int32_t a = 1; a < 3; ++a)
        if (hi[a] - lo[a] > hi[axis] - lo[axis])
            axis = a;
    const int32_t half = count / 2;
    // Only the halves matter, not the order inside them. Splitting by count rather than by
    // coordinate keeps both sides non-empty even when all centres coincide, so the recursion ends
    // and the depth stays logarithmic.
    std::nth_element(
        mOrder.begin() + first, mOrder.begin() + first + half, mOrder.begin() + first + count,
        [&](int32_t x, int32_t y) { return centres[size_t(x) * 3 + axis] < centres[size_t(y) * 3 + axis]; });
    const int32_t left = BuildNode(first, half, index, centres);
    const int32_t right = BuildNode(first + half, count - half, index, centres);
    // The reference is taken only now because the recursive calls append to mNodes and may
    // reallocate it: 20 triangles make 15 nodes, while Build reserves 12.
    Node& node = mNodes[size_t(index)];
    node.mLeft = left, node.mRight = right;
    for (int32_t a = 0; a < 3; ++a) {
        node.mBox.mMin[a] = std::min(mNodes[size_t(left)].mBox.mMin[a], mNodes[size_t(right)].mBox.mMin[a]);
        node.mBox.mMax[a] = std::max(mNodes[size_t(left)].mBox.mMax[a], mNodes[size_t(right)].mBox.mMax[a]);
    }
    node.mBox.mLean = std::max(mNodes[size_t(left)].mBox.mLean, mNodes[size_t(right)].mBox.mLean);
    return index;
}

// A leaf's box over its triangles still in the tree (empty when none).
void WalkTriangleIndex::RefitLeaf(int32_t index) {
    Node& node = mNodes[size_t(index)];
    // An inverted box is neutral under min and max, so an emptied leaf adds nothing to its
    // parent's box.
    for (int32_t a = 0; a < 3; ++a)
        node.mBox.mMin[a] = std::numeric_limits<float>::max(), node.mBox.mMax[a] = -std::numeric_limits<float>::max();
    node.mBox.mLean = 0.0f;
    for (int32_t i = node.mFirst; i < node.mFirst + node.mCount; ++i) {
        const int32_t t = mOrder[size_t(i)];
        // MoveVertex resets mLeafOf for a triangle it evicts but leaves it in mOrder; this check
        // keeps it out of the box.
        if (mLeafOf[size_t(t)] != index)
            continue;
        for (int32_t a = 0; a < 3; ++a) {
            node.mBox.mMin[a] = std::min(node.mBox.mMin[a], mTriBoxes[size_t(t)].mMin[a]);
            node.mBox.mMax[a] = std::max(node.mBox.mMax[a], mTriBoxes[size_t(t)].mMax[a]);
        }
        node.mBox.mLean = std::max(node.mBox.mLean, mTriBoxes[size_t(t)].mLean);
    }
}

// Call after the new position is stored in boxes, since the triangle boxes are recomputed from
// there. Only boxes change, so queries stay correct but the tree may prune less well until the
// next Build.
void WalkTriangleIndex::MoveVertex(const WalkBoxes& boxes, int32_t vert) {
    // The last entry of mVertStart is the total, not a vertex. An index that was never built has
    // an empty table and also returns here.
    if (vert < 0 || size_t(vert) + 1 >= mVertStart.size())
        return;
    for (int32_t i = mVertStart[size_t(vert)]; i < mVertStart[size_t(vert) + 1]; ++i) {
        const int32_t t = mVertTris[size_t(i)];
        const int32_t leaf = mLeafOf[size_t(t)];
        if (leaf < 0)
            continue; // degenerate or already tried on every query
        if (!TriangleBox(boxes, t, mTriBoxes[size_t(t)])) {
            // The triangle moves to the list for good: later calls skip it, and only Build can
            // bring it back into the tree.
            mLeafOf[size_t(t)] = -1;
            mIrregular.push_back(t);
        }
        RefitLeaf(leaf);
        // Parents are refitted bottom-up, since each box is the union of its children's boxes.
        for (int32_t n = mNodes[size_t(leaf)].mParent; n >= 0; n = mNodes[size_t(n)].mParent) {
            Node& node = mNodes[size_t(n)];
            const Box& l = mNodes[size_t(node.mLeft)].mBox;
            const Box& r = mNodes[size_t(node.mRight)].mBox;
            for (int32_t a = 0; a < 3; ++a)
                node.mBox.mMin[a] = std::min(l.mMin[a], r.mMin[a]), node.mBox.mMax[a] = std::max(l.mMax[a], r.mMax[a]);
            node.mBox.mLean = std::max(l.mLean, r.mLean);
        }
    }
}

// Keeps the nearest triangle, and the lowest index among equal distances, so the result does not
// depend on the order in which the tree is visited.
void WalkTriangleIndex::Try(const WalkBoxes& boxes, const Vector3& point, int32_t tri, int32_t& best,
                            float& bestDistance, bool& unsure) const {
    Vector3 projected;
    if (!boxes.ClosestPointOnTri(tri, point, &projected, true, 0.0f))
        return;
    const float distance = Length(projected - point);
    if (!std::isfinite(distance)) {
        unsure = true;
        return;
    }
    if (best < 0 || distance < bestDistance || (distance == bestDistance && tri < best))
        best = tri, bestDistance = distance;
}

int32_t WalkTriangleIndex::Find(const WalkBoxes& boxes, const Vector3& point) const {
    const double largest = std::max({std::fabs(point.x), std::fabs(point.y), std::fabs(point.z)});
    if (!(largest < kHugeCoordinate))
        return boxes.FindTriangleByScan(point);
    int32_t best = -1;
    float bestDistance = 0.0f;
    bool unsure = false;
    // These have no usable box, so each is tried; the best of them already gives the tree search a
    // distance to prune with.
    for (int32_t t : mIrregular)
        Try(boxes, point, t, best, bestDistance, unsure);
    if (unsure)
        return boxes.FindTriangleByScan(point);
    // Rounding allowance that grows with the coordinates: about 0.01 for a point near 1000.
    const double slack = 1e-5 * (1.0 + largest);
    const double p[3] = {point.x, point.y, point.z};
    auto boxDistance = [&](const Box& box) {
        double squared = 0.0;
        for (int32_t a = 0; a < 3; ++a) {
            const double d = p[a] < box.mMin[a] ? box.mMin[a] - p[a] : (p[a] > box.mMax[a] ? p[a] - box.mMax[a] : 0.0);
            squared += d * d;
        }
        return std::sqrt(squared) - slack;
    };
    // A projected point lies in the box, so across x and z it is no farther from the query than the
    // lean times the height it moved (at most the query's height beyond the box's far side).
    auto OutOfReach = [&](const Box& box) {
        if (!(box.mLean < 1e6f))
            return false;
        // The projected point may lie at any height in the box, so the farther of the bottom and
        // top faces bounds the movement. With a lean of 0.75 and a rise of 2, the reach is about
        // 1.5.
        const double rise = std::max(std::fabs(p[1] - box.mMin[1]), std::fabs(p[1] - box.mMax[1]));
        const double reach = double(box.mLean) * rise * 1.001 + slack;
        // Steps by two to test x and z only.
        for (int32_t a = 0; a < 3; a += 2) {
            if (p[a] < box.mMin[a] - reach || p[a] > box.mMax[a] + reach)
                return true;
        }
        return false;
    };
    // Each level leaves at most one sibling waiting, and median splits keep the depth near 30 even
    // for the largest int32_t count, so 96 entries are enough.
    int32_t stack[96];
    int32_t depth = 0;
    if (!mNodes.empty())
        stack[depth++] = 0;
    while (depth > 0) {
        const Node& node = mNodes[size_t(stack[--depth])];
        // The comparison is strict so that a box at exactly the best distance is still opened: it
        // may hold an equally near triangle with a lower index.
        if ((best >= 0 && boxDistance(node.mBox) > double(bestDistance)) || OutOfReach(node.mBox))
            continue;
        if (node.mLeft < 0) {
            for (int32_t i = node.mFirst; i < node.mFirst + node.mCount; ++i) {
                const int32_t t = mOrder[size_t(i)];
                // Evicted triangles were already tried through mIrregular.
                if (mLeafOf[size_t(t)] >= 0)
                    Try(boxes, point, t, best, bestDistance, unsure);
            }
            continue;
        }
        const double dl = boxDistance(mNodes[size_t(node.mLeft)].mBox);
        const double dr = boxDistance(mNodes[size_t(node.mRight)].mBox);
        // The nearer child is searched first.
        stack[depth++] = dl <= dr ? node.mRight : node.mLeft;
        stack[depth++] = dl <= dr ? node.mLeft : node.mRight;
    }
    // One non-finite distance makes the comparisons unreliable, so the whole answer is then taken
    // from the scan.
    return unsure ? boxes.FindTriangleByScan(point) : best;
}
