#pragma once
// One path found over walk boxes: straight segments in walking order, each inside one triangle,
// joined where the path crosses shared edges. The requester owns the path (and sets its handle);
// the path owns its segments.
//
// FindWalkPath is an A* search over edge crossings. Its elements and open-set nodes come from a
// scratch arena that the next search reuses: nothing a search made outlives it except the segments
// handed to the path. The open set orders by (f, creation number), so of two crossings with equal f
// the first inserted is taken first and the second still counts. A search creates at most
// 32 x triangles + 1024 elements; past that it ends as if the open set ran empty.
#include "core/LinkedList.h"
#include "core/ListNode.h"
#include "core/Set.h"
#include "core/Vector3.h"
#include "meta/resource/Handle.h"
#include "walk/WalkBoxes.h"

#include <cstdint>

class PathBase : public ListNode<PathBase, 0> {
public:
    virtual ~PathBase() = default;
    virtual Vector3 GetStart() const = 0;
    virtual Vector3 GetEnd() const = 0;
    virtual float GetLength() const = 0;
    virtual Vector3 GetPosAtDistance(float distance) const = 0;
};

class PathSegment : public PathBase {
public:
    Vector3 GetStart() const override { return mStart; }
    Vector3 GetEnd() const override { return mEnd; }
    float GetLength() const override { return mLength; }
    // mStart + (mEnd - mStart) t, t = distance / mLength clamped to [0, 1] (NaN gives 0).
    Vector3 GetPosAtDistance(float distance) const override;

    int32_t mTri = -1;
    float mLength = 0.0f;
    Vector3 mStart;
    Vector3 mEnd;
};

class WalkPath {
public:
    WalkPath() = default;
    // A copy holds copies of the segments.
    WalkPath(const WalkPath& other);
    WalkPath& operator=(const WalkPath& other);
    ~WalkPath();

    // Deletes the segments and empties the triangle set; the handle and the points stay.
    void Clear();
    float GetLength() const;
    // The point at the distance along the segments: a segment's own end at exactly its length, the
    // last end past the path, zero without segments.
    Vector3 GetPositionAt(float distance) const;
    // |mEnd - mRequestedEnd| < 0.01.
    bool ReachesDestination() const;
    // Appends a segment at the tail (walking order).
    PathSegment* AddSegment(int32_t tri, const Vector3& start, const Vector3& end);
    PathSegment* PushFrontSegment(int32_t tri, const Vector3& start, const Vector3& end);
    int32_t GetNumSegments() const { return mSegments.GetCount(); }
    PathBase* GetFirstSegment() const { return mSegments.GetFirst(); }
    static PathBase* GetNextSegment(PathBase* segment) { return LinkedList<PathBase, 0>::GetNext(segment); }

    Handle<WalkBoxes> mhWalkBoxes;
    LinkedList<PathBase, 0> mSegments;
    Set<int32_t, std::less<int32_t>> mTriangles;
    Vector3 mRequestedStart;
    Vector3 mRequestedEnd;
    Vector3 mStart;
    Vector3 mEnd;
};

// Finds a path from start to destination into `path` (cleared first). allowNearest: when the
// destination's triangle cannot be reached, searches once more towards the reachable point nearest
// to it; the path's requested points stay the ones asked for, so it does not reach its destination. radius keeps
// crossings that far from edge ends and shrinks triangles for snapping. False (no segments) when nothing was found, or
// for a non-finite point or radius.
bool FindWalkPath(WalkBoxes& walkBoxes, const Vector3& start, const Vector3& destination, WalkPath& path,
                  bool allowNearest, float radius);

// The most elements one search over a mesh of `numTris` triangles may create.
int32_t GetWalkSearchElementCap(int32_t numTris);
// Elements of a search still held (0 between searches).
int32_t GetWalkSearchLiveElementCount();
