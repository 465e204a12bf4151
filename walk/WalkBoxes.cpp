// Building walk boxes: vertices, pool normals, triangles and the quads a read turns into triangles.
#include "walk/WalkBoxes.h"

#include "walk/WalkTriangleIndex.h"
#include "walk/WalkVertexHash.h"

#include <vector>

WalkBoxes::WalkBoxes() = default;

WalkBoxes::WalkBoxes(const WalkBoxes& other)
    : mName(other.mName), mTris(other.mTris), mVerts(other.mVerts), mNormals(other.mNormals), mQuads(other.mQuads) {
    if (other.mpIndex)
        mpIndex = new WalkTriangleIndex(*other.mpIndex);
}

WalkBoxes& WalkBoxes::operator=(const WalkBoxes& other) {
    if (this == &other)
        return *this;
    mName = other.mName;
    mTris = other.mTris;
    mVerts = other.mVerts;
    mNormals = other.mNormals;
    mQuads = other.mQuads;
    WalkTriangleIndex* index = other.mpIndex ? new WalkTriangleIndex(*other.mpIndex) : nullptr;
    delete mpIndex;
    mpIndex = index;
    return *this;
}

WalkBoxes::~WalkBoxes() { delete mpIndex; }

void WalkBoxes::Clear() {
    mTris.ClearElements();
    mVerts.ClearElements();
    mNormals.ClearElements();
    mQuads.ClearElements();
    delete mpIndex;
    mpIndex = nullptr;
}

int32_t WalkBoxes::AddVert(const Vector3& position, bool separate) {
    if (!separate) {
        for (int32_t i = 0; i < mVerts.GetSize(); ++i) {
            if (LengthSquared(mVerts[i].mPos - position) < kWalkVertexMatch)
                return i;
        }
    }
    Vert vert;
    vert.mPos = position;
    mVerts.Add(vert);
    return mVerts.GetSize() - 1;
}

int32_t WalkBoxes::AddNormal(const Vector3& unit) {
    for (int32_t i = 0; i < mNormals.GetSize(); ++i) {
        if (LengthSquared(mNormals[i] - unit) < kWalkNormalMatch)
            return i;
    }
    mNormals.Add(unit);
    return mNormals.GetSize() - 1;
}

namespace {

WalkBoxes::Tri NewTri(int32_t v0, int32_t v1, int32_t v2) {
    WalkBoxes::Tri tri;
    tri.mVerts[0] = v0;
    tri.mVerts[1] = v1;
    tri.mVerts[2] = v2;
    return tri;
}

} // namespace

int32_t WalkBoxes::AddTri(const Vector3& p0, const Vector3& p1, const Vector3& p2, bool separate) {
    const int32_t v0 = AddVert(p0, separate);
    const int32_t v1 = AddVert(p1, separate);
    const int32_t v2 = AddVert(p2, separate);
    mTris.Add(NewTri(v0, v1, v2));
    UpdateTriangleData();
    return mTris.GetSize() - 1;
}

// Each quad adds (q0, q1, q2) and (q3, q2, q1) through the position match of AddVert; the hash answers
// the same first matching vertex as the scan would.
void WalkBoxes::SplitQuads() {
    if (mQuads.IsEmpty())
        return;
    WalkVertexHash hash(kWalkVertexMatch);
    for (int32_t i = 0; i < mVerts.GetSize(); ++i)
        hash.Insert(mVerts[i].mPos, i);
    // A finite vertex finds at least itself, so nothing is appended for it and the stored set its
    // answer came from never changes: each vertex is looked up once.
    std::vector<int32_t> matched(size_t(mVerts.GetSize()), -1);
    auto vertexOf = [&](int32_t index) {
        const bool known = size_t(index) < matched.size();
        if (known && matched[size_t(index)] >= 0)
            return matched[size_t(index)];
        const Vector3 position = mVerts[index].mPos;
        int32_t found = hash.FindFirst(position);
        if (found >= 0) {
            if (known)
                matched[size_t(index)] = found;
            return found;
        }
        Vert vert;
        vert.mPos = position;
        mVerts.Add(vert);
        hash.Insert(position, mVerts.GetSize() - 1);
        return mVerts.GetSize() - 1;
    };
    mTris.Grow(2 * mQuads.GetSize());
    for (const Quad& quad : mQuads) {
        const int32_t q0 = vertexOf(quad.mVerts[0]), q1 = vertexOf(quad.mVerts[1]);
        const int32_t q2 = vertexOf(quad.mVerts[2]), q3 = vertexOf(quad.mVerts[3]);
        mTris.Add(NewTri(q0, q1, q2));
        mTris.Add(NewTri(q3, q2, q1));
    }
    mQuads.ClearElements();
}

const Vector3& WalkBoxes::GetTriNormal(int32_t tri) const {
    static const Vector3 kNone;
    const int32_t n = mTris[tri].mNormal;
    return n >= 0 && n < mNormals.GetSize() ? mNormals[n] : kNone;
}
