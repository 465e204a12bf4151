// Render resources, sampler blocks and the device side of textures. CPU paths run on the null GL
// backend and are checked by call counts; texel contents and sampler parameters are read back on
// the shared ES 2 context (GlTest).
#include "GlTestContext.h"

#include "core/Callbacks/FunctionBase.h"
#include "core/Color.h"
#include "core/FileMemory.h"
#include "core/ServiceGroup.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "render/GlApi.h"
#include "render/K3RenderResource.h"
#include "render/K3SamplerStateBlock.h"
#include "render/K3Texture.h"
#include "render/PlatformViewServices.h"
#include "render/RenderWiring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Runs texture code on the null backend, where the call counts stand in for the GL work. An
// injected error that a test did not use up would hit the next test's calls, so the injection is
// cleared on both sides.
class K3TextureNullTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseNullGlApi();
        ResetGlCallCounts();
        ClearGlErrorInjection();
    }
    void TearDown() override {
        ClearGlErrorInjection();
        UseNullGlApi();
    }
};

// A view with a back buffer of a given size and colour texture.
struct TextureTestView final : PlatformViewServices {
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    // 0 unless a test sets it, which means a view whose back buffer has no texture to attach.
    uint32_t mTexture = 0;
    void GetBackBufferSize(int32_t& width, int32_t& height) override {
        width = mWidth;
        height = mHeight;
    }
    uint32_t GetBackBufferTexture() override { return mTexture; }
    // The index is added to both sides, so the size that comes back tells which view frame buffer
    // was asked for: index 1 on a 320 x 240 view gives 321 x 241.
    void GetViewFramebufferSize(int32_t index, int32_t& width, int32_t& height) override {
        width = mWidth + index;
        height = mHeight + index;
    }
};

TEST(K3RenderResourceTest, TotalFollowsEveryLiveResource) {
    // Resources made elsewhere in the process may still be alive, so the test compares against the
    // totals found at its start and not against zero.
    const int32_t base = K3RenderResource::GetTotalVideoMemory();
    const int32_t count = K3RenderResource::GetResourceCount();
    auto a = std::make_unique<K3RenderResource>();
    EXPECT_EQ(K3RenderResource::GetFirstResource(), a.get()) << "new resources go in at the head";
    EXPECT_EQ(a->GetVideoMemorySize(), 0);
    a->SetVideoMemorySize(100);
    // Setting replaces the resource's share of the total and adding extends it: 100, then 40, then
    // 42. A total that summed the set values would stand at 142.
    a->SetVideoMemorySize(40);
    a->AddVideoMemorySize(2);
    EXPECT_EQ(a->GetVideoMemorySize(), 42);
    EXPECT_EQ(K3RenderResource::GetTotalVideoMemory(), base + 42);
    {
        // The copy registers itself as a resource of its own, at the head of the list and before
        // its source. The inner scope ends its life, so the total has to fall from base + 84 back
        // to base + 42.
        K3RenderResource copy(*a);
        EXPECT_EQ(copy.GetVideoMemorySize(), 42);
        EXPECT_EQ(K3RenderResource::GetTotalVideoMemory(), base + 84) << "a copy adds the source's size";
        EXPECT_EQ(K3RenderResource::GetResourceCount(), count + 2);
        EXPECT_EQ(K3RenderResource::GetFirstResource(), &copy);
        EXPECT_EQ(K3RenderResource::GetNextResource(&copy), a.get());
    }
    EXPECT_EQ(K3RenderResource::GetTotalVideoMemory(), base + 42);
    a.reset();
    EXPECT_EQ(K3RenderResource::GetTotalVideoMemory(), base) << "destruction takes exactly the last size";
    EXPECT_EQ(K3RenderResource::GetResourceCount(), count);
}

TEST(K3SamplerStateBlockTest, FieldsArePackedAndMasked) {
    K3SamplerStateBlock::InitFieldTable();
    K3SamplerStateBlock block;
    // Wrap U, wrap V and the filter flag are each 1 by default, at bits 0, 4 and 8: 0x1 + 0x10 +
    // 0x100 = 0x111. Mode and flag start at 0.
    EXPECT_EQ(block.mData, 0x111u);
    EXPECT_EQ(K3SamplerStateBlock::GetDefault(), 0x111u);
    const struct {
        int32_t mField;
        uint32_t mShift;
        uint32_t mMask;
    } kFields[] = {
        {K3SamplerStateBlock::eSamplerWrapU, 0, 0xF},      {K3SamplerStateBlock::eSamplerWrapV, 4, 0xF0},
        {K3SamplerStateBlock::eSamplerFiltered, 8, 0x100}, {K3SamplerStateBlock::eSamplerMode, 9, 0x1E00},
        {K3SamplerStateBlock::eSamplerFlag, 13, 0x2000},
    };
    for (const auto& f : kFields) {
        EXPECT_EQ(K3SamplerStateBlock::GetShift(f.mField), f.mShift) << f.mField;
        EXPECT_EQ(K3SamplerStateBlock::GetMask(f.mField), f.mMask) << f.mField;
        K3SamplerStateBlock wide;
        wide.mData = 0;
        wide.SetField(f.mField, 0xFFFFFFFFu); // over-wide: neighbours stay 0
        // The value is cut to the field after the shift. For the mode field, all ones leave 0x1E00
        // in the word, and reading it back gives 0x1E00 >> 9 = 0xF.
        EXPECT_EQ(wide.mData, f.mMask) << f.mField;
        EXPECT_EQ(wide.GetField(f.mField), f.mMask >> f.mShift) << f.mField;
    }
    // Traced from the default: wrap V goes from 1 to 2, making 0x121, then mode 1 adds 1 << 9 =
    // 0x200, making 0x321. The old wrap V bit has to be cleared first, or the field would hold 3.
    block.SetField(K3SamplerStateBlock::eSamplerWrapV, 2);
    block.SetField(K3SamplerStateBlock::eSamplerMode, 1);
    EXPECT_EQ(block.mData, 0x321u);
    // A field index outside the table is ignored when setting and answers 0 when getting, so the
    // word stays as it was.
    block.SetField(7, 1); // no such field
    EXPECT_EQ(block.GetField(-1), 0u);
    EXPECT_EQ(block.mData, 0x321u);
}

TEST_F(K3TextureNullTest, ConstructionAndReleaseFollowTheirDefaults) {
    K3Texture texture;
    EXPECT_EQ(texture.GetSamplerState().mData, 0x111u);
    EXPECT_TRUE(texture.IsMipMapped());
    // A new texture already carries the device format flag although it has no GL name yet, so the
    // flag alone does not prove that there is an image.
    EXPECT_EQ(texture.GetTextureDataFormats(), uint32_t(K3Texture::eTxDataDevice));
    EXPECT_EQ(texture.GetGLTexture(), 0u);
    texture.CreateTexture(8, 8, true, false);
    EXPECT_TRUE(texture.HasTextureData());
    texture.ReleaseTextureData();
    EXPECT_EQ(GetGlCallCount(eGl_DeleteTextures), 1u);
    EXPECT_EQ(texture.GetGLTexture(), 0u);
    EXPECT_FALSE(texture.HasTextureData());
    EXPECT_EQ(texture.GetTextureDataFormats(), 0u);
    EXPECT_EQ(texture.GetWidth(), 0);
    EXPECT_EQ(texture.GetNumMipLevels(), 0);
    // 256 is 8 x 8 texels at 4 bytes. Release clears name, formats, width and level count but
    // leaves this figure, so the global video memory total still includes it.
    EXPECT_EQ(texture.GetVideoMemorySize(), 256) << "the size stays until the next upload";
}

TEST_F(K3TextureNullTest, MipChainsEndWithOneTexel) {
    const struct {
        int32_t mWidth;
        int32_t mHeight;
        bool mbMips;
        int32_t mLevels;
        // Each level halves both sides, and a side stops at 1 while the other goes on. 16 x 2
        // gives 16x2, 8x1, 4x1, 2x1 and 1x1: five levels, 32 + 8 + 4 + 2 + 1 = 47 texels, 188
        // bytes.
        int32_t mBytes;
    } kCases[] = {
        {1, 1, true, 1, 4},
        {16, 2, true, 5, 16 * 2 * 4 + (8 + 4 + 2 + 1) * 4},
        {16, 2, false, 1, 16 * 2 * 4},
        {2, 1, true, 2, 8 + 4},
        {1, 4, true, 3, 16 + 8 + 4},
    };
    for (const auto& c : kCases) {
        ResetGlCallCounts();
        K3Texture texture;
        texture.CreateTexture(c.mWidth, c.mHeight, false, c.mbMips);
        EXPECT_EQ(texture.GetNumMipLevels(), c.mLevels) << c.mWidth << "x" << c.mHeight;
        EXPECT_EQ(GetGlCallCount(eGl_TexImage2D), uint32_t(c.mLevels)) << c.mWidth << "x" << c.mHeight;
        // The memory figure counts 4 bytes a texel even though the format reported for these
        // textures is GL_RGB.
        EXPECT_EQ(texture.GetVideoMemorySize(), c.mBytes) << c.mWidth << "x" << c.mHeight;
        EXPECT_EQ(texture.GetD3DFormat(), GL_RGB);
        // The flag follows the chain that was really built: the 1 x 1 case asks for mips, gets a
        // single level and so reports none.
        EXPECT_EQ(texture.IsMipMapped(), c.mLevels > 1);
    }
}

TEST_F(K3TextureNullTest, SamplerStateWithoutANameMakesNoCall) {
    K3Texture texture;
    texture.ApplySamplerState();
    EXPECT_EQ(GetGlTotalCallCount(), 0u);
    EXPECT_FALSE(texture.HasTextureData());
    // The device flag that a new texture starts with is taken back here: with no GL name to set
    // parameters on, the call drops the claim to device data instead of touching GL.
    EXPECT_EQ(texture.GetTextureDataFormats() & K3Texture::eTxDataDevice, 0u);
}

TEST_F(K3TextureNullTest, DirectionRampIsBuiltOnce) {
    K3Texture texture;
    EXPECT_TRUE(texture.CreateDirectionRamp());
    const uint32_t name = texture.GetGLTexture();
    // False means that nothing was built because the ramp is already there. The counts below show
    // that the second call neither generates a name nor uploads again.
    EXPECT_FALSE(texture.CreateDirectionRamp());
    EXPECT_EQ(GetGlCallCount(eGl_TexImage2D), 1u);
    EXPECT_EQ(GetGlCallCount(eGl_GenTextures), 1u);
    EXPECT_EQ(texture.GetGLTexture(), name);
    EXPECT_EQ(texture.GetType(), int32_t(K3Texture::eTypeDirectionRamp));
    EXPECT_EQ(texture.GetVideoMemorySize(), 1024);
}

// Records what release hands its callbacks.
struct TextureReleaseProbe final : FunctionBase {
    // Both pointers lead to locals of the test, which must outlive any texture that still holds
    // the probe.
    std::vector<void*>* mpSeen;
    TypeDescription** mppDescription;
    TextureReleaseProbe(std::vector<void*>* seen, TypeDescription** description)
        : mpSeen(seen), mppDescription(description) {}
    // Probes compare by identity, so two of them writing to the same vector still count as
    // different callbacks.
    bool IsEqual(const FunctionBase* other) const override { return other == this; }
    void Call(void* argument, TypeDescription* description) override {
        mpSeen->push_back(argument);
        *mppDescription = description;
    }
};

TEST_F(K3TextureNullTest, ReleaseCallbacksRunOnceWithTheTexture) {
    // Declared before the texture and so destroyed after it; a callback still attached when the
    // texture goes would have somewhere valid to write.
    std::vector<void*> seen;
    TypeDescription* description = nullptr;
    K3Texture texture;
    texture.CreateSolidColor(Color{1.0f, 0.5f, 0.0f, 1.0f});
    // A solid colour is a single texel, 4 bytes, and switches filtering off, where the default
    // sampler state has it on.
    EXPECT_EQ(texture.GetSamplerState().GetField(K3SamplerStateBlock::eSamplerFiltered), 0u);
    EXPECT_EQ(texture.GetVideoMemorySize(), 4);
    texture.GetReleaseCallbacks().Add(new TextureReleaseProbe(&seen, &description));
    texture.CreateLinearRamp(); // releases first
    EXPECT_EQ(seen, std::vector<void*>{&texture});
    EXPECT_EQ(description, GetK3TextureDescription());
    EXPECT_TRUE(texture.GetReleaseCallbacks().IsEmpty());
    // The list was emptied when the ramp's creation released the old image, so this second release
    // has no one to tell and the count stays at one.
    texture.ReleaseTextureData();
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(K3TextureNullTest, CaptureReadsRgbOrFallsBackToRgba) {
    TextureTestView view;
    view.mWidth = 6;
    view.mHeight = 3;
    // Puts the test's view in place as the process's view service until the end of the scope. The
    // view is declared first, so it is still alive when the service is handed back.
    ScopedServiceGroup<PlatformViewServices> scoped(view);
    // The first pass lets the RGB read succeed, so one read is enough. The second makes the first
    // read fail with an error, and the capture must read again as RGBA. Both passes have to end in
    // the same format, size and memory figure, so a caller cannot tell which way was taken.
    for (bool refused : {false, true}) {
        ResetGlCallCounts();
        if (refused)
            InjectGlError(eGl_ReadPixels, GL_INVALID_OPERATION, 1);
        K3Texture texture;
        ASSERT_TRUE(texture.CaptureBackBuffer());
        EXPECT_EQ(GetGlCallCount(eGl_ReadPixels), refused ? 2u : 1u);
        EXPECT_EQ(texture.GetD3DFormat(), K3Texture::kCaptureFormat);
        EXPECT_EQ(texture.GetWidth(), 6);
        EXPECT_EQ(texture.GetHeight(), 3);
        // A capture is counted at 3 bytes a texel, unlike the 4 of created textures: 6 x 3 x 3 =
        // 54, also when the pixels arrived as RGBA.
        EXPECT_EQ(texture.GetVideoMemorySize(), 6 * 3 * 3);
        // Capturing changes wrap U from its default of 1 to 0.
        EXPECT_EQ(texture.GetSamplerState().GetField(K3SamplerStateBlock::eSamplerWrapU), 0u);
        ClearGlErrorInjection();
    }
    // A view with no width has nothing to read: the capture reports failure and leaves no GL name
    // behind.
    view.mWidth = 0;
    K3Texture none;
    EXPECT_FALSE(none.CaptureBackBuffer());
    EXPECT_EQ(none.GetGLTexture(), 0u);
}

TEST_F(K3TextureNullTest, AttachedNamesAreNotDeleted) {
    TextureTestView view;
    view.mWidth = 320;
    view.mHeight = 240;
    // An arbitrary number that no texture call handed out. The texture must pass it on unchanged
    // and, as it does not own it, must not delete it.
    view.mTexture = 77;
    ScopedServiceGroup<PlatformViewServices> scoped(view);
    K3Texture attached;
    ASSERT_TRUE(attached.AttachBackBuffer());
    EXPECT_EQ(attached.GetGLTexture(), 77u);
    EXPECT_FALSE(attached.OwnsGLTexture());
    EXPECT_EQ(attached.GetWidth(), 320);
    EXPECT_EQ(attached.GetType(), int32_t(K3Texture::eTypeRenderSurface));
    attached.ReleaseTextureData();
    EXPECT_EQ(attached.GetGLTexture(), 0u);
    EXPECT_EQ(GetGlCallCount(eGl_DeleteTextures), 0u);

    // A screen surface has a size but no texture: the name stays 0 and the width is 320 + 1 for
    // frame buffer index 1.
    ASSERT_TRUE(attached.AttachScreenSurface(1));
    EXPECT_EQ(attached.GetGLTexture(), 0u);
    EXPECT_EQ(attached.GetWidth(), 321);
    view.mWidth = 640;
    // Takes the view's size again after it has changed. Index 0 adds nothing, so the width is
    // exactly 640.
    attached.UpdateScreenSize(0);
    EXPECT_EQ(attached.GetWidth(), 640);
}

// A copy shares the counted record: whichever of the two goes last deletes the name and the nested
// textures, each once.
TEST_F(K3TextureNullTest, CopiesShareNamesAndNestedTexturesUntilTheLastOwner) {
    // Both destruction orders are run, because the source has no special standing: the shared
    // record belongs to whichever owner is left.
    for (bool sourceFirst : {false, true}) {
        ResetGlCallCounts();
        auto source = std::make_unique<K3Texture>();
        source->CreateRenderTexture(4, 4);
        auto* nested = new K3Texture;
        nested->CreateRenderTexture(2, 2);
        source->SetEmbeddedTextureB(nested);
        auto copy = std::make_unique<K3Texture>(*source);
        EXPECT_EQ(copy->GetGLTexture(), source->GetGLTexture());
        EXPECT_TRUE(copy->OwnsGLTexture());
        // The texture given to SetEmbeddedTextureB is the one that GetAttachedTexture returns. The
        // copy holds the same nested object, not a clone, so deleting it with the first owner
        // would leave the other with a dangling pointer.
        EXPECT_EQ(copy->GetAttachedTexture(), nested);
        EXPECT_EQ(copy->GetSharedOwnerCount(), 2);
        if (sourceFirst)
            source.reset();
        else
            copy.reset();
        EXPECT_EQ(GetGlCallCount(eGl_DeleteTextures), 0u) << sourceFirst;
        (sourceFirst ? copy : source).reset();
        // Two deletions are the shared name and the nested texture's name. Three or four would
        // mean that both owners had deleted.
        EXPECT_EQ(GetGlCallCount(eGl_DeleteTextures), 2u) << sourceFirst;
    }
}

// ---- On the ES 2 context ----

class K3TextureGlTest : public GlTest {};

// The texture's level 0 read through a frame buffer, RGBA rows from the texture's first row.
std::vector<uint8_t> ReadTextureTexels(const K3Texture& texture) {
    // ES 2 has no call that reads a texture back, so the texture is attached to a temporary frame
    // buffer and its pixels are read from there.
    GLuint framebuffer = 0;
    GL::GenFramebuffers(1, &framebuffer);
    GL::BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    GL::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.GetGLTexture(), 0);
    std::vector<uint8_t> texels(size_t(texture.GetWidth()) * size_t(texture.GetHeight()) * 4);
    // A function that returns a value cannot use the ASSERT macros, so an incomplete frame buffer
    // is reported here and the read still goes ahead.
    EXPECT_EQ(GL::CheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    GL::PixelStorei(GL_PACK_ALIGNMENT, 1);
    GL::ReadPixels(0, 0, texture.GetWidth(), texture.GetHeight(), GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    // Leaves frame buffer 0 bound, not the one that was bound before. A test that goes on to draw
    // into the view or capture it must bind the view's frame buffer again first.
    GL::BindFramebuffer(GL_FRAMEBUFFER, 0);
    GL::DeleteFramebuffers(1, &framebuffer);
    return texels;
}

TEST_F(K3TextureGlTest, StepRampHasThreeBands) {
    K3Texture ramp;
    ramp.CreateStepRamp(64, 4, Color{0.7f, 0.7f, 0.7f, 1.0f}, Color::White, 3);
    ASSERT_NE(ramp.GetGLTexture(), 0u);
    const std::vector<uint8_t> texels = ReadTextureTexels(ramp);
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 64; ++x) {
            // 64 columns in 3 steps make bands of 22, 22 and 20, the width being rounded up from
            // 21.33. The grey runs evenly from the first colour to the second and is truncated to
            // a byte: 0.7 x 255 = 178.5 gives 178, 0.85 x 255 = 216.75 gives 216, and white gives
            // 255.
            const uint8_t expected = x < 22 ? 178 : x < 44 ? 216 : 255;
            const uint8_t* texel = &texels[size_t(y * 64 + x) * 4];
            EXPECT_EQ(texel[0], expected) << x << "," << y;
            EXPECT_EQ(texel[2], expected) << x << "," << y;
            EXPECT_EQ(texel[3], 255) << x << "," << y;
        }
    }
    EXPECT_EQ(ramp.GetVideoMemorySize(), 64 * 4 * 4);
}

TEST_F(K3TextureGlTest, RepeatNeedsAPowerOfTwo) {
    const struct {
        int32_t mWidth;
        // Wrap is decided for each axis alone. 100 is not a power of two, so S is clamped even
        // though the sampler state asks for repeat, while the height of 8 keeps T repeating.
        GLint mWrapS;
    } kCases[] = {{100, GL_CLAMP_TO_EDGE}, {128, GL_REPEAT}};
    for (const auto& c : kCases) {
        K3Texture texture;
        texture.CreateTexture(c.mWidth, 8, true, false);
        GL::BindTexture(GL_TEXTURE_2D, texture.GetGLTexture());
        GLint wrapS = 0, wrapT = 0, minify = 0;
        GL::GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
        GL::GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
        GL::GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minify);
        GL::BindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(wrapS, c.mWrapS) << c.mWidth;
        EXPECT_EQ(wrapT, GL_REPEAT) << c.mWidth;
        EXPECT_EQ(minify, GL_LINEAR) << c.mWidth;
    }
    K3Texture mipped;
    mipped.CreateTexture(16, 2, false, true);
    // Filtering is changed after the upload, and the GL parameter is read back with no
    // ApplySamplerState call in between, so the setter itself has to bring the texture object up
    // to date.
    mipped.SetFiltering(false);
    GL::BindTexture(GL_TEXTURE_2D, mipped.GetGLTexture());
    GLint minify = 0;
    GL::GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minify);
    GL::BindTexture(GL_TEXTURE_2D, 0);
    // With a mip chain the unfiltered choice must still be a mipmap filter; plain GL_NEAREST would
    // leave the smaller levels unused.
    EXPECT_EQ(minify, GL_NEAREST_MIPMAP_NEAREST);
    EXPECT_EQ(GL::GetError(), GLenum(GL_NO_ERROR));
}

// The back buffer's top half red and bottom half blue: the capture's first texture row is the top.
TEST_F(K3TextureGlTest, CaptureReversesTheRows) {
    int32_t width = 0, height = 0;
    PlatformViewServices::Get().GetBackBufferSize(width, height);
    ASSERT_GT(width, 0);
    // At least two rows are needed, or one of the two halves painted below would be empty.
    ASSERT_GT(height, 1);
    GL::BindFramebuffer(GL_FRAMEBUFFER, PlatformViewServices::Get().GetDefaultFramebuffer());
    GL::Viewport(0, 0, width, height);
    GL::Enable(GL_SCISSOR_TEST);
    // GL counts scissor rows from the bottom, so this first box is the lower half.
    GL::Scissor(0, 0, width, height / 2);
    GL::ClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    GL::Clear(GL_COLOR_BUFFER_BIT);
    // Takes the remaining rows and not height / 2 again, so that an odd height leaves no unpainted
    // row at the top.
    GL::Scissor(0, height / 2, width, height - height / 2);
    GL::ClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    GL::Clear(GL_COLOR_BUFFER_BIT);
    // The context is shared by the GL tests, and a scissor left on would cut their clears as well.
    GL::Disable(GL_SCISSOR_TEST);

    K3Texture capture;
    ASSERT_TRUE(capture.CaptureBackBuffer());
    EXPECT_EQ(capture.GetD3DFormat(), K3Texture::kCaptureFormat);
    const std::vector<uint8_t> texels = ReadTextureTexels(capture);
    const uint8_t* first = &texels[0];
    // Start of the last row, 4 bytes a texel: for a 320 x 240 buffer that is 239 x 320 x 4 =
    // 305920. GL reads the bottom row first, so without the reversal red and blue would change
    // places in the checks below.
    const uint8_t* last = &texels[size_t(height - 1) * size_t(width) * 4];
    EXPECT_EQ(first[0], 255);
    EXPECT_EQ(first[2], 0);
    EXPECT_EQ(last[0], 0);
    EXPECT_EQ(last[2], 255);
    EXPECT_EQ(GL::GetError(), GLenum(GL_NO_ERROR));
}

// A capture travels as the texture file a save carries: written from its pixel copy, read back as
// a device texture with the same pixels (red and blue keep exactly in 565).
TEST_F(K3TextureGlTest, ACaptureTravelsAsATextureFile) {
    int32_t width = 0, height = 0;
    PlatformViewServices::Get().GetBackBufferSize(width, height);
    ASSERT_GT(height, 1);
    GL::BindFramebuffer(GL_FRAMEBUFFER, PlatformViewServices::Get().GetDefaultFramebuffer());
    GL::Viewport(0, 0, width, height);
    GL::Enable(GL_SCISSOR_TEST);
    // Split left and right this time: the reversal of rows does not affect it, so any swap of
    // columns or of red and blue shows in the two corner texels.
    GL::Scissor(0, 0, width / 2, height);
    GL::ClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    GL::Clear(GL_COLOR_BUFFER_BIT);
    GL::Scissor(width / 2, 0, width - width / 2, height);
    GL::ClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    GL::Clear(GL_COLOR_BUFFER_BIT);
    GL::Disable(GL_SCISSOR_TEST);

    K3Texture capture;
    ASSERT_TRUE(capture.CaptureBackBuffer());
    // The pixel copy packs a texel with alpha in the top byte, then red, green and blue, which
    // differs from the byte order of a GL_RGBA read.
    EXPECT_EQ(capture.GetPixelCopyTexel(0, 0), 0xFF0000FFu);                   // blue on the left
    EXPECT_EQ(capture.GetPixelCopyTexel(uint32_t(width - 1), 0), 0xFFFF0000u); // red on the right
    std::vector<uint8_t> bytes;
    RenderFolderServices services;
    ASSERT_TRUE(services.WriteTextureFile(&capture, bytes));

    FileMemory file;
    file.Write(bytes.data(), int32_t(bytes.size()));
    // Writing leaves the position at the end of the file; the stream has to start reading at the
    // first byte.
    file.Seek(0, FileInterface::kSeekStart);
    K3Texture loaded;
    MetaStream stream;
    ASSERT_TRUE(stream.OpenFile(&file, MetaStream::eModeRead));
    // The loaded texture is filled by the same serialize operation the engine runs for any
    // described type, here with the stream in read mode.
    EXPECT_EQ(PerformMetaOperation(&loaded, GetK3TextureDescription(), nullptr, eMetaOpSerialize, &stream), eOpDone);
    EXPECT_FALSE(stream.HasError());
    stream.Close();
    ASSERT_EQ(loaded.GetWidth(), width);
    ASSERT_EQ(loaded.GetHeight(), height);
    EXPECT_EQ(ReadTextureTexels(loaded), ReadTextureTexels(capture));
    EXPECT_EQ(GL::GetError(), GLenum(GL_NO_ERROR));

    K3Texture empty;
    EXPECT_FALSE(services.WriteTextureFile(&empty, bytes)) << "no capture, no file";
}

TEST_F(K3TextureGlTest, AttachedBackBufferTextureSurvivesRelease) {
    GLuint viewTexture = 0;
    GL::GenTextures(1, &viewTexture);
    // A name from glGenTextures becomes a texture object only when it is first bound. Without
    // this, the IsTexture check at the end would be false whatever the release had done.
    GL::BindTexture(GL_TEXTURE_2D, viewTexture);
    GL::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GL::BindTexture(GL_TEXTURE_2D, 0);
    TextureTestView view;
    view.mWidth = 4;
    view.mHeight = 4;
    view.mTexture = viewTexture;
    {
        ScopedServiceGroup<PlatformViewServices> scoped(view);
        auto attached = std::make_unique<K3Texture>();
        ASSERT_TRUE(attached->AttachBackBuffer());
        EXPECT_EQ(attached->GetGLTexture(), viewTexture);
        // Destroyed while the test's view is still the installed service, so the whole life of the
        // attachment falls within the scope.
        attached.reset();
    }
    EXPECT_EQ(GL::IsTexture(viewTexture), GLboolean(GL_TRUE));
    // The name stayed with the test throughout, so the test has to delete it.
    GL::DeleteTextures(1, &viewTexture);
}

} // namespace

// Nested setters own what they are given: a replaced texture, or one under a non-finite key, goes.
TEST_F(K3TextureNullTest, NestedSettersDeleteWhatTheyReplace) {
    // Each texture made here has exactly one GL name, so one more deletion in the count means one
    // more nested texture destroyed. The owner has no name of its own and adds nothing.
    auto made = [] {
        auto* texture = new K3Texture;
        texture->CreateRenderTexture(2, 2);
        return texture;
    };
    K3Texture owner;
    owner.SetEmbeddedTextureA(made());
    // The first setter call replaced nothing; this one deletes the texture that the first put in.
    owner.SetEmbeddedTextureA(made());
    EXPECT_EQ(GetGlCallCount(eGl_DeleteTextures), 1u);
    // Detail textures are kept under a float key. Setting the same key twice replaces the entry,
    // so one deletion follows and the count stays at one.
    owner.SetDetailTexture(0.5f, made());
    owner.SetDetailTexture(0.5f, made());
    EXPECT_EQ(GetGlCallCount(eGl_DeleteTextures), 2u);
    // NaN is not equal even to itself, so an entry stored under it could not be found again. The
    // setter refuses the key but has already taken ownership, so it deletes the texture at once.
    owner.SetDetailTexture(std::nanf(""), made());
    EXPECT_EQ(GetGlCallCount(eGl_DeleteTextures), 3u);
    EXPECT_EQ(owner.GetDetailTextureCount(), 1);
    EXPECT_EQ(owner.GetDetailTexture(std::nanf("")), nullptr);
    // Null under an existing key removes the entry and deletes its texture, the fourth deletion.
    // The fifth comes from the release, which takes embedded texture A with it.
    owner.SetDetailTexture(0.5f, nullptr);
    EXPECT_EQ(owner.GetDetailTextureCount(), 0);
    EXPECT_EQ(GetGlCallCount(eGl_DeleteTextures), 4u);
    owner.ReleaseTextureData();
    EXPECT_EQ(GetGlCallCount(eGl_DeleteTextures), 5u);
    EXPECT_EQ(owner.GetEmbeddedTextureA(), nullptr);
}

// ---- Pixel queries over the pixel copy ----
namespace {

// Alpha sits in the top byte of a pixel copy texel; the overlap counts take a texel with this mask
// as opaque.
constexpr uint32_t kPixelOpaque = 0xFF000000u;

// A width x height copy, opaque where `pattern` has '#', texel index in the low bytes.
K3Texture* PixelTexture(uint32_t width, uint32_t height, const char* pattern = nullptr) {
    // The caller owns the result. A pattern must have at least width x height characters, row
    // after row, since it is indexed without a length check.
    auto* texture = new K3Texture;
    std::vector<uint32_t> texels(size_t(width) * height);
    // Numbering from 1 keeps every texel different from 0, the value GetTexel gives for a miss,
    // even where the pattern makes it transparent.
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = uint32_t(i + 1) | ((!pattern || pattern[i] == '#') ? kPixelOpaque : 0);
    EXPECT_TRUE(texture->SetPixelCopy(width, height, std::move(texels)));
    return texture;
}

} // namespace

TEST(K3TexturePixelTest, GetTexelTruncatesAndRangeTests) {
    std::unique_ptr<K3Texture> texture(PixelTexture(4, 2));
    const float inf = std::numeric_limits<float>::infinity();
    // On the 4 x 2 copy, (0.99, 0.99) is column 3.96 and row 1.98, cut to 3 and 1, so texel 1 x 4
    // + 3 = 7, numbered 8. -0.3 gives column -1.2, cut to -1 and outside. NaN, infinity and 1e30
    // do not fit an integer, and converting them is undefined in C++, so the range has to be
    // tested on the float.
    const struct {
        float mU, mV;
        uint32_t mIndex; // 0: no texel
    } kCases[] = {
        {0.0f, 0.0f, 1},         {0.99f, 0.99f, 8},        {0.5f, 0.5f, 7}, {1.0f, 0.0f, 0}, {0.0f, 1.0f, 0},
        {-0.5f / 4.0f, 0.0f, 1}, // truncation toward zero keeps column 0
        {-0.3f, 0.0f, 0},        {std::nanf(""), 0.0f, 0}, {0.0f, inf, 0},  {-inf, 0.0f, 0}, {1e30f, 0.0f, 0},
    };
    for (const auto& c : kCases) {
        const uint32_t texel = texture->GetTexel(c.mU, c.mV);
        EXPECT_EQ(texel, c.mIndex ? (c.mIndex | kPixelOpaque) : 0u) << c.mU << "," << c.mV;
    }
    K3Texture empty;
    EXPECT_EQ(empty.GetTexel(0.0f, 0.0f), 0u) << "a loaded or new texture has no pixel copy";
    // Three texels cannot fill 2 x 2. The refused call must leave the texture without a copy, not
    // with a size that its data does not cover.
    EXPECT_FALSE(empty.SetPixelCopy(2, 2, std::vector<uint32_t>(3)));
    EXPECT_EQ(empty.GetPixelCopyWidth(), 0u);
}

TEST(K3TexturePixelTest, CountOverlapStepsInFixedPoint) {
    std::unique_ptr<K3Texture> full4(PixelTexture(4, 1));
    std::unique_ptr<K3Texture> first4(PixelTexture(4, 1, "#..."));
    std::unique_ptr<K3Texture> full8(PixelTexture(8, 1));
    std::unique_ptr<K3Texture> square(PixelTexture(4, 4));
    std::unique_ptr<K3Texture> one(PixelTexture(1, 1));
    // 2048 texels on a size of 1 make this the dense side of the ratio case, where the other
    // texture has a single texel.
    std::unique_ptr<K3Texture> wide(PixelTexture(2048, 1));
    K3Texture empty;
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    // The counts are samples, not texels, so the denser texture sets them: 8 texels over a width
    // of 4 meet each texel of the 4-wide copy twice. In the ratio case one texel of A is walked in
    // steps of 1/1024, hence 1024. In the far case 3e9 + 4 rounds back to 3e9 in single precision,
    // so the boxes have no width left to share.
    const struct {
        const char* mCase;
        const K3Texture* mpA;
        Vector2 mPosA, mSizeA;
        const K3Texture* mpB;
        Vector2 mPosB, mSizeB;
        int32_t mCount;
    } kCases[] = {
        // Equal densities: both step a whole texel, so B's one opaque texel meets one of A's.
        {"equal densities", full4.get(), {0, 0}, {4, 1}, first4.get(), {0, 0}, {4, 1}, 1},
        {"equal densities, B over A", first4.get(), {0, 0}, {4, 1}, full4.get(), {0, 0}, {4, 1}, 1},
        {"same square", square.get(), {0, 0}, {4, 4}, square.get(), {0, 0}, {4, 4}, 16},
        // A at twice B's density on x: A steps a texel (8 samples), B half a texel; B's opaque
        // texel lies under two of A's, whichever is A.
        {"A twice as dense", full8.get(), {0, 0}, {4, 1}, first4.get(), {0, 0}, {4, 1}, 2},
        {"B twice as dense", first4.get(), {0, 0}, {4, 1}, full8.get(), {0, 0}, {4, 1}, 2},
        {"half overlap", square.get(), {0, 0}, {4, 4}, square.get(), {2, 0}, {4, 4}, 8},
        {"sharing an edge", square.get(), {0, 0}, {4, 4}, square.get(), {4, 0}, {4, 4}, 0},
        {"apart", square.get(), {0, 0}, {4, 4}, square.get(), {9, 9}, {4, 4}, 0},
        // B over 2048 times as dense: A's step would be below one and is kept at 1; the walk ends.
        {"density ratio above 1024", one.get(), {0, 0}, {1, 1}, wide.get(), {0, 0}, {1, 1}, 1024},
        {"zero size", square.get(), {0, 0}, {0, 4}, square.get(), {0, 0}, {4, 4}, 0},
        {"negative size", square.get(), {0, 0}, {4, 4}, square.get(), {0, 0}, {4, -4}, 0},
        {"NaN size", square.get(), {0, 0}, {nan, 4}, square.get(), {0, 0}, {4, 4}, 0},
        {"infinite position", square.get(), {inf, 0}, {4, 4}, square.get(), {0, 0}, {4, 4}, 0},
        {"far position", square.get(), {3e9f, 0}, {4, 4}, square.get(), {3e9f, 0}, {1e-6f, 4}, 0},
        {"empty copy", &empty, {0, 0}, {4, 4}, square.get(), {0, 0}, {4, 4}, 0},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(K3Texture::CountOverlap(*c.mpA, c.mPosA, c.mSizeA, *c.mpB, c.mPosB, c.mSizeB), c.mCount) << c.mCase;
}

TEST(K3TexturePixelTest, CountOverlapScaledPlacesBInATexels) {
    // Five of the nine texels are opaque, the even indices, so laying the checker on itself must
    // count 5 and not 9.
    std::unique_ptr<K3Texture> checker(PixelTexture(3, 3, "#.#.#.#.#"));
    std::unique_ptr<K3Texture> a(PixelTexture(4, 4));
    std::unique_ptr<K3Texture> b(PixelTexture(2, 2));
    K3Texture empty;
    // Each texel of B gives one sample, whatever the scale: its column times the scale plus the
    // position, truncated, is the column in A. At scale 2 the columns 0 and 1 land on 0 and 2, so
    // all 4 samples hit; at scale 4 they land on 0 and 4, and only one sample stays inside A. At
    // position -0.5 both columns truncate to 0, and the same texels of A count twice.
    const struct {
        const char* mCase;
        const K3Texture* mpA;
        const K3Texture* mpB;
        Vector2 mPos;
        float mScale;
        int32_t mCount;
    } kCases[] = {
        {"itself at scale 1", checker.get(), checker.get(), {0, 0}, 1.0f, 5},
        {"inside", a.get(), b.get(), {2, 1}, 1.0f, 4},
        {"corner", a.get(), b.get(), {3, 3}, 1.0f, 1},
        {"before the start", a.get(), b.get(), {-1, -1}, 1.0f, 1},
        {"column -0.5 truncates to 0", a.get(), b.get(), {-0.5f, 0}, 1.0f, 4},
        {"scale 2", a.get(), b.get(), {0, 0}, 2.0f, 4},
        {"scale 4 leaves A", a.get(), b.get(), {0, 0}, 4.0f, 1},
        {"zero scale", a.get(), b.get(), {0, 0}, 0.0f, 0},
        {"negative scale", a.get(), b.get(), {0, 0}, -1.0f, 0},
        {"NaN scale", a.get(), b.get(), {0, 0}, std::nanf(""), 0},
        {"infinite position", a.get(), b.get(), {std::numeric_limits<float>::infinity(), 0}, 1.0f, 0},
        {"huge position", a.get(), b.get(), {-3e9f, 3e9f}, 1.0f, 0},
        {"empty copy", &empty, b.get(), {0, 0}, 1.0f, 0},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(K3Texture::CountOverlapScaled(*c.mpA, *c.mpB, c.mPos, c.mScale), c.mCount) << c.mCase;
}
