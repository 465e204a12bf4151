// Texture-file fuzzer. The input is served as "f.d3dtx" from a memory directory in the search list
// and loaded through the texture type's load, by name and from memory, on the null GL backend. The
// backend copies every texture upload as it is made, so an upload reading past the platform section
// the reader held (or past the buffer of CPU-decoded levels) traps under the sanitizers. MakeTextureHeaderSeeds lays
// seed inputs with the texture file writer (texture_header_seeds writes them to a folder);
// tests/render/TextureHeaderFuzzReplayTest replays them and every truncation through this entry point.
#include "MemoryDirectory.h"

#include "meta/MetaOperation.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"
#include "render/GlApi.h"
#include "render/K3Texture.h"
#include "render/K3TextureFile.h"
#include "meta/resource/FileSysBase.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

std::vector<std::vector<uint8_t>> MakeTextureHeaderSeeds();

namespace {

// One file system for the whole run; it lives until the process ends.
struct TextureFuzzWorld {
    FileSysBase mFileSystem;
    MemoryDirectory mDirectory;

    TextureFuzzWorld() {
        InstallIntrinsicOperations();
        mFileSystem.AddDirectory(&mDirectory, true);
        mFileSystem.SetCurrentDirectory(&mDirectory);
    }
};

TextureFuzzWorld& World() {
    static TextureFuzzWorld* spWorld = new TextureFuzzWorld();
    return *spWorld;
}

void Load(const uint8_t* data, size_t size) {
    TypeDescription* type = GetK3TextureDescription();
    MetaLoadRequest request;
    request.mName = "f.d3dtx";
    request.mpData = data;
    request.mDataSize = uint32_t(size);
    TypeRegistry::DefaultLoad(nullptr, type, nullptr, &request);
    ClearNullGlUploads();
    if (request.mpObject)
        type->Delete(request.mpObject);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TextureFuzzWorld& world = World();
    UseNullGlApi();
    // Every upload is copied as it is made: one reading past the section or the decode buffer traps.
    RecordNullGlUploadsForTests(true);
    world.mDirectory.SetFile("f.d3dtx", data, size);
    Load(nullptr, 0); // by name
    Load(data, size); // from memory
    world.mDirectory.DeleteFile("f.d3dtx");
    return 0;
}

namespace {

std::vector<uint8_t> Rgb565Chain(uint32_t width, uint32_t height, uint32_t levels) {
    const uint64_t bytes = TextureChainBytes(eTexCodeRGB565, width, height, levels);
    std::vector<uint8_t> data(size_t(bytes), 0);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7);
    return data;
}

std::vector<uint8_t> WithImage(TexturePlatformImage image, TextureFileContents contents = {}) {
    contents.mName = "f.d3dtx";
    contents.mbPlatform = true;
    contents.mPlatform = BuildTexturePlatformSection(image);
    return MakeTextureFileBytes(contents);
}

TexturePlatformImage Image(uint32_t code, uint32_t width, uint32_t height, uint32_t mipCount) {
    TexturePlatformImage image;
    image.mCode = code;
    image.mWidth = width;
    image.mHeight = height;
    image.mMipCount = mipCount;
    image.mData = Rgb565Chain(width, height, mipCount + 1);
    return image;
}

} // namespace

// Every uncompressed code with a mip chain, the codes without an image, legacy and TPL blocks, a
// nested-texture bit, a short section and data lengths past the section.
std::vector<std::vector<uint8_t>> MakeTextureHeaderSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    seeds.push_back(WithImage(Image(eTexCodeRGB565, 8, 4, 3)));
    seeds.push_back(WithImage(Image(eTexCodeRGBA4444, 4, 4, 2)));
    seeds.push_back(WithImage(Image(eTexCodeRGBA5551, 2, 8, 3)));
    seeds.push_back(WithImage(Image(eTexCodeRGBA8888, 4, 4, 0)));
    TexturePlatformImage pvrtc = Image(eTexCodePvrtc4, 8, 8, 3);
    pvrtc.mAlphaMask = 0xFF000000u;
    pvrtc.mData.assign(128, 0x5A);
    seeds.push_back(WithImage(pvrtc));
    TextureFileContents extras;
    extras.mbLegacy = true;
    extras.mLegacy = {1, 2, 3};
    extras.mbTpl = true;
    extras.mTpl = {4, 5, 6, 7};
    seeds.push_back(WithImage(Image(eTexCodeRGB565, 4, 2, 1), extras));
    TextureFileContents nested;
    nested.mExtraDataFormats = K3Texture::eTxDataEmbeddedA;
    nested.mTrailing = WithImage(Image(eTexCodeRGB565, 1, 1, 0));
    seeds.push_back(WithImage(Image(eTexCodeRGB565, 2, 2, 1), nested));
    TexturePlatformImage longer = Image(eTexCodeRGB565, 4, 4, 2);
    longer.mDataLength = 0x7FFFFFFF;
    seeds.push_back(WithImage(longer));
    TextureFileContents shortSection;
    shortSection.mName = "f.d3dtx";
    shortSection.mbPlatform = true;
    shortSection.mPlatform.assign(40, 0x13);
    seeds.push_back(MakeTextureFileBytes(shortSection));
    return seeds;
}
