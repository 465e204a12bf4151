#pragma once
// The walkable floor of a scene (resource extension "wbox"): a triangle mesh whose triangles share
// vertices by index. Every read and every AddTri recompute the derived data: face normals, edge
// directions, edge connections (by vertex index, never by position) and the corner insets that
// shrink a triangle by an agent's radius. mNormals is a deduplicated pool of unit vectors those
// entries index into. SetVertexPos moves a vertex without recomputing anything but the triangle
// index's bounds, so queries then work on the old derived data until the next read.
//
// Loading is strict: vertex and quad indices outside the vertex array, non-finite positions and any
// failed member read fail the load. Main thread only; the path search keeps its scratch bit in the
// triangles, so two searches over one WalkBoxes never overlap.
#include "core/DCArray.h"
#include "core/Flags.h"
#include "core/SArray.h"
#include "core/String.h"
#include "core/TypeDescriptionFwd.h"
#include "core/Vector3.h"
#include "meta/RegisteredTypes.h"
#include "meta/TypeName.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct BoundingBox;
struct Transform;
class MemberDescription;
class WalkTriangleIndex;

class WalkBoxes {
public:
    enum TriFlags : uint32_t {
        eTriVisited = 0x10,    // search scratch: an element leaving the triangle was taken
        eTriDisabled = 0x20,   // closed to walking (stored, and changed at run time)
        eTriDegenerate = 0x40, // a repeated corner, a zero normal or edges from p0 that (nearly) agree;
                               // contains no point
        eTriBlocked = eTriDisabled | eTriDegenerate,
    };
    enum EdgeFlags : uint32_t {
        eEdgeConnected = 0x2, // another triangle shares the edge
    };
    // Flag bit 0 of PosOnWalkBoxes and RayCast: blocked triangles are admitted.
    static constexpr int32_t kAdmitBlocked = 0x1;

    // Edge k of a triangle runs from its vertex slot k to slot (k+1) mod 3. mEdgeFlags is not
    // serialised.
    struct Edge {
        Flags mEdgeFlags;
        int32_t mV1 = -1;
        int32_t mV2 = -1;
        int32_t mEdgeDest = -1;     // neighbour across the edge, -1 when none
        int32_t mEdgeDestEdge = -1; // the shared edge's number in the neighbour
        int32_t mEdgeDir = -1;      // mNormals index of the unit direction mV1 -> mV2
        float mMaxRadius = 0.0f;    // carried, neither computed nor read
        friend bool operator==(const Edge&, const Edge&) = default;
    };
    struct Tri {
        Flags mFlags;
        int32_t mNormal = -1;
        int32_t mQuadBuddy = -1;
        float mMaxRadius = 0.0f;
        SArray<int32_t, 3> mVerts;
        SArray<Edge, 3> mEdgeInfo;
        SArray<int32_t, 3> mVertOffsets; // mNormals index of each corner's inset direction
        SArray<float, 3> mVertScales;    // inset distance per unit of agent radius
        friend bool operator==(const Tri&, const Tri&) = default;
    };
    struct Vert {
        Flags mFlags;
        Vector3 mPos;
        friend bool operator==(const Vert&, const Vert&) = default;
    };
    struct Quad {
        SArray<int32_t, 4> mVerts;
        friend bool operator==(const Quad&, const Quad&) = default;
    };

    WalkBoxes();
    WalkBoxes(const WalkBoxes& other);
    WalkBoxes& operator=(const WalkBoxes& other);
    ~WalkBoxes();

    // Building. AddVert returns the first vertex within 1e-6 (unless separate); AddNormal the first
    // pool entry within 1e-3. AddTri appends a triangle of three positions and updates all derived data.
    int32_t AddVert(const Vector3& position, bool separate);
    int32_t AddNormal(const Vector3& unit);
    int32_t AddTri(const Vector3& p0, const Vector3& p1, const Vector3& p2, bool separate);
    // Turns the waiting quads into triangles (q0 q1 q2, q3 q2 q1) without updating.
    void SplitQuads();
    // Recomputes every derived member (and the triangle index) from the positions and vertex indices.
    void UpdateTriangleData();

    // Queries. Blocked triangles (disabled or degenerate) are skipped where a query says so.
    bool ClosestPointOnTri(int32_t tri, const Vector3& point, Vector3* out, bool projectOnly, float radius) const;
    // The triangle whose plane projection of the point lies inside it and nearest to the point
    // (lowest index on ties), blocked or not; -1 when none or for a non-finite point.
    int32_t FindTriangle(const Vector3& point) const;
    // The same answer by visiting every triangle (kept for checks and as the reference).
    int32_t FindTriangleByScan(const Vector3& point) const;
    // Nearest walkable point; true when the point itself lies on the walk boxes. height -1 = none.
    bool PosOnWalkBoxes(const Vector3& point, Vector3* out, int32_t flags, float radius, float height) const;
    // Nearest walkable point to the line origin + t direction; true on an exact hit. Triangle 0
    // seeds the answer whatever its flags.
    bool RayCast(const Vector3& origin, const Vector3& direction, Vector3* out, int32_t flags, float radius,
                 float height) const;
    // FindTriangle finds a triangle and it is not disabled.
    bool IsPositionValid(const Vector3& point) const;
    // The crossing of edge k of the triangle for a walk from `from` to `to`, the edge shortened by
    // the radius at both ends.
    Vector3 GetEdgeCrossingPoint(int32_t tri, int32_t edge, const Vector3& from, const Vector3& to, float radius) const;

    // Run-time changes; out-of-range indices and non-finite positions do nothing.
    void EnableAll();
    void SetTriEnabled(int32_t tri, bool enabled);
    void SetAreaEnabled(const BoundingBox& box, const Transform& frame, bool enable);
    void SetVertexPos(int32_t vert, const Vector3& position);

    int32_t GetNumTris() const { return mTris.GetSize(); }
    int32_t GetNumVerts() const { return mVerts.GetSize(); }
    bool IsTri(int32_t tri) const { return tri >= 0 && tri < mTris.GetSize(); }
    bool IsBlocked(int32_t tri) const { return mTris[tri].mFlags.Test(eTriBlocked); }
    const Vector3& GetVertPos(int32_t tri, int32_t slot) const { return mVerts[mTris[tri].mVerts[slot]].mPos; }
    const Vector3& GetTriNormal(int32_t tri) const;

    // Whole-file bytes through a MetaStream (empty on failure), and a read from bytes; a failed read
    // leaves the object empty and prints a console line naming the file.
    std::vector<uint8_t> WriteFileBytes();
    bool ReadFileBytes(const uint8_t* data, size_t size, const char* name);
    // Empties every array and the triangle index.
    void Clear();

    // Serialise operation: members, quads split, name, derived data; failure when a member read
    // failed or the mesh names vertices it does not have or holds non-finite positions.
    static int32_t MetaSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);

    String mName;
    DCArray<Tri> mTris;
    DCArray<Vert> mVerts;
    DCArray<Vector3> mNormals;
    DCArray<Quad> mQuads;

private:
    friend class WalkTriangleIndex;
    bool CheckLoaded(const char* fileName);
    bool CheckDerived(const char* fileName) const;
    void RebuildIndex();
    WalkTriangleIndex* mpIndex = nullptr; // bounds of the triangles, built by the update (owned)
};

QV_TYPE_NAME(WalkBoxes::Tri, "WalkBoxes::Tri");
QV_TYPE_NAME(WalkBoxes::Edge, "WalkBoxes::Edge");
QV_TYPE_NAME(WalkBoxes::Vert, "WalkBoxes::Vert");
QV_TYPE_NAME(WalkBoxes::Quad, "WalkBoxes::Quad");
QV_DECLARE_TYPE_DESCRIPTION(WalkBoxes::Tri);
QV_DECLARE_TYPE_DESCRIPTION(WalkBoxes::Edge);
QV_DECLARE_TYPE_DESCRIPTION(WalkBoxes::Vert);
QV_DECLARE_TYPE_DESCRIPTION(WalkBoxes::Quad);

// The description the walk folder gives "WalkBoxes" (SetExternalTypeGetter): extension "wbox".
TypeDescription* GetWalkBoxesDescription();
// Registers the walk boxes' descriptions; called by the walk folder's install.
void InstallWalkBoxesTypes();
