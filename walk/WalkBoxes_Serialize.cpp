// The walk boxes' descriptions, their serialise operation and whole-file reads and writes.
#include "walk/WalkBoxes.h"

#include "meta/ObjectStreamBytes.h"
#include "core/ConsoleGuards.h"
#include "core/ConsoleCategory.h"
#include "core/FileInterface_MemBuffer.h"
#include "core/FileMemory.h"
#include "meta/ContainerReflection.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/SArrayReflection.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"
#include "meta/ValueTypeReflection.h"
#include "walk/WalkTriangleIndex.h"

#include <climits>
#include <cmath>

namespace {

// Marks mQuads as in the stored layout; no reader here consults it.
constexpr uint32_t kMemberQuadsMark = 0x20;

constexpr TypeFunctionTable kWalkBoxesFunctions = TypeFunctions<WalkBoxes>::MakeTable();

bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The operation's userData is a String holding the new name, which is copied into the object; a
// null object or name fails.
int32_t SetObjectName(void* object, TypeDescription*, MemberDescription*, void* userData) {
    if (!object || !userData)
        return eOpFailed;
    static_cast<WalkBoxes*>(object)->mName = *static_cast<const String*>(userData);
    return eOpDone;
}

} // namespace

// The index object is created on first use and then refilled by later rebuilds. Clear and the
// destructor delete it.
void WalkBoxes::RebuildIndex() {
    if (!mpIndex)
        mpIndex = new WalkTriangleIndex();
    mpIndex->Build(*this);
}

// Every vertex index names a vertex and every position is finite; else one line naming the file.
bool WalkBoxes::CheckLoaded(const char* fileName) {
    const int32_t numVerts = mVerts.GetSize();
    for (int32_t i = 0; i < numVerts; ++i) {
        QV_GUARD_CAT(IsFinite(mVerts[i].mPos), false, kConsoleLevelError, kConsoleCategoryCache,
                     "walk boxes \"%s\": vertex %d has a position that is not finite", fileName, i);
    }
    for (int32_t t = 0; t < mTris.GetSize(); ++t) {
        // Valid indices run from 0 to numVerts - 1, so four vertices admit 0 to 3 and the unset
        // value -1 is refused. GetVertPos indexes without a check of its own and depends on this.
        for (int32_t v : mTris[t].mVerts) {
            QV_GUARD_CAT(v >= 0 && v < numVerts, false, kConsoleLevelError, kConsoleCategoryCache,
                         "walk boxes \"%s\": triangle %d names vertex %d of %d", fileName, t, v, numVerts);
        }
    }
    // Quads need the same check although they do not outlive the load, because SplitQuads reads
    // mVerts directly through their indices.
    for (int32_t q = 0; q < mQuads.GetSize(); ++q) {
        for (int32_t v : mQuads[q].mVerts) {
            QV_GUARD_CAT(v >= 0 && v < numVerts, false, kConsoleLevelError, kConsoleCategoryCache,
                         "walk boxes \"%s\": quad %d names vertex %d of %d", fileName, q, v, numVerts);
        }
    }
    return true;
}

// Finite vertices far apart can still overflow what the update derives from them (edge directions,
// normals, corner insets): queries over such values answer nonsense, so the file is refused.
bool WalkBoxes::CheckDerived(const char* fileName) const {
    // This can run only after UpdateTriangleData has filled the pool. Finite input is no guarantee
    // here: a gap of 1e20 between two vertices squares to 1e40, past the float limit of about
    // 3.4e38.
    for (int32_t n = 0; n < mNormals.GetSize(); ++n) {
        QV_GUARD_CAT(IsFinite(mNormals[n]), false, kConsoleLevelError, kConsoleCategoryCache,
                     "walk boxes \"%s\": normal %d derived from the vertices is not finite", fileName, n);
    }
    for (int32_t t = 0; t < mTris.GetSize(); ++t) {
        for (int32_t k = 0; k < 3; ++k) {
            // ClosestPointOnTri would put such a corner back on its bare vertex and so lose the
            // agent's radius there.
            QV_GUARD_CAT(std::isfinite(mTris[t].mVertScales[k]), false, kConsoleLevelError, kConsoleCategoryCache,
                         "walk boxes \"%s\": triangle %d corner %d has an inset that is not finite", fileName, t, k);
        }
    }
    return true;
}

// Serves both directions. The members pass through the stream first, then the stream state and the
// indices are checked, and only then are quads split and derived data recomputed. Writing
// therefore changes the object as well: its quads go out as they stand, and afterwards mQuads is
// empty and their triangles are in mTris.
int32_t WalkBoxes::MetaSerialize(void* object, TypeDescription* description, MemberDescription* member,
                                 void* userData) {
    if (!object || !userData)
        return eOpFailed;
    WalkBoxes& boxes = *static_cast<WalkBoxes*>(object);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    const bool reading = stream.IsReading();
    const int32_t result = TypeRegistry::DefaultSerialize(object, description, member, userData);
    // While reading, mName may already hold whatever the data contained, so messages use the
    // stream's name instead.
    const String name = reading ? stream.GetName() : boxes.mName;
    const char* fileName = name.empty() ? "?" : name.c_str();
    // Written objects are checked too: the quads' split and the update index the vertex array. A
    // refused read also marks the stream, so that the cache's load fails and drops the object.
    bool ok = result != eOpFailed && !stream.HasError();
    // Reported here only for a failed member read or stream error. CheckLoaded prints its own
    // line, and the short circuit below keeps it from running on half-read arrays.
    if (!ok)
        ConsoleReport(kConsoleLevelError, kConsoleCategoryCache, "walk boxes \"%s\": the data ends early or is damaged",
                      fileName);
    ok = ok && boxes.CheckLoaded(fileName);
    if (!ok) {
        if (reading)
            stream.SetError();
        return eOpFailed;
    }
    // The stream's name replaces the stored one, and only once the indices and positions have
    // passed.
    if (reading)
        boxes.mName = name;
    // The split must follow CheckLoaded, since it trusts the quads' indices, and must precede the
    // update, since it adds triangles without normals, edge connections or insets.
    boxes.SplitQuads();
    boxes.UpdateTriangleData();
    // Only a read is refused for overflowing derived values; a write carries on to eOpDone.
    if (reading && !boxes.CheckDerived(fileName)) {
        stream.SetError();
        return eOpFailed;
    }
    return eOpDone;
}

// Not const, because MetaSerialize splits the quads and recomputes the derived data of the object
// it writes.
std::vector<uint8_t> WalkBoxes::WriteFileBytes() {
    return WriteObjectStreamBytes(this, GetWalkBoxesDescription(), &MetaSerialize);
}

// Clearing first keeps old contents from mixing with the new. Clearing again after a failure drops
// arrays that were partly filled before the error showed. Clear leaves mName alone, so the name
// can differ after a failed read.
bool WalkBoxes::ReadFileBytes(const uint8_t* data, size_t size, const char* name) {
    Clear();
    const bool ok = ReadObjectStreamBytes(this, GetWalkBoxesDescription(), &MetaSerialize, data, size, name);
    if (!ok)
        Clear();
    return ok;
}

// Built on the first call and returned as is afterwards. mEdgeFlags is left out, so a read edge
// does not get its connected bit from the data; it has to come from the update.
TypeDescription* TypeDescriptionGetter<WalkBoxes::Edge>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    using E = WalkBoxes::Edge;
    TypeDescriptionBuilder<E> builder(sDescription);
    // The size must match the number of registrations below, as each takes the next slot through
    // i++; a further member needs a larger array or it would write past the end.
    static MemberDescription sMembers[6];
    int32_t i = 0;
    QV_META_MEMBER(builder, sMembers[i++], E, mV1);
    QV_META_MEMBER(builder, sMembers[i++], E, mV2);
    QV_META_MEMBER(builder, sMembers[i++], E, mEdgeDest);
    QV_META_MEMBER(builder, sMembers[i++], E, mEdgeDestEdge);
    QV_META_MEMBER(builder, sMembers[i++], E, mEdgeDir);
    QV_META_MEMBER(builder, sMembers[i++], E, mMaxRadius);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<WalkBoxes::Tri>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    using T = WalkBoxes::Tri;
    TypeDescriptionBuilder<T> builder(sDescription);
    // Eight slots for the eight registrations below; both must change together. The nested edges
    // and corner arrays are registered as whole SArray members.
    static MemberDescription sMembers[8];
    int32_t i = 0;
    QV_META_MEMBER(builder, sMembers[i++], T, mFlags);
    QV_META_MEMBER(builder, sMembers[i++], T, mNormal);
    QV_META_MEMBER(builder, sMembers[i++], T, mQuadBuddy);
    QV_META_MEMBER(builder, sMembers[i++], T, mMaxRadius);
    QV_META_MEMBER(builder, sMembers[i++], T, mVerts);
    QV_META_MEMBER(builder, sMembers[i++], T, mEdgeInfo);
    QV_META_MEMBER(builder, sMembers[i++], T, mVertOffsets);
    QV_META_MEMBER(builder, sMembers[i++], T, mVertScales);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<WalkBoxes::Vert>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<WalkBoxes::Vert> builder(sDescription);
    // Static, like the description itself, so that the member records last as long as the
    // description built from them.
    static MemberDescription sFlags, sPos;
    QV_META_MEMBER(builder, sFlags, WalkBoxes::Vert, mFlags);
    QV_META_MEMBER(builder, sPos, WalkBoxes::Vert, mPos);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<WalkBoxes::Quad>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<WalkBoxes::Quad> builder(sDescription);
    static MemberDescription sVerts;
    QV_META_MEMBER(builder, sVerts, WalkBoxes::Quad, mVerts);
    return builder.Get();
}

// Describes the five public arrays and name. mpIndex is not among them: it is rebuilt from the
// triangles after a read and never stored.
TypeDescription* GetWalkBoxesDescription() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<WalkBoxes> builder(sDescription);
    builder.SetExtension("wbox").SetFunctions(&kWalkBoxesFunctions);
    static MemberDescription sMembers[5];
    int32_t i = 0;
    QV_META_MEMBER(builder, sMembers[i++], WalkBoxes, mName);
    QV_META_MEMBER(builder, sMembers[i++], WalkBoxes, mTris);
    QV_META_MEMBER(builder, sMembers[i++], WalkBoxes, mVerts);
    QV_META_MEMBER(builder, sMembers[i++], WalkBoxes, mNormals);
    QV_META_MEMBER(builder, sMembers[i++], WalkBoxes, mQuads, kMemberQuadsMark);
    static OperationNode sSerialize, sSetName;
    // MetaSerialize takes the place of plain member serialisation for this type and calls
    // DefaultSerialize itself, so the checks, split and update run with every serialise operation
    // on walk boxes.
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &WalkBoxes::MetaSerialize)
        .InstallOperation(sSetName, eMetaOpSetObjectName, &SetObjectName);
    // The records' and arrays' descriptions are built with the walk boxes', so readers know their Symbols.
    GetTypeDescription<DCArray<WalkBoxes::Tri>>();
    GetTypeDescription<DCArray<WalkBoxes::Vert>>();
    GetTypeDescription<DCArray<Vector3>>();
    GetTypeDescription<DCArray<WalkBoxes::Quad>>();
    GetTypeDescription<SArray<WalkBoxes::Edge, 3>>();
    GetTypeDescription<SArray<int32_t, 3>>();
    GetTypeDescription<SArray<float, 3>>();
    GetTypeDescription<SArray<int32_t, 4>>();
    return builder.Get();
}

// Hands over the getter rather than a finished description, so the getter's statics are filled
// when it is first called.
void InstallWalkBoxesTypes() { SetExternalTypeGetter("WalkBoxes", &GetWalkBoxesDescription); }
