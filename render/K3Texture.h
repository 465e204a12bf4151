#pragma once
// The texture resource ("d3dtx") as far as the engine needs it before the renderer draws: an image
// held in memory, empty or of width by height pixels of 3 bytes (red, green, blue, rows packed, top
// row first). Its stream body is u32 width, u32 height, u32 byte count, the bytes.
#include "core/TypeDescriptionFwd.h"
#include "meta/RegisteredTypes.h"

#include <cstdint>
#include <vector>

class K3Texture {
public:
    static constexpr int32_t kBytesPerPixel = 3;

    bool IsEmpty() const { return mPixels.empty(); }
    int32_t GetWidth() const { return mWidth; }
    int32_t GetHeight() const { return mHeight; }
    const std::vector<uint8_t>& GetPixels() const { return mPixels; }
    // The image is replaced; false, leaving the texture empty, when the bytes do not match the size.
    bool SetImage(int32_t width, int32_t height, std::vector<uint8_t> pixels);
    void Release();

    // Operation 20. Reading refuses a byte count beyond the bytes left or one that does not match the
    // size: the stream's error flag is set and the texture stays empty.
    static int32_t MetaSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);

private:
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    std::vector<uint8_t> mPixels;
};

// The description the render folder gives "K3Texture" (SetExternalTypeGetter): extension "d3dtx",
// operation 20 as above.
TypeDescription* GetK3TextureDescription();
