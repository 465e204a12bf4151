// Walk paths and the path search. The search's elements live in one scratch array (parents by
// index) and its open set is a binary heap over (f, creation number) with NaN f taken as +infinity;
// both keep their room for the next search, so a warm search allocates only the path it returns.
#include "walk/WalkPath.h"

#include "core/ConsoleGuards.h"
#include "core/ConsoleCategory.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

struct SearchElement {
    int32_t mTri = -1;
    int32_t mDestTri = -1;
    int32_t mEdge = -1;
    float mDistance = 0.0f;
    float mHeuristic = 0.0f;
    int32_t mParent = -1; // index of the previous crossing, -1 for crossings out of the start
    Vector3 mCrossing;
};

struct OpenEntry {
    float mF;       // NaN taken as +infinity
    int32_t mIndex; // creation number
};

// Lower (f, creation) first: the heap's top is the element an ordered set would hand out first.
struct OpenAfter {
    bool operator()(const OpenEntry& a, const OpenEntry& b) const {
        return a.mF != b.mF ? a.mF > b.mF : a.mIndex > b.mIndex;
    }
};

struct SearchScratch {
    std::vector<SearchElement> mElements;
    std::vector<OpenEntry> mOpen;
    int32_t mCap = 0;
    bool mbCapHit = false;

    void Release() {
        mElements.clear();
        mOpen.clear();
    }
    // False once the cap is reached (the search then ends as if the open set ran empty).
    bool Add(const SearchElement& element) {
        if (int32_t(mElements.size()) >= mCap) {
            mbCapHit = true;
            return false;
        }
        mElements.push_back(element);
        const float f = element.mDistance + element.mHeuristic;
        mOpen.push_back({std::isnan(f) ? std::numeric_limits<float>::infinity() : f, int32_t(mElements.size()) - 1});
        std::push_heap(mOpen.begin(), mOpen.end(), OpenAfter());
        return true;
    }
    int32_t Take() {
        std::pop_heap(mOpen.begin(), mOpen.end(), OpenAfter());
        const int32_t index = mOpen.back().mIndex;
        mOpen.pop_back();
        return index;
    }
};

SearchScratch gScratch;

bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The triangle under the point, else under its snapped position (which replaces the point).
int32_t PlacePoint(const WalkBoxes& boxes, Vector3& point, float radius) {
    int32_t tri = boxes.FindTriangle(point);
    if (tri >= 0)
        return tri;
    boxes.PosOnWalkBoxes(point, &point, 0, radius, -1.0f);
    return boxes.FindTriangle(point);
}

// Segments from the element that entered the destination back to the start, each pushed at the head.
void BuildPath(const SearchScratch& scratch, int32_t last, const Vector3& start, const Vector3& end, WalkPath& path) {
    const SearchElement& entering = scratch.mElements[size_t(last)];
    path.PushFrontSegment(entering.mDestTri, entering.mCrossing, end);
    for (int32_t x = last; x >= 0; x = scratch.mElements[size_t(x)].mParent) {
        const SearchElement& element = scratch.mElements[size_t(x)];
        const Vector3 from = element.mParent >= 0 ? scratch.mElements[size_t(element.mParent)].mCrossing : start;
        path.PushFrontSegment(element.mTri, from, element.mCrossing);
    }
}

// Pushes the crossings out of triangle `from` (entered at `at`, reached after `distance`).
void Expand(const WalkBoxes& boxes, SearchScratch& scratch, int32_t from, const Vector3& at, float distance,
            int32_t parent, const Vector3& goal, float radius, uint32_t closedMask) {
    const WalkBoxes::Tri& tri = boxes.mTris[from];
    for (int32_t j = 0; j < 3; ++j) {
        const WalkBoxes::Edge& edge = tri.mEdgeInfo[j];
        if (!edge.mEdgeFlags.Test(WalkBoxes::eEdgeConnected) || !boxes.IsTri(edge.mEdgeDest) ||
            boxes.mTris[edge.mEdgeDest].mFlags.Test(closedMask))
            continue;
        SearchElement element;
        element.mTri = from;
        element.mDestTri = edge.mEdgeDest;
        element.mEdge = j;
        element.mCrossing = boxes.GetEdgeCrossingPoint(from, j, at, goal, radius);
        element.mDistance = distance + Length(at - element.mCrossing);
        element.mHeuristic = Length(element.mCrossing - goal);
        element.mParent = parent;
        if (!scratch.Add(element))
            return;
    }
}

} // namespace

Vector3 PathSegment::GetPosAtDistance(float distance) const {
    float t = distance / mLength;
    if (!(t > 0.0f))
        t = 0.0f;
    else if (t >= 1.0f)
        t = 1.0f;
    return mStart + (mEnd - mStart) * t;
}

WalkPath::WalkPath(const WalkPath& other) { *this = other; }

WalkPath& WalkPath::operator=(const WalkPath& other) {
    if (this == &other)
        return *this;
    Clear();
    mhWalkBoxes = other.mhWalkBoxes;
    for (PathBase* s = other.mSegments.GetFirst(); s; s = GetNextSegment(s))
        AddSegment(static_cast<PathSegment*>(s)->mTri, s->GetStart(), s->GetEnd());
    mTriangles = other.mTriangles;
    mRequestedStart = other.mRequestedStart;
    mRequestedEnd = other.mRequestedEnd;
    mStart = other.mStart;
    mEnd = other.mEnd;
    return *this;
}

WalkPath::~WalkPath() { Clear(); }

void WalkPath::Clear() {
    while (PathBase* segment = mSegments.GetFirst()) {
        mSegments.Remove(segment);
        delete segment;
    }
    mTriangles.clear();
}

float WalkPath::GetLength() const {
    float length = 0.0f;
    for (PathBase* s = mSegments.GetFirst(); s; s = GetNextSegment(s))
        length += s->GetLength();
    return length;
}

Vector3 WalkPath::GetPositionAt(float distance) const {
    for (PathBase* s = mSegments.GetFirst(); s; s = GetNextSegment(s)) {
        if (s->GetLength() >= distance)
            return s->GetPosAtDistance(distance);
        distance -= s->GetLength();
    }
    return mSegments.GetLast() ? mSegments.GetLast()->GetEnd() : Vector3();
}

bool WalkPath::ReachesDestination() const { return Length(mEnd - mRequestedEnd) < 0.01f; }

namespace {

PathSegment* NewSegment(int32_t tri, const Vector3& start, const Vector3& end) {
    auto* segment = new PathSegment;
    segment->mTri = tri;
    segment->mStart = start;
    segment->mEnd = end;
    segment->mLength = Length(start - end);
    return segment;
}

} // namespace

PathSegment* WalkPath::AddSegment(int32_t tri, const Vector3& start, const Vector3& end) {
    PathSegment* segment = NewSegment(tri, start, end);
    mSegments.PushBack(segment);
    mTriangles.insert(tri);
    return segment;
}

PathSegment* WalkPath::PushFrontSegment(int32_t tri, const Vector3& start, const Vector3& end) {
    PathSegment* segment = NewSegment(tri, start, end);
    mSegments.PushFront(segment);
    mTriangles.insert(tri);
    return segment;
}

int32_t GetWalkSearchElementCap(int32_t numTris) {
    return int32_t(std::min<int64_t>(int64_t(numTris) * 32 + 1024, INT32_MAX));
}

int32_t GetWalkSearchLiveElementCount() { return int32_t(gScratch.mElements.size()); }

bool FindWalkPath(WalkBoxes& boxes, const Vector3& start, const Vector3& destination, WalkPath& path, bool allowNearest,
                  float radius) {
    path.Clear();
    if (!IsFinite(start) || !IsFinite(destination) || !std::isfinite(radius))
        return false;
    for (WalkBoxes::Tri& tri : boxes.mTris)
        tri.mFlags.Clear(WalkBoxes::eTriVisited);
    path.mRequestedStart = start;
    path.mRequestedEnd = destination;
    Vector3 s = start, g = destination;
    const int32_t startTri = PlacePoint(boxes, s, radius);
    const int32_t goalTri = PlacePoint(boxes, g, radius);
    if (startTri < 0 || goalTri < 0)
        return false;
    path.mStart = s;
    path.mEnd = g;
    if (startTri == goalTri) {
        path.AddSegment(startTri, s, g);
        return true;
    }
    SearchScratch& scratch = gScratch;
    scratch.Release();
    scratch.mCap = GetWalkSearchElementCap(boxes.GetNumTris());
    scratch.mbCapHit = false;
    Expand(boxes, scratch, startTri, s, 0.0f, -1, g, radius, WalkBoxes::eTriBlocked);
    float bestH = 1e8f;
    int32_t bestTri = -1;
    while (!scratch.mOpen.empty() && !scratch.mbCapHit) {
        const int32_t index = scratch.Take();
        const SearchElement e = scratch.mElements[size_t(index)];
        boxes.mTris[e.mTri].mFlags.Set(WalkBoxes::eTriVisited);
        if (e.mHeuristic <= bestH)
            bestH = e.mHeuristic, bestTri = e.mDestTri;
        const int32_t entered = boxes.mTris[e.mTri].mEdgeInfo[e.mEdge].mEdgeDest;
        if (entered == goalTri) {
            BuildPath(scratch, index, s, g, path);
            scratch.Release();
            return true;
        }
        if (boxes.IsTri(entered) && !boxes.IsBlocked(entered))
            Expand(boxes, scratch, entered, e.mCrossing, e.mDistance, index, g, radius,
                   WalkBoxes::eTriBlocked | WalkBoxes::eTriVisited);
    }
    if (scratch.mbCapHit)
        ConsoleReport(kConsoleLevelWarning, nullptr, "walk boxes \"%s\": the path search stopped after %d crossings",
                      boxes.mName.c_str(), scratch.mCap);
    scratch.Release();
    if (bestTri < 0 || !allowNearest)
        return false;
    Vector3 nearest;
    if (!boxes.ClosestPointOnTri(bestTri, g, &nearest, false, radius))
        return false;
    if (!FindWalkPath(boxes, s, nearest, path, false, radius))
        return false;
    // The path keeps the points it was asked for: one that ends at the nearest point short of the
    // destination does not reach it.
    path.mRequestedStart = start;
    path.mRequestedEnd = destination;
    return true;
}
