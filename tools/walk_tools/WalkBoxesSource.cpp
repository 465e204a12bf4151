/*
 * Turns a line-based text into walk boxes and, on request, into their serialised bytes.
 * BuildWalkBoxesFromText reads one record a line into the caller's mesh, checks the vertex indices
 * once the whole text is read, and then updates the derived triangle data if needed.
 * WriteWalkBoxesText runs it on a local mesh and returns the bytes. A failed build leaves the
 * records read so far in the mesh.
 */
#include "WalkBoxesSource.h"

#include "walk/WalkBoxes.h"

#include <cmath>
#include <sstream>

namespace {

// Returns false in every case, so a caller can report and leave in one statement. The error
// pointer may be null.
bool Fail(std::string* error, int32_t line, const std::string& what) {
    if (error)
        *error = "line " + std::to_string(line) + ": " + what;
    return false;
}

bool ReadVector(std::istringstream& in, Vector3& v) {
    in >> v.x >> v.y >> v.z;
    // The stream test catches missing or malformed numbers; isfinite rejects infinities and NaN.
    return bool(in) && std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

bool BuildWalkBoxesFromText(const std::string& text, WalkBoxes& out, std::string* error) {
    out.Clear();
    std::istringstream lines(text);
    std::string line;
    bool separate = false, pending = false;
    for (int32_t number = 1; std::getline(lines, line); ++number) {
        // The comment is cut before the record is parsed, so a '#' inside a name ends it too:
        // "name a#b" stores "a".
        if (const size_t hash = line.find('#'); hash != std::string::npos)
            line.resize(hash);
        std::istringstream in(line);
        std::string record;
        if (!(in >> record))
            continue;
        if (record == "name") {
            std::string name;
            in >> name;
            out.mName = name.c_str();
        } else if (record == "v") {
            WalkBoxes::Vert vert;
            if (!ReadVector(in, vert.mPos))
                return Fail(error, number, "a vertex needs three finite numbers");
            out.mVerts.Add(vert);
        } else if (record == "q") {
            WalkBoxes::Quad quad;
            for (int32_t& v : quad.mVerts)
                in >> v;
            if (!in)
                return Fail(error, number, "a quad needs four vertex indices");
            out.mQuads.Add(quad);
        } else if (record == "t") {
            WalkBoxes::Tri tri;
            for (int32_t& v : tri.mVerts)
                in >> v;
            if (!in)
                return Fail(error, number, "a triangle needs three vertex indices");
            uint32_t flags = 0;
            // The flags are optional: if nothing can be read, the triangle keeps its default
            // flags.
            if (in >> flags)
                tri.mFlags.mFlags = int32_t(flags);
            out.mTris.Add(tri);
            // Index triangles are added without their derived data. A later "p" clears the mark,
            // so the update at the end runs only when a "t" follows the last "p".
            pending = true;
        } else if (record == "separate") {
            // Nothing resets this, so it holds for the rest of the text.
            separate = true;
        } else if (record == "p") {
            Vector3 p[3];
            for (Vector3& v : p)
                if (!ReadVector(in, v))
                    return Fail(error, number, "a positioned triangle needs nine finite numbers");
            out.AddTri(p[0], p[1], p[2], separate);
            pending = false;
        } else {
            return Fail(error, number, "unknown record \"" + record + "\"");
        }
    }
    for (const WalkBoxes::Tri& tri : out.mTris)
        for (int32_t v : tri.mVerts)
            if (v < 0 || v >= out.mVerts.GetSize())
                return Fail(error, 0, "a triangle names vertex " + std::to_string(v));
    for (const WalkBoxes::Quad& quad : out.mQuads)
        for (int32_t v : quad.mVerts)
            if (v < 0 || v >= out.mVerts.GetSize())
                return Fail(error, 0, "a quad names vertex " + std::to_string(v));
    if (pending)
        out.UpdateTriangleData();
    return true;
}

std::vector<uint8_t> WriteWalkBoxesText(const std::string& text, std::string* error) {
    WalkBoxes boxes;
    if (!BuildWalkBoxesFromText(text, boxes, error))
        return {};
    std::vector<uint8_t> bytes = boxes.WriteFileBytes();
    if (bytes.empty() && error)
        *error = "the walk boxes could not be written";
    return bytes;
}
