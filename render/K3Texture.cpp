#include "render/K3Texture.h"

#include "core/ConsoleGuards.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"

#include <climits>
#include <utility>

bool K3Texture::SetImage(int32_t width, int32_t height, std::vector<uint8_t> pixels) {
    Release();
    const int64_t expected = int64_t(width) * int64_t(height) * kBytesPerPixel;
    if (width < 0 || height < 0 || expected != int64_t(pixels.size()))
        return false;
    mWidth = width;
    mHeight = height;
    mPixels = std::move(pixels);
    return true;
}

void K3Texture::Release() {
    mWidth = 0;
    mHeight = 0;
    mPixels.clear();
    mPixels.shrink_to_fit();
}

int32_t K3Texture::MetaSerialize(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto& texture = *static_cast<K3Texture*>(object);
    auto& stream = *static_cast<MetaStream*>(userData);
    if (stream.IsWriting()) {
        uint32_t width = uint32_t(texture.mWidth);
        uint32_t height = uint32_t(texture.mHeight);
        uint32_t count = uint32_t(texture.mPixels.size());
        stream.SerializeUInt32(width);
        stream.SerializeUInt32(height);
        stream.SerializeUInt32(count);
        stream.WriteBytes(texture.mPixels.data(), count);
        return eOpDone;
    }
    texture.Release();
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t count = 0;
    stream.SerializeUInt32(width);
    stream.SerializeUInt32(height);
    stream.SerializeUInt32(count);
    const uint64_t expected = uint64_t(width) * uint64_t(height) * kBytesPerPixel;
    if (stream.HasError() || count > stream.GetBytesLeft() || expected != count || width > INT32_MAX ||
        height > INT32_MAX) {
        ConsoleReport(kConsoleLevelError, nullptr, "texture \"%s\": %u by %u with %u bytes does not fit the stream",
                      stream.GetName().c_str(), width, height, count);
        stream.SetError();
        return eOpFailed;
    }
    std::vector<uint8_t> pixels(count);
    if (stream.ReadBytes(pixels.data(), count) != count || stream.HasError()) {
        stream.SetError();
        return eOpFailed;
    }
    texture.mWidth = int32_t(width);
    texture.mHeight = int32_t(height);
    texture.mPixels = std::move(pixels);
    return eOpDone;
}

TypeDescription* GetK3TextureDescription() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<K3Texture> builder(sDescription);
    builder.SetExtension("d3dtx");
    static OperationNode sSerialize;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &K3Texture::MetaSerialize);
    return builder.Get();
}
