/*
 * Exercises the GL call table without a context: first on the null backend, whose names, mapped
 * buffers, query answers, call counts, injected errors and recorded uploads are checked, then on a
 * table filled through a fake platform loader. The table and the counters are global, so the
 * fixture installs the null backend and zeroes the counts before each test and puts the null
 * backend back afterwards. That last step matters for the loader test, which leaves the table
 * pointing at the fake entries.
 */
#include "render/GlApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

class GlApiNullTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseNullGlApi();
        ResetGlCallCounts();
    }
    void TearDown() override { UseNullGlApi(); }
};

TEST_F(GlApiNullTest, NamesAreFreshAndMappedBuffersHoldTheirSize) {
    GLuint names[3] = {};
    GL::GenBuffers(2, names);
    GL::GenTextures(1, names + 2);
    EXPECT_NE(names[0], 0u);
    EXPECT_NE(names[0], names[1]);
    // This pair crosses object kinds, a buffer name against a texture name. The null backend keeps
    // them apart too, which a real GL does not promise.
    EXPECT_NE(names[1], names[2]);

    GL::BindBuffer(GL_ARRAY_BUFFER, names[0]);
    EXPECT_EQ(GL::MapBufferOES(GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES), nullptr) << "no storage yet";
    GL::BufferData(GL_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);
    auto* bytes = static_cast<uint8_t*>(GL::MapBufferOES(GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES));
    ASSERT_NE(bytes, nullptr);
    std::memset(bytes, 0xAB, 64); // the whole size is writable (ASan checks)
    EXPECT_EQ(GL::UnmapBufferOES(GL_ARRAY_BUFFER), GL_TRUE);

    GLint compiled = 0, linked = 0, maxSize = 0;
    GL::GetShaderiv(GL::CreateShader(GL_VERTEX_SHADER), GL_COMPILE_STATUS, &compiled);
    GL::GetProgramiv(GL::CreateProgram(), GL_LINK_STATUS, &linked);
    GL::GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    EXPECT_EQ(compiled, GL_TRUE);
    EXPECT_EQ(linked, GL_TRUE);
    EXPECT_EQ(maxSize, 4096);
    EXPECT_EQ(GL::GetError(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(HasGlExtension("GL_OES_vertex_array_object"));
    // The asked name is a prefix of the extension found just above, so a plain substring search
    // would wrongly answer yes; the match has to be on the whole word.
    EXPECT_FALSE(HasGlExtension("GL_OES_vertex"));
}

TEST_F(GlApiNullTest, CallsAreCountedPerEntry) {
    GL::Viewport(0, 0, 1, 1);
    GL::Viewport(0, 0, 2, 2);
    GL::Enable(GL_BLEND);
    EXPECT_EQ(GetGlCallCount(eGl_Viewport), 2u);
    EXPECT_EQ(GetGlCallCount(eGl_Enable), 1u);
    EXPECT_EQ(GetGlTotalCallCount(), 3u);
    ResetGlCallCounts();
    EXPECT_EQ(GetGlTotalCallCount(), 0u);
}

TEST_F(GlApiNullTest, InjectedErrorFollowsEachCallOfItsEntry) {
    InjectGlError(eGl_BufferData, GL_OUT_OF_MEMORY, 2);
    EXPECT_EQ(GL::GetError(), GLenum(GL_NO_ERROR)) << "no call of the entry yet";
    GL::BufferData(GL_ARRAY_BUFFER, 4, nullptr, GL_STATIC_DRAW);
    EXPECT_EQ(GL::GetError(), GLenum(GL_OUT_OF_MEMORY));
    EXPECT_EQ(GL::GetError(), GLenum(GL_NO_ERROR)) << "once per call";
    GL::BufferData(GL_ARRAY_BUFFER, 4, nullptr, GL_STATIC_DRAW);
    EXPECT_EQ(GL::GetError(), GLenum(GL_OUT_OF_MEMORY));
    GL::BufferData(GL_ARRAY_BUFFER, 4, nullptr, GL_STATIC_DRAW);
    EXPECT_EQ(GL::GetError(), GLenum(GL_NO_ERROR)) << "spent after two";
}

TEST_F(GlApiNullTest, UploadsAreRecordedWithTheirBytesOnlyWhileRecording) {
    // 32 bytes serve both uploads that carry data: 4 x 2 texels of 16 bits read the first 16, the
    // compressed image reads all 32.
    std::vector<uint8_t> pixels(4 * 2 * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 3);
    GL::TexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 4, 2, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, pixels.data());
    EXPECT_TRUE(GetNullGlUploads().empty()) << "nothing is kept unless a test asks";

    RecordNullGlUploadsForTests(true);
    GL::TexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 4, 2, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, pixels.data());
    // An upload without data allocates storage only and leaves no record, which is why three calls
    // give two entries.
    GL::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GL::CompressedTexImage2D(GL_TEXTURE_2D, 0, 0x8C00, 8, 8, 0, 32, pixels.data());
    pixels.assign(pixels.size(), 0); // the record is a copy taken at the call
    ASSERT_EQ(GetNullGlUploads().size(), 2u);
    EXPECT_EQ(GetNullGlUploads()[0].mBytes, 16u);
    EXPECT_EQ(GetNullGlUploads()[1].mBytes, 32u);
    for (size_t i = 0; i < 32; ++i)
        ASSERT_EQ(GetNullGlUploads()[1].mData[i], uint8_t(i * 3)) << i;
    EXPECT_EQ(GetNullGlUploads()[0].mData,
              std::vector<uint8_t>(GetNullGlUploads()[1].mData.begin(), GetNullGlUploads()[1].mData.begin() + 16));
    // Switching the recording off also drops what was recorded, so nothing carries over into a
    // later test.
    RecordNullGlUploadsForTests(false);
    EXPECT_TRUE(GetNullGlUploads().empty());
}

// A platform loader that knows a few names and records what it was asked.
std::vector<std::string> gAskedNames;
void GL_APIENTRY FakeViewport(GLint, GLint, GLsizei, GLsizei) {}
void GL_APIENTRY FakeGenFramebuffersOes(GLsizei, GLuint*) {}

// Each asked name is logged before it is answered, so the test can check the lookups that fail as
// well as the two that succeed.
void* FakeGetProc(const char* name) {
    gAskedNames.emplace_back(name);
    if (std::strcmp(name, "glViewport") == 0)
        return reinterpret_cast<void*>(&FakeViewport);
    if (std::strcmp(name, "glGenFramebuffersOES") == 0)
        return reinterpret_cast<void*>(&FakeGenFramebuffersOes);
    return nullptr;
}

TEST_F(GlApiNullTest, LoadingPrefersOesFramebufferEntriesOnApi1AndFallsBackToNull) {
    gAskedNames.clear();
    EXPECT_TRUE(LoadGlApi(&FakeGetProc, 1)) << "API 1 needs no ES 2 core entries";
    EXPECT_FALSE(IsNullGlApi());
    EXPECT_EQ(GetGlApiVersion(), 1);
    EXPECT_EQ(gGlTable.Viewport, &FakeViewport);
    EXPECT_EQ(gGlTable.GenFramebuffers, &FakeGenFramebuffersOes);
    EXPECT_NE(std::find(gAskedNames.begin(), gAskedNames.end(), "glBindFramebufferOES"), gAskedNames.end());
    // The suffixed name is tried for frame buffer entries, which API 1 has only as an extension; a
    // core entry such as the viewport is not asked for under an OES name.
    EXPECT_EQ(std::find(gAskedNames.begin(), gAskedNames.end(), "glViewportOES"), gAskedNames.end());
    // A missing entry answers like the null backend instead of crashing.
    GLuint name = 0;
    GL::GenTextures(1, &name);
    EXPECT_NE(name, 0u);

    EXPECT_FALSE(LoadGlApi(&FakeGetProc, 2)) << "API 2 lacks its core entries";
}

} // namespace
