// qvtool wbox-dump and wbox-path: walk boxes as read, and paths found over them.
//   wbox-dump SOURCE [--find x,y,z]...
//   wbox-path SOURCE FROM TO [--radius R] [--no-nearest] [--disable I,J...]
// wbox-dump prints the counts, every triangle (flags, vertices, normal, edges with their ends,
// neighbour, the neighbour's edge, connection and direction, corner insets), the vertices and the
// normal pool; each --find prints FindTriangle, IsPositionValid and PosOnWalkBoxes of the point.
// wbox-path prints the end triangles, the points used, the segments, the total, the triangle set
// and whether the path reaches the destination. The walk boxes load through the object cache. Exit
// codes: 0 done (a path found), 1 no path or an unreadable file, 2 bad arguments.
#include "tools/qvtool/QvToolCommands.h"

#include "walk/WalkBoxes.h"
#include "walk/WalkPath.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Accepts exactly three finite numbers separated by commas. v is written only at the end, so a
// refused text leaves the caller's vector as it was.
bool ParseVector(const char* text, Vector3& v) {
    char* end = nullptr;
    float values[3];
    const char* at = text;
    for (int32_t i = 0; i < 3; ++i) {
        values[i] = std::strtof(at, &end);
        // end == at means that strtof found no number. The first two numbers must be followed
        // directly by a comma, and the finite test keeps out "inf" and "nan", which strtof would
        // accept.
        if (end == at || (i < 2 && *end != ',') || !std::isfinite(values[i]))
            return false;
        // Steps over the comma after the first two numbers but not past the third, so the check
        // below sees what follows it: "1,2,3" passes and "1,2,3x" does not.
        at = end + (i < 2 ? 1 : 0);
    }
    if (*end != '\0')
        return false;
    v = {values[0], values[1], values[2]};
    return true;
}

// Appends to out as it goes, so a text refused halfway leaves the earlier numbers in it; callers
// have to drop the list on false.
bool ParseIndexList(const char* text, std::vector<int32_t>& out) {
    const char* at = text;
    while (*at) {
        char* end = nullptr;
        const long value = std::strtol(at, &end, 10);
        // long may be wider than 32 bits, so the range is checked before the narrowing cast; a
        // larger number is refused rather than wrapped to some other index.
        if (end == at || value < INT32_MIN || value > INT32_MAX)
            return false;
        out.push_back(int32_t(value));
        // A comma is skipped and the end of the text is left in place for the loop test. "3,5"
        // gives 3 and 5, a trailing comma as in "3,5," is accepted too, and "3;5" is refused at
        // the semicolon.
        at = *end == ',' ? end + 1 : end;
        if (*end != ',' && *end != '\0')
            return false;
    }
    // An empty text never enters the loop and is refused here.
    return !out.empty();
}

// PrintTriangle passes the length of this table as a literal 3, so adding a flag means changing
// that call as well.
const QvToolBitName kTriFlagNames[] = {
    {WalkBoxes::eTriVisited, "visited"},
    {WalkBoxes::eTriDisabled, "disabled"},
    {WalkBoxes::eTriDegenerate, "degenerate"},
};

// Returns a string by value. The callers use its c_str() directly as a printf argument, which
// works because the temporary lives until the whole call has ended.
std::string Vec(const Vector3& v) {
    char text[96];
    std::snprintf(text, sizeof(text), "(%.6g, %.6g, %.6g)", double(v.x), double(v.y), double(v.z));
    return text;
}

// Triangle normals, edge directions and corner insets are all indices into the one normal pool. An
// index outside the pool gives a default Vector3, so a damaged file or an unset index can still be
// dumped.
Vector3 PoolEntry(const WalkBoxes& boxes, int32_t index) {
    return index >= 0 && index < boxes.mNormals.GetSize() ? boxes.mNormals[index] : Vector3();
}

void PrintTriangle(FILE* out, const WalkBoxes& boxes, int32_t t) {
    const WalkBoxes::Tri& tri = boxes.mTris[t];
    const uint32_t flags = uint32_t(tri.mFlags.mFlags);
    std::fprintf(out, "triangle %d: flags 0x%x (%s) verts %d %d %d normal %d %s quad buddy %d\n", t, flags,
                 QvToolBitText(flags, kTriFlagNames, 3).c_str(), tri.mVerts[0], tri.mVerts[1], tri.mVerts[2],
                 tri.mNormal, Vec(PoolEntry(boxes, tri.mNormal)).c_str(), tri.mQuadBuddy);
    for (int32_t k = 0; k < 3; ++k) {
        const WalkBoxes::Edge& e = tri.mEdgeInfo[k];
        // Prints each index next to the vector it stands for. The neighbour's triangle and edge
        // numbers let a reader follow the link to that triangle's lines and compare the two sides.
        std::fprintf(out, "  edge %d: %d -> %d neighbour %d its edge %d %s direction %d %s\n", k, e.mV1, e.mV2,
                     e.mEdgeDest, e.mEdgeDestEdge,
                     e.mEdgeFlags.Test(WalkBoxes::eEdgeConnected) ? "connected" : "boundary", e.mEdgeDir,
                     Vec(PoolEntry(boxes, e.mEdgeDir)).c_str());
    }
    for (int32_t k = 0; k < 3; ++k)
        std::fprintf(out, "  corner %d: inset %d %s scale %.6g\n", k, tri.mVertOffsets[k],
                     Vec(PoolEntry(boxes, tri.mVertOffsets[k])).c_str(), double(tri.mVertScales[k]));
}

} // namespace

void QvToolWboxDumpPrint(FILE* out, const WalkBoxes& boxes, const std::vector<Vector3>& finds) {
    std::fprintf(out, "walk boxes \"%s\": %d triangles, %d vertices, %d normals, %d quads\n", boxes.mName.c_str(),
                 boxes.GetNumTris(), boxes.GetNumVerts(), boxes.mNormals.GetSize(), boxes.mQuads.GetSize());
    for (int32_t t = 0; t < boxes.GetNumTris(); ++t)
        PrintTriangle(out, boxes, t);
    for (int32_t v = 0; v < boxes.GetNumVerts(); ++v)
        std::fprintf(out, "vertex %d: %s flags 0x%x\n", v, Vec(boxes.mVerts[v].mPos).c_str(),
                     uint32_t(boxes.mVerts[v].mFlags.mFlags));
    for (int32_t n = 0; n < boxes.mNormals.GetSize(); ++n)
        std::fprintf(out, "normal %d: %s\n", n, Vec(boxes.mNormals[n]).c_str());
    for (const Vector3& p : finds) {
        // Starts as the asked point, so the line below has a defined position to print even if the
        // query does not set one.
        Vector3 on = p;
        const bool onBoxes = boxes.PosOnWalkBoxes(p, &on, 0, 0.0f, -1.0f);
        std::fprintf(out, "find %s: triangle %d, valid %s, on walk boxes %s at %s\n", Vec(p).c_str(),
                     boxes.FindTriangle(p), boxes.IsPositionValid(p) ? "yes" : "no", onBoxes ? "yes" : "no",
                     Vec(on).c_str());
    }
}

// The result doubles as the exit code of wbox-path: 0 for a path, 1 for none.
int QvToolWboxPathPrint(FILE* out, WalkBoxes& boxes, const Vector3& from, const Vector3& to, float radius,
                        bool nearest) {
    WalkPath path;
    const bool found = FindWalkPath(boxes, from, to, path, nearest, radius);
    // These triangles belong to the points as asked for, and they are printed before the result is
    // tested, so a failed search still shows where each end lies.
    std::fprintf(out, "from %s triangle %d\n", Vec(from).c_str(), boxes.FindTriangle(from));
    std::fprintf(out, "to %s triangle %d\n", Vec(to).c_str(), boxes.FindTriangle(to));
    if (!found) {
        std::fprintf(out, "no path\n");
        return 1;
    }
    // The points used are printed beside the requested end because the search may start or finish
    // elsewhere than asked, depending on nearest.
    std::fprintf(out, "start used %s\nend used %s\nrequested end %s\n", Vec(path.mStart).c_str(),
                 Vec(path.mEnd).c_str(), Vec(path.mRequestedEnd).c_str());
    int32_t index = 0;
    // Segments form a chain that ends in null; index only numbers the lines. The cast relies on
    // the segments of a walk path being PathSegment objects, since the triangle is not reached
    // through PathBase here.
    for (PathBase* s = path.GetFirstSegment(); s; s = WalkPath::GetNextSegment(s), ++index)
        std::fprintf(out, "segment %d: triangle %d %s -> %s length %.6g\n", index, static_cast<PathSegment*>(s)->mTri,
                     Vec(s->GetStart()).c_str(), Vec(s->GetEnd()).c_str(), double(s->GetLength()));
    std::fprintf(out, "total %.6g\ntriangles:", double(path.GetLength()));
    for (int32_t t : path.mTriangles)
        std::fprintf(out, " %d", t);
    std::fprintf(out, "\nreaches destination: %s\n", path.ReachesDestination() ? "yes" : "no");
    return 0;
}

int QvToolWboxDump(int argc, char** argv) {
    QvToolSource source("wbox-dump");
    std::vector<Vector3> finds;
    const int opened = QvToolOpenSource(source, argc, argv, [&](int& i) {
        Vector3 p;
        // The value is parsed at i + 1 before i moves, so i advances only for an accepted point.
        // The option may be repeated, and the points are reported in the order given.
        if (std::strcmp(argv[i], "--find") != 0 || i + 1 >= argc || !ParseVector(argv[i + 1], p))
            return false;
        finds.push_back(p);
        ++i;
        return true;
    });
    if (opened != QvToolSource::kExitRead)
        return opened;
    const WalkBoxes* boxes = source.Load<WalkBoxes>();
    if (!boxes)
        return QvToolSource::kExitUnreadable;
    QvToolWboxDumpPrint(stdout, *boxes, finds);
    return QvToolSource::kExitRead;
}

// The two points follow the source's word; a point may start with '-'.
int QvToolWboxPath(int argc, char** argv) {
    QvToolSource source("wbox-path");
    std::vector<const char*> points;
    float radius = 0.0f;
    bool nearest = true;
    std::vector<int32_t> disabled;
    // Parsing is kept apart from opening here, so that missing or malformed points end in the
    // usage error before source.Open is called.
    const bool parsed = QvToolParseSource(source, argc, argv, [&](int& i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--radius") == 0 && hasValue) {
            char* end = nullptr;
            radius = std::strtof(argv[++i], &end);
            // The whole text must be a number, finite and not negative; "0.5m" stops at the "m"
            // and is refused.
            return *end == '\0' && std::isfinite(radius) && radius >= 0.0f;
        }
        // Sets nearest to false and returns true, which accepts the argument.
        if (std::strcmp(argv[i], "--no-nearest") == 0)
            return !(nearest = false);
        if (std::strcmp(argv[i], "--disable") == 0 && hasValue)
            return ParseIndexList(argv[++i], disabled);
        Vector3 point;
        // Reached once no option has matched, which is what lets a point such as "-1,0,2" through
        // despite its leading minus. A third point is refused.
        if (points.size() >= 2 || !ParseVector(argv[i], point))
            return false;
        // Only the text is kept; it is parsed again below into from and to, once the count is
        // known to be exactly two.
        points.push_back(argv[i]);
        return true;
    });
    Vector3 from, to;
    if (!parsed || points.size() != 2 || !ParseVector(points[0], from) || !ParseVector(points[1], to))
        return QvToolUsageError("wbox-path");
    const int opened = source.Open();
    if (opened != QvToolSource::kExitRead)
        return opened;
    WalkBoxes* boxes = source.Load<WalkBoxes>();
    if (!boxes)
        return QvToolSource::kExitUnreadable;
    // The triangles are disabled on the loaded walk boxes before the search, so the path is found
    // with them switched off. This changes the object in memory, which is why it is not const here
    // as it is in QvToolWboxDump.
    for (int32_t t : disabled)
        boxes->SetTriEnabled(t, false);
    return QvToolWboxPathPrint(stdout, *boxes, from, to, radius, nearest);
}
