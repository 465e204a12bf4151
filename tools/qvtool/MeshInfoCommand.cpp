// qvtool mesh-info: what a mesh file holds once loaded.
//   mesh-info SOURCE            loads the mesh through the object cache in a headless GL
//                               context and prints its members (flags by name), the
//                               triangle sets, the texture lists (slot, name), the skinning runs and
//                               bones, the buffers (slot, stream kind, count, stride, plain or coded,
//                               usage), the keys of the mesh's property set, and the video and main
//                               memory the cache accounts
// Without a context the null GL backend stands in (said on the first line). Bone names and key names
// are hashes: keys the mesh made from its own and its textures' names are named, others print as
// their 16-digit Symbol.
#include "tools/qvtool/QvToolCommands.h"

#include "core/BoundingBox.h"
#include "core/ContainerInterface.h"
#include "core/Flags.h"
#include "core/Sphere.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/Vector2.h"
#include "meta/MemberDescription.h"
#include "meta/MetaOperation.h"
#include "meta/PropertySet.h"
#include "meta/PropertySetKeys.h"
#include "meta/TypeDescription.h"
#include "meta/ValueTypeReflection.h"
#include "render/D3DMesh.h"
#include "render/K3IndexBuffer.h"
#include "render/K3VertexBuffer.h"
#include "render/RenderValueTypes.h"
#include "meta/resource/Handle.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Loads a mesh and prints its contents section by section: members, records, buffers, property
// keys and memory. QvToolMeshInfo and QvToolMeshInfoTo differ in how they name the source and
// where the text goes; both end in QvToolMeshInfoFrom, which starts the renderer, loads the mesh
// and calls MeshInfoPrintMesh. Members are found through the type description, while the other
// sections read the mesh's own arrays and accessors. The name tables here are indexed by the
// numbers stored in the mesh, so their order must follow the enums.
constexpr const char* kMeshInfoSlotNames[D3DMesh::kSlotCount] = {
    "position", "normal",        "blend weight", "blend index",       "uv1", "uv2", "uv3", "uv4", "tangent",
    "color",    "smooth normal", "interleaved",  "software skinning",
};

// Indexed by a component's mType. MeshInfoPrintBuffers checks the index against
// K3VertexComponent::kMaxType and not against this array's length, so a new component type needs a
// name here as well.
constexpr const char* kMeshInfoComponentTypes[] = {"none", "float", "s8", "u8", "s16", "u16", "packed normal"};

// The words of the keys a mesh puts in its property set after its own or a texture's name.
constexpr const char* kMeshInfoKeyWords[] = {
    "Visible",
    "Texture",
    "Alpha",
    "Move U",
    "Move V",
    "Scale U",
    "Scale V",
    "Scale Origin U",
    "Scale Origin V",
    "Shear U",
    "Shear V",
    "Shear Origin U",
    "Shear Origin V",
    "Rotate Origin U",
    "Rotate Origin V",
    "Rotate",
    "Alpha Mode",
    "Alpha Ref",
    "Glow Intensity",
    "Light Intensity",
    "Light Intensity Diffuse",
    "Light Intensity Specular",
    "Light Color Diffuse",
    "Bump Scale",
};

// Takes three values whatever the format uses; printf ignores surplus arguments, so callers with
// fewer conversions pass 0 for the rest. ", radius %g" reads a and leaves b and c alone.
std::string MeshInfoFormat(const char* format, double a, double b, double c) {
    char text[96];
    std::snprintf(text, sizeof(text), format, a, b, c);
    return text;
}

std::string MeshInfoVector(const Vector3& v) { return MeshInfoFormat("(%g, %g, %g)", v.x, v.y, v.z); }

// Turns one member into text, trying the special cases before the general ones: flags, bounds and
// vectors, the texture lists, containers, and last the type's own conversion to string. The order
// matters, since an earlier test decides how the raw address is cast.
std::string MeshInfoMemberText(D3DMesh& mesh, MemberDescription& member, TypeDescription* type) {
    // The offset counts bytes from the start of the mesh, hence the cast to char* before adding
    // it.
    void* value = reinterpret_cast<char*>(&mesh) + member.mOffset;
    // Tested before the type because the member's description is needed to name the bits; the
    // value is then read as a Flags object.
    if (member.mFlags & kMemberEnumUnlinkOnly)
        return QvToolMemberFlagText(uint32_t(static_cast<Flags*>(value)->mFlags), member);
    if (type == GetTypeDescription<BoundingBox>())
        return MeshInfoVector(mesh.mBoundingBox.mMin) + " to " + MeshInfoVector(mesh.mBoundingBox.mMax);
    if (type == GetTypeDescription<Sphere>())
        return MeshInfoVector(mesh.mBoundingSphere.mCenter) +
               MeshInfoFormat(", radius %g", mesh.mBoundingSphere.mRadius, 0, 0);
    if (type == GetTypeDescription<Vector2>())
        return MeshInfoFormat("%g, %g", static_cast<Vector2*>(value)->x, static_cast<Vector2*>(value)->y, 0);
    // This member is an array of lists, one for each texture slot, so it is recognised by name and
    // shown as the size of each list in slot order. Sizes 2, 0 and 1 print as "lists of 2 0 1".
    if (std::strcmp(member.mpName, "mTextures") == 0) {
        std::string text = "lists of";
        for (const DCArray<D3DMeshTexture>& list : mesh.mTextures)
            text += " " + std::to_string(list.GetSize());
        return text;
    }
    // Reflective containers start with their ContainerInterface base.
    if (type->mFlags & kTypeContainer)
        return "count " + std::to_string(static_cast<ContainerInterface*>(value)->GetSize());
    String text;
    // The last resort for other types: the type's registered operation writes into text, and a
    // type that cannot do so gets a placeholder, so the member still has its line.
    if (PerformMetaOperation(value, type, nullptr, eMetaOpToString, &text) == eOpFailed)
        return "(no text)";
    return std::string(text.c_str());
}

void MeshInfoPrintMembers(FILE* out, D3DMesh& mesh) {
    std::fprintf(out, "members:\n");
    for (MemberDescription* member = GetD3DMeshDescription()->mpFirstMember; member; member = member->mpNext) {
        TypeDescription* type = member->GetMemberTypeDescription();
        // Members left out of the file are skipped, as are those without a type description, which
        // MeshInfoMemberText needs.
        if ((member->mFlags & kMemberNotSerialized) || !type)
            continue;
        std::fprintf(out, "  %-32s %-40s %s\n", member->mpName, type->GetTypeName().c_str(),
                     MeshInfoMemberText(mesh, *member, type).c_str());
    }
}

void MeshInfoPrintRecords(FILE* out, const D3DMesh& mesh) {
    std::fprintf(out, "triangle sets (%d):\n", mesh.mTriangleSets.GetSize());
    for (int32_t i = 0; i < mesh.mTriangleSets.GetSize(); ++i) {
        const D3DMeshTriangleSet& set = mesh.mTriangleSets[i];
        std::fprintf(out, "  %d: start %d, %d triangles, vertices %d..%d, bone palette %d, textures", i,
                     set.mStartIndex, set.mNumPrimitives, set.mMinVertIndex, set.mMaxVertIndex, set.mBonePaletteIndex);
        bool any = false;
        // A negative index means the set has no texture in that slot. The others print as
        // slot:index, so "0:2" is entry 2 of slot 0; with none at all the line ends in "none".
        for (int32_t slot = 0; slot < D3DMesh::kTextureSlotCount; ++slot)
            if (set.mTxIndex[slot] >= 0) {
                std::fprintf(out, " %d:%d", slot, set.mTxIndex[slot]);
                any = true;
            }
        std::fprintf(out, "%s\n", any ? "" : " none");
    }
    std::fprintf(out, "texture lists:\n");
    for (int32_t slot = 0; slot < D3DMesh::kTextureSlotCount; ++slot)
        for (int32_t i = 0; i < mesh.mTextures[slot].GetSize(); ++i) {
            const D3DMeshTexture& texture = mesh.mTextures[slot][i];
            const String& name = texture.mName.GetObjectName();
            std::fprintf(out, "  slot %d, %d: %s, flags 0x%X\n", slot, i, name.empty() ? "(none)" : name.c_str(),
                         uint32_t(texture.mFlags.mFlags));
        }
    std::fprintf(out, "skinning runs (%d):\n", mesh.mSkinningData.GetSize());
    for (int32_t i = 0; i < mesh.mSkinningData.GetSize(); ++i) {
        const D3DMeshSkinningEntry& run = mesh.mSkinningData[i];
        std::fprintf(out, "  %d: %u verts, %u bones:", i, run.mNumVerts, run.mBoneCount);
        // The bone count is a stored value while mBoneIndex has a fixed size, so both limits
        // apply. A count above kMaxBones still prints as stored, but the loop stops at the end of
        // the array.
        for (int32_t b = 0; b < D3DMeshSkinningEntry::kMaxBones && uint32_t(b) < run.mBoneCount; ++b)
            std::fprintf(out, " %u", unsigned(run.mBoneIndex[b]));
        std::fprintf(out, "\n");
    }
    std::fprintf(out, "bones (%d):\n", mesh.mBoneData.GetSize());
    for (int32_t i = 0; i < mesh.mBoneData.GetSize(); ++i)
        std::fprintf(out, "  %d: %016" PRIx64 ", texture index %u\n", i, mesh.mBoneData[i].mBoneName.mCrc64,
                     mesh.mBoneData[i].mTextureIndex);
}

const char* MeshInfoUsageName(int32_t usage) {
    switch (usage) {
    case K3VertexBuffer::eUsageStatic:
        return "static";
    case K3VertexBuffer::eUsageDynamic:
        return "dynamic";
    case K3VertexBuffer::eUsageMemory:
        return "memory";
    default:
        return "unknown";
    }
}

void MeshInfoPrintBuffers(FILE* out, const D3DMesh& mesh) {
    std::fprintf(out, "buffers:\n");
    // A mesh without an index buffer gets no index line. Usages other than kUsageDynamic are
    // worded "static", so the raw number is printed beside the word.
    if (const K3IndexBuffer* indices = mesh.GetIndexBuffer())
        std::fprintf(out, "  index: %d indices of %d bytes, %s, usage %d %s\n", indices->GetNumIndices(),
                     indices->GetIndexSize(), indices->IsCompressed() ? "coded" : "plain", indices->GetUsage(),
                     indices->GetUsage() == K3IndexBuffer::kUsageDynamic ? "dynamic" : "static");
    for (int32_t slot = 0; slot < D3DMesh::kSlotCount; ++slot) {
        const K3VertexBuffer* buffer = mesh.GetVertexBuffer(slot);
        // Slots without a buffer are normal and are left out, so the slot numbers printed may have
        // gaps.
        if (!buffer)
            continue;
        std::fprintf(out, "  slot %d %s: kind %d, %d verts x %d bytes, %s, usage %d %s\n", slot,
                     kMeshInfoSlotNames[slot], buffer->GetStreamTag(), buffer->GetNumVerts(), buffer->GetVertSize(),
                     buffer->IsCompressed() ? "coded" : "plain", buffer->GetUsage(),
                     MeshInfoUsageName(buffer->GetUsage()));
        for (int32_t kind = 0; kind < K3VertexBuffer::kStreamKindCount; ++kind) {
            const K3VertexComponent& component = buffer->GetComponent(kind);
            // A count of zero means the buffer has no component of this kind.
            if (component.mCount == 0)
                continue;
            // The type is checked before it indexes kMeshInfoComponentTypes; a value out of range
            // prints as "unknown".
            const bool named = component.mType >= 0 && component.mType <= K3VertexComponent::kMaxType;
            std::fprintf(out, "    component %d: offset %u, %u x %s\n", kind, component.mOffset, component.mCount,
                         named ? kMeshInfoComponentTypes[component.mType] : "unknown");
        }
    }
}

// The text of a key the mesh made after its own name or a texture's; empty for others.
std::string MeshInfoKeyName(const D3DMesh& mesh, Symbol key) {
    // A hash cannot be turned back into text, so the possible names are built and hashed until one
    // equals the key. The mesh's own prefix goes first, then one for each texture in slot order.
    std::vector<String> prefixes;
    // A copy, because RemoveExtension changes the string in place. A mesh named "crate.d3dmesh"
    // gives the prefix "Mesh crate" and candidates such as "Mesh crate - Visible".
    String bare = mesh.mName;
    bare.RemoveExtension();
    prefixes.push_back(String("Mesh ") + bare);
    for (const DCArray<D3DMeshTexture>& list : mesh.mTextures)
        for (const D3DMeshTexture& texture : list) {
            String name = texture.mName.GetObjectName();
            name.RemoveExtension();
            prefixes.push_back(name);
        }
    // Tries every prefix with every word: a mesh with 5 textures has 6 prefixes and 24 words, so
    // up to 144 hashes for a key that matches none. The first match wins.
    for (const String& prefix : prefixes)
        for (const char* word : kMeshInfoKeyWords) {
            const String text = prefix + " - " + word;
            if (Symbol::FromString(text) == key)
                return text.c_str();
        }
    return {};
}

void MeshInfoPrintKeys(FILE* out, const D3DMesh& mesh) {
    PropertySet* set = mesh.GetPropertySet().Get();
    if (!set) {
        std::fprintf(out, "property set: none\n");
        return;
    }
    // Passing false counts the set's own keys, in line with the key map walked below, which leaves
    // out inherited ones.
    std::fprintf(out, "property set %s (%d keys):\n", D3DMesh::MakePropertySetName(mesh.mName).c_str(),
                 set->GetNumKeys(false));
    std::vector<std::string> lines; // sorted by name, so a mesh prints alike whatever the hashes
    for (const PropertySet::KeyInfo& key : set->GetKeyMap()) {
        std::string name = MeshInfoKeyName(mesh, key.mKeyName);
        // An empty name means no candidate matched, and the hash itself is shown. Its 16 digits
        // and the terminator fit the 24-byte buffer.
        if (name.empty()) {
            char hash[24];
            std::snprintf(hash, sizeof(hash), "%016" PRIx64, key.mKeyName.mCrc64);
            name = hash;
        }
        TypeDescription* type = key.mValue.GetType();
        String text;
        // The type test must come first: a value without a type has nothing to convert and would
        // hand a null description to the operation.
        if (!type || PerformMetaOperation(key.mValue.GetAddress(), type, nullptr, eMetaOpToString, &text) == eOpFailed)
            text = "(no text)";
        char line[256];
        std::snprintf(line, sizeof(line), "  %-40s %-20s %s\n", name.c_str(),
                      type ? type->GetTypeName().c_str() : "(none)", text.c_str());
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    for (const std::string& line : lines)
        std::fputs(line.c_str(), out);
}

// Prints the sections in a fixed order. The mesh is not const because MeshInfoMemberText needs a
// writable address for the type operations. Without cache information both memory figures print as
// 0.
void MeshInfoPrintMesh(FILE* out, D3DMesh& mesh, HandleObjectInfo* info) {
    std::fprintf(out, "mesh %s: version %d\n", mesh.mName.c_str(), mesh.mVersion);
    MeshInfoPrintMembers(out, mesh);
    MeshInfoPrintRecords(out, mesh);
    MeshInfoPrintBuffers(out, mesh);
    MeshInfoPrintKeys(out, mesh);
    std::fprintf(out, "memory: video %u KB, main %u KB\n", info ? info->mVideoMemoryKB : 0u,
                 info ? info->mMemoryKB : 0u);
}

} // namespace

int QvToolMeshInfoFrom(FILE* out, QvToolSource& source) {
    // The renderer has to be started before the load, as the mesh makes its buffers in that
    // context. The returned text says which context is in use; it is held back until the load
    // succeeds, so a failed load writes nothing to out.
    const std::string context = QvToolStartRender("");
    D3DMesh* mesh = source.Load<D3DMesh>();
    if (!mesh)
        return QvToolSource::kExitUnreadable;
    std::fputs(context.c_str(), out);
    MeshInfoPrintMesh(out, *mesh, source.GetObjectInfo());
    return QvToolSource::kExitRead;
}

// Entry for callers that have a home path and a name instead of a command line; the text goes to
// the stream they pass.
int QvToolMeshInfoTo(FILE* out, const char* homePath, const char* name) {
    QvToolSource source("mesh-info");
    source.SetHome(homePath, name);
    const int opened = source.Open();
    return opened != QvToolSource::kExitRead ? opened : QvToolMeshInfoFrom(out, source);
}

int QvToolMeshInfo(int argc, char** argv) {
    QvToolSource source("mesh-info");
    const int opened = QvToolOpenSource(source, argc, argv);
    // A failed open passes its exit code on unchanged, and neither the renderer nor the load is
    // started.
    return opened != QvToolSource::kExitRead ? opened : QvToolMeshInfoFrom(stdout, source);
}
