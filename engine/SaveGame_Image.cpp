// The screen capture kept for saves and the image that may trail a save file. The texture type is
// the renderer's: the engine makes, empties and reads textures only through its description, and
// captures the frame buffer through RenderServices.
#include "engine/SaveGame.h"

#include "core/ConsoleGuards.h"
#include "core/FileInterface.h"
#include "engine/detail/SaveGameFiles.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/RegisteredTypes.h"
#include "meta/TypeDescription.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "engine/RenderServices.h"

namespace {

// The cached texture of that name, made empty when the cache has none; non-purgeable either way.
// Null without a cache, without the renderer's texture type, or when the name holds another type.
HandleObjectInfo* GetOrAddTexture(const String& name) {
    ObjectCache* cache = ObjectCache::Get();
    TypeDescription* type = GetTypeDescription<K3Texture>();
    if (!cache)
        return nullptr;
    HandleObjectInfo* info = cache->FindObjectInfo(name);
    if (!info || cache->IsEmptyInfo(info)) {
        void* texture = type->New();
        if (!texture)
            return nullptr;
        info = cache->AddObject(name, texture, type);
        if (!info || cache->IsEmptyInfo(info)) {
            type->Delete(texture);
            return nullptr;
        }
        info->mFlags |= HandleObjectInfo::eLoaded;
    }
    if (info->GetTypeDescription() != type)
        return nullptr;
    info->SetNonPurgable(true);
    return info;
}

// Back to a texture without an image.
void EmptyTexture(void* texture) {
    TypeDescription* type = GetTypeDescription<K3Texture>();
    type->Destroy(texture);
    type->Construct(texture);
}

uint32_t ReadLittleEndian32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

bool ReadTexture(const String& fileName, uint32_t offset, void* texture) {
    MetaStream stream;
    if (!stream.Open(fileName, MetaStream::eModeRead, int32_t(offset)))
        return false;
    const int32_t answer =
        PerformMetaOperation(texture, GetTypeDescription<K3Texture>(), nullptr, eMetaOpSerialize, &stream);
    const bool ok = answer == eOpDone && !stream.HasError();
    stream.Close();
    return ok;
}

} // namespace

bool ReadSaveGameImageTrailer(const String& fileName, uint32_t& offset, int32_t& fileSize) {
    offset = 0;
    fileSize = 0;
    FileSysBase* fileSystem = FileSysBase::Get();
    if (!fileSystem || !fileSystem->Exists(fileName))
        return false;
    FileInterface* file = fileSystem->OpenFile(fileName, FileInterface::kModeRead);
    if (!file)
        return false;
    const int32_t size = file->GetSize();
    uint8_t trailer[8] = {};
    bool ok = size >= 8 && file->Seek(size - 8, FileInterface::kSeekStart) == size - 8 && file->Read(trailer, 8) == 8;
    fileSystem->CloseFile(file);
    offset = ReadLittleEndian32(trailer);
    fileSize = size;
    return ok && ReadLittleEndian32(trailer + 4) == SaveGame::kImageTag && offset <= uint32_t(size - 8);
}

void CacheSaveGameImage() {
    HandleObjectInfo* info = GetOrAddTexture(String(kSaveGameImageName));
    if (!info)
        return;
    Handle<K3Texture> handle(info);
    if (K3Texture* texture = handle.Get())
        RenderServices::Get().CaptureFrameBuffer(texture);
}

Handle<K3Texture> LoadSaveGameImage(const String& saveName) {
    String textureName;
    if (!MakeSaveGameFileName(saveName, "d3dtx", textureName, "save game image"))
        return Handle<K3Texture>();
    HandleObjectInfo* info = GetOrAddTexture(textureName);
    Handle<K3Texture> handle(info);
    K3Texture* texture = info ? handle.Get() : nullptr;
    if (!texture)
        return Handle<K3Texture>();
    SaveGameBusyScope busy;
    String fileName(textureName);
    fileName.SetExtension("save");
    EmptyTexture(texture);
    uint32_t offset = 0;
    int32_t size = 0;
    if (!ReadSaveGameImageTrailer(fileName, offset, size) || !ReadTexture(fileName, offset, texture)) {
        EmptyTexture(texture);
        return Handle<K3Texture>();
    }
    return handle;
}
