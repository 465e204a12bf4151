// qvtool tex-info: what a texture file gives the device.
//   tex-info SOURCE [--png OUT]            loads the texture through the object cache in a
//                                          headless GL context and prints its members
//                                          (enums and flags by name), the GL format and upload path,
//                                          each level's size, nested textures, and the video and
//                                          main memory the cache accounts; --png writes level 0 as
//                                          read back from the device (top row first)
// Without a context the null GL backend stands in (said on the first line): members and sizes are
// the same, but no pixels exist and --png fails.
#include "tools/qvtool/QvToolCommands.h"

#include "core/Flags.h"
#include "core/String.h"
#include "core/Vector2.h"
#include "meta/MemberDescription.h"
#include "meta/MetaOperation.h"
#include "meta/TypeDescription.h"
#include "meta/IntrinsicTypes.h"
#include "meta/ValueTypeReflection.h"
#include "platform/host/HostPng.h"
#include "render/GlApi.h"
#include "render/K3Texture.h"
#include "render/K3TextureFile.h"
#include "meta/resource/Handle.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "tools/ToolPaths.h"

#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// TexInfoMemberText hands this table to QvToolBitText, which takes its length from std::size, so a
// row added here is picked up without another edit.
constexpr QvToolBitName kTexInfoDataFormatBits[] = {
    {K3Texture::eTxDataDevice, "eTxDataDevice"},       {K3Texture::eTxDataTpl, "eTxDataTpl"},
    {K3Texture::eTxDataEmbeddedA, "eTxDataEmbeddedA"}, {K3Texture::eTxDataDetail, "eTxDataDetail"},
    {K3Texture::eTxDataEmbeddedB, "eTxDataEmbeddedB"}, {K3Texture::eTxDataPlatform, "eTxDataPlatform"},
};

// GL formats a texture file can leave in mD3DFormat; null for the others.
const char* TexInfoGlFormatName(int32_t format) {
    // The result is null rather than a placeholder text, because the two users fall back
    // differently: TexInfoMemberText goes on to the member's own enum descriptions, and
    // TexInfoPrintDevice prints "unknown".
    switch (format) {
    case 0:
        return "none";
    case GL_RGB:
        return "GL_RGB";
    case GL_RGBA:
        return "GL_RGBA";
    case 0x8C00:
        return "GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG";
    case 0x8C01:
        return "GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG";
    case 0x8C02:
        return "GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG";
    case 0x8C03:
        return "GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG";
    default:
        return nullptr;
    }
}

// Works as a range test because the four PVRTC values are consecutive. It does not separate 4 from
// 2 bits per texel; TexInfoLevelBytes does that.
bool TexInfoIsPvrtc(int32_t format) { return format >= 0x8C00 && format <= 0x8C03; }

// Picks the text by the first case that applies: special member names, then the enum flags, then
// the exact type, and last the type's own to-string operation. The order matters, since a member
// caught by an early case never reaches the generic conversion.
std::string TexInfoMemberText(K3Texture& texture, MemberDescription& member, TypeDescription* type) {
    // The member's address is the object's base plus the described offset. The casts below read
    // raw memory, so each one relies on the flag or type tested just before it to say what is
    // stored there.
    void* value = reinterpret_cast<char*>(&texture) + member.mOffset;
    const std::string name = member.mpName;
    if (name == "mTextureDataFormats")
        return QvToolBitText(texture.GetTextureDataFormats(), kTexInfoDataFormatBits,
                             std::size(kTexInfoDataFormatBits));
    // A flags member holds a combination of bits, so it is read as a Flags object and spelled out
    // bit by bit instead of being matched against a single enum value.
    if (member.mFlags & kMemberEnumUnlinkOnly)
        return QvToolMemberFlagText(uint32_t(static_cast<Flags*>(value)->mFlags), member);
    // An enum shows its number first and then a label if one is found. With GL_RGB in mD3DFormat
    // the number is 6407 and the text is "6407 GL_RGB"; a value without a label shows as the bare
    // number.
    if (member.mFlags & kMemberEnum) {
        const int32_t number = *static_cast<int32_t*>(value);
        std::string text = std::to_string(number);
        const char* label = name == "mD3DFormat" ? TexInfoGlFormatName(number) : nullptr;
        // Stops at the first entry whose value matches, since a label ends the loop. A name
        // already found by TexInfoGlFormatName skips the search altogether.
        for (const EnumDescription* entry = member.mpFirstEnum; entry && !label; entry = entry->mpNext)
            label = entry->mValue == number ? entry->mpName : nullptr;
        return label ? text + " " + label : text;
    }
    char word[64];
    // The packed sampler word is shown in hexadecimal, padded to eight digits, so its bit fields
    // can be read off and compared between textures.
    if (name == "mSamplerState") {
        std::snprintf(word, sizeof(word), "0x%08X", texture.GetSamplerState().mData);
        return word;
    }
    // The intrinsic text of an unsigned word is signed; sizes and counts show as stored.
    if (type == GetTypeDescription<unsigned int>()) {
        std::snprintf(word, sizeof(word), "%u", *static_cast<const uint32_t*>(value));
        return word;
    }
    if (type == GetTypeDescription<Vector2>()) {
        std::snprintf(word, sizeof(word), "%g, %g", double(static_cast<Vector2*>(value)->x),
                      double(static_cast<Vector2*>(value)->y));
        return word;
    }
    // Types without a case above convert themselves to text. A failed operation still gives a
    // printable result, so one such member does not stop the listing.
    String text;
    if (PerformMetaOperation(value, type, nullptr, eMetaOpToString, &text) == eOpFailed)
        return "(no text)";
    return std::string(text.c_str());
}

void TexInfoPrintMembers(FILE* out, K3Texture& texture) {
    std::fprintf(out, "members:\n");
    // Walks the linked list of member descriptions in its own order. Members flagged as not
    // serialized, and those without a type description, are left out; the type test must come
    // before the GetTypeName call below.
    for (MemberDescription* member = GetK3TextureDescription()->mpFirstMember; member; member = member->mpNext) {
        TypeDescription* type = member->GetMemberTypeDescription();
        if ((member->mFlags & kMemberNotSerialized) || !type)
            continue;
        std::fprintf(out, "  %-22s %-20s %s\n", member->mpName, type->GetTypeName().c_str(),
                     TexInfoMemberText(texture, *member, type).c_str());
    }
}

// The stored bytes of a level in the device format the load chose.
uint64_t TexInfoLevelBytes(int32_t format, uint32_t width, uint32_t height) {
    // The RGB and RGBA variants of a PVRTC rate take the same space, so 0x8C00 pairs with 0x8C02
    // and 0x8C01 with 0x8C03.
    if (format == 0x8C00 || format == 0x8C02)
        return TextureLevelBytes(eTexCodePvrtc4, width, height);
    if (format == 0x8C01 || format == 0x8C03)
        return TextureLevelBytes(eTexCodePvrtc2, width, height);
    // Whatever is not PVRTC, format 0 included, is counted as 16 bits per texel. A 64 x 64 level
    // therefore counts as 64 * 64 * 2 = 8192 bytes.
    return TextureLevelBytes(eTexCodeRGB565, width, height);
}

// Levels go up in order while their stored bytes fit the video figure the load set.
void TexInfoPrintDevice(FILE* out, K3Texture& texture) {
    const int32_t format = texture.GetD3DFormat();
    const char* formatName = TexInfoGlFormatName(format);
    // Whether the driver takes PVRTC itself decides the wording of the upload line only; the level
    // sizes below are stored sizes and do not depend on it.
    const bool native = HasGlExtension("GL_IMG_texture_compression_pvrtc");
    // The upload text is chosen in order: without a GL texture it is "none" whatever the format
    // says, then PVRTC is split by the extension, then other non-zero formats count as 16-bit
    // texels.
    std::fprintf(out, "device:\n  GL texture: %s\n  GL format: %s\n  upload: %s\n",
                 texture.GetGLTexture() ? "yes" : "no", formatName ? formatName : "unknown",
                 !texture.GetGLTexture()  ? "none"
                 : TexInfoIsPvrtc(format) ? (native ? "PVRTC by GL (as stored)" : "PVRTC decoded by the CPU to RGBA8")
                 : format != 0            ? "16-bit texels as stored"
                                          : "none");
    std::fprintf(out, "levels (%u):\n", uint32_t(texture.GetNumMipLevels()));
    uint32_t width = uint32_t(texture.GetWidth());
    uint32_t height = uint32_t(texture.GetHeight());
    uint64_t uploaded = 0;
    // A negative size is clamped to 0 before the cast. Cast directly, it would become a huge
    // unsigned number and each level would seem to fit.
    const uint64_t video = uint64_t(texture.GetVideoMemorySize() > 0 ? texture.GetVideoMemorySize() : 0);
    for (int32_t level = 0; level < texture.GetNumMipLevels() && width > 0 && height > 0; ++level) {
        const uint64_t bytes = TexInfoLevelBytes(format, width, height);
        // Example with 16-bit texels and a video size of 10240: level 0 at 64 x 64 takes 8192,
        // level 1 at 32 x 32 takes 2048 and brings the sum to exactly 10240, so both count as
        // uploaded. Level 2 needs 512 more and is marked as not uploaded.
        const bool up = texture.GetGLTexture() && uploaded + bytes <= video;
        uploaded += up ? bytes : 0;
        std::fprintf(out, "  %d: %u x %u, %llu bytes%s\n", level, width, height, (unsigned long long)bytes,
                     up ? "" : " (not uploaded)");
        // A 1 x 1 level is the end of a mip chain, so the listing stops here even if the stored
        // level count is larger.
        if (width == 1 && height == 1)
            break;
        // Each side halves on its own and stays at 1 once it gets there: 8 x 2 goes to 4 x 1, 2 x
        // 1 and 1 x 1. Without the floor a long, narrow texture would reach 0 and end the loop
        // early.
        width = width > 1 ? width >> 1 : 1;
        height = height > 1 ? height >> 1 : 1;
    }
}

void TexInfoPrintNested(FILE* out, K3Texture& texture) {
    const struct {
        const char* mpName;
        K3Texture* mpTexture;
    } kNested[] = {{"embedded A", texture.GetEmbeddedTextureA()}, {"embedded B", texture.GetAttachedTexture()}};
    // A null pointer means the texture has no such nested texture, and nothing is printed for it.
    // The format appears as its raw number, not by name.
    for (const auto& nested : kNested) {
        if (nested.mpTexture)
            std::fprintf(out, "nested %s: %u x %u, format %d\n", nested.mpName, uint32_t(nested.mpTexture->GetWidth()),
                         uint32_t(nested.mpTexture->GetHeight()), nested.mpTexture->GetD3DFormat());
    }
    if (texture.GetDetailTextureCount() > 0)
        std::fprintf(out, "detail textures: %d\n", texture.GetDetailTextureCount());
}

// Level 0 through a frame buffer with the texture as its colour attachment, as RGBA8, file row 0
// first. False when the device cannot read it back.
bool TexInfoWriteLevel0Png(K3Texture& texture, const char* path) {
    // The size test also protects the allocation below, where a negative side cast to size_t would
    // ask for an enormous buffer.
    if (IsNullGlApi() || !texture.GetGLTexture() || texture.GetWidth() <= 0 || texture.GetHeight() <= 0)
        return false;
    // Four bytes per texel, multiplied as size_t so that large sides do not overflow an int. RGBA8
    // rows are always a multiple of four bytes long, so GL's default pack alignment adds no
    // padding and the buffer size is exact.
    std::vector<uint8_t> rgba(size_t(texture.GetWidth()) * size_t(texture.GetHeight()) * 4);
    // The current binding is remembered and put back afterwards rather than assuming 0, because
    // the context may be drawing to a frame buffer object of its own.
    GLint previous = 0;
    GL::GetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint framebuffer = 0;
    GL::GenFramebuffers(1, &framebuffer);
    GL::BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    GL::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.GetGLTexture(), 0);
    // GL decides here whether the texture's format can serve as a colour attachment. If not,
    // nothing is read, and the function still runs through the cleanup below before it returns
    // false.
    const bool complete = GL::CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete)
        GL::ReadPixels(0, 0, texture.GetWidth(), texture.GetHeight(), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    GL::BindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    GL::DeleteFramebuffers(1, &framebuffer);
    // The tests run left to right, so the PNG file is written only after a complete frame buffer
    // and a clean GL error state. A failed read therefore leaves no image of zero bytes behind.
    return complete && GL::GetError() == GL_NO_ERROR &&
           WriteHostPng(String(ToolAbsolutePath(path).c_str()), texture.GetWidth(), texture.GetHeight(), rgba.data());
}

// Returns the process exit code: 0 when done, 1 when a requested PNG could not be written. A null
// png means that none was asked for.
int TexInfoPrintTexture(FILE* out, K3Texture& texture, HandleObjectInfo* info, const char* png) {
    std::fprintf(out, "texture %s: %u x %u (stored %u x %u)\n", texture.GetName().c_str(), uint32_t(texture.GetWidth()),
                 uint32_t(texture.GetHeight()), uint32_t(texture.GetStoredWidth()),
                 uint32_t(texture.GetStoredHeight()));
    TexInfoPrintMembers(out, texture);
    TexInfoPrintDevice(out, texture);
    TexInfoPrintNested(out, texture);
    // Without object info the two kilobyte figures print as 0; the byte count comes from the
    // texture itself and is printed either way.
    std::fprintf(out, "memory: video %u KB (%d bytes), main %u KB\n", info ? info->mVideoMemoryKB : 0u,
                 texture.GetVideoMemorySize(), info ? info->mMemoryKB : 0u);
    if (!png)
        return 0;
    // The description has already gone to out at this point, so a failed PNG costs only the image
    // and the exit code. The error goes to stderr and stays out of the report.
    if (!TexInfoWriteLevel0Png(texture, png)) {
        std::fprintf(stderr, "qvtool tex-info: cannot write level 0 of \"%s\" to \"%s\"%s\n", texture.GetName().c_str(),
                     png, IsNullGlApi() ? " (no GL context)" : "");
        return 1;
    }
    std::fprintf(out, "png: %s (%u x %u)\n", png, uint32_t(texture.GetWidth()), uint32_t(texture.GetHeight()));
    return 0;
}

} // namespace

int QvToolTexInfoFrom(FILE* out, QvToolSource& source, const char* png) {
    // Rendering has to start before the load, so that a GL backend, real or null, is in place when
    // the texture is created.
    const std::string context = QvToolStartRender(", no pixels exist");
    K3Texture* texture = source.Load<K3Texture>();
    if (!texture)
        return QvToolSource::kExitUnreadable;
    // The context text waits until the load has succeeded, so an unreadable file leaves out
    // untouched.
    std::fputs(context.c_str(), out);
    return TexInfoPrintTexture(out, *texture, source.GetObjectInfo(), png);
}

// Same report as the command line gives, but for a caller that already has a home path and a name
// and wants the text in a stream of its choice.
int QvToolTexInfoTo(FILE* out, const char* homePath, const char* name, const char* png) {
    QvToolSource source("tex-info");
    source.SetHome(homePath, name);
    const int opened = source.Open();
    return opened != QvToolSource::kExitRead ? opened : QvToolTexInfoFrom(out, source, png);
}

int QvToolTexInfo(int argc, char** argv) {
    QvToolSource source("tex-info");
    const char* png = nullptr;
    const int opened = QvToolOpenSource(source, argc, argv, [&](int& i) {
        // Refuses unknown options, a --png without a value, and a second --png, which the already
        // set pointer gives away.
        if (std::strcmp(argv[i], "--png") != 0 || i + 1 >= argc || png)
            return false;
        // Advancing i through the reference consumes the value too, so it is not taken for another
        // argument. The pointer stays valid because it points into argv.
        png = argv[++i];
        return true;
    });
    return opened != QvToolSource::kExitRead ? opened : QvToolTexInfoFrom(stdout, source, png);
}
