#pragma once
// A mesh made with the engine's mesh writer, read back and handed to the running object cache under
// its name, as a loaded resource. Texture handles in a mesh need the running cache, so tests call
// this after the engine start.
#include "core/FileInterface_MemBuffer.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "render/D3DMesh.h"
#include "render/D3DMeshFile.h"
#include "meta/resource/ObjectCache.h"

#include <cstdint>
#include <vector>

// False when the mesh cannot be written or does not read back; nothing is cached then.
inline bool AddMeshToCache(const D3DMesh& mesh, const MeshFileBuffers& buffers) {
    std::vector<uint8_t> bytes = MakeMeshFileBytes(mesh, buffers);
    if (bytes.empty())
        return false;
    FileInterface_MemBuffer file;
    file.Init(bytes.data(), int32_t(bytes.size()), 0, false);
    file.SetName(mesh.mName.c_str());
    MetaStream stream;
    if (!stream.OpenFile(&file, MetaStream::eModeRead))
        return false;
    auto* read = new D3DMesh();
    if (PerformMetaOperation(read, GetD3DMeshDescription(), nullptr, eMetaOpSerialize, &stream) != eOpDone ||
        stream.HasError()) {
        delete read;
        return false;
    }
    ObjectCache::Get()->AddObject(mesh.mName, read, GetD3DMeshDescription());
    return true;
}
