/*
 * Checks how vertex array objects are built, cached and bound, how texture units are cached, and
 * how draw ranges are bounds-checked. The first group of tests runs on the null GL backend and
 * judges the code by its call counts; the last two run on a GL context and read back state and
 * pixels. The bound array, the texture-unit cache and the call counters outlive a single test, so
 * both fixtures reset bindings around each test, and tests clear the counters just before the
 * calls they measure. Buffers go into a K3VertexArray, Bind picks or builds the object for a
 * stream mask, and DrawPrimitives issues the ranges.
 */
#include "GlTestContext.h"
#include "common/ConsoleCapture.h"
#include "core/Color.h"
#include "render/GlApi.h"
#include "render/K3IndexBuffer.h"
#include "render/K3RenderInst.h"
#include "render/K3Texture.h"
#include "render/K3VertexArray.h"
#include "render/K3VertexArrayEffectData.h"
#include "render/K3VertexBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

using VAComponent = K3VertexComponent;

// Positions (3 floats, kind 0) and texture coordinates (2 floats, kind 1) in one static buffer.
void MakeVaoTestBuffer(K3VertexBuffer& buffer, int32_t vertices) {
    // Three 4-byte floats put the texture coordinates at offset 12, and their two floats end the
    // vertex at byte 20, the stride given to Create.
    buffer.SetComponent(0, 0, 3, VAComponent::eVTypeFloat);
    buffer.SetComponent(1, 12, 2, VAComponent::eVTypeFloat);
    // A failed ASSERT in a void helper returns from the helper only; the calling test carries on
    // with a buffer that was not created.
    ASSERT_TRUE(buffer.Create(vertices, 20, 1, K3VertexBuffer::eUsageStatic));
}

// One draw range on the stack.
struct VaoTestDraw {
    K3DrawRange mRange;
    K3RenderInst mInstance;

    // The instance is handed the address of the range beside it, so a copy of this struct would
    // still refer to the range of the original. The count is in primitives, not vertices.
    VaoTestDraw(K3VertexArray* array, uint16_t mode, uint16_t start, uint16_t count) {
        mRange.mMode = mode;
        mRange.mStart = start;
        mRange.mCount = count;
        mInstance.mpVertexArray = array;
        mInstance.AddDrawRange(&mRange);
    }
};

// A GL whose only answer is an extension list without 32-bit indices.
const GLubyte* GL_APIENTRY VaoTestGetString(GLenum name) {
    // Names other than GL_EXTENSIONS give an empty string, not null, so a caller can search the
    // result without a check.
    return reinterpret_cast<const GLubyte*>(name == GL_EXTENSIONS ? "GL_OES_vertex_array_object GL_OES_mapbuffer" : "");
}
// Null for the other entry points is what makes LoadGlApi report failure in the test that uses
// this loader.
void* VaoTestGetProc(const char* name) {
    return strcmp(name, "glGetString") == 0 ? reinterpret_cast<void*>(&VaoTestGetString) : nullptr;
}

// Runs on the null backend, where GL calls are counted but need no context.
class VertexArrayEffectDataTest : public ::testing::Test {
protected:
    // The order matters: ResetBindings makes GL calls itself, so the null backend has to be in
    // place before it, and the counters are cleared last so that those calls do not show up in a
    // test.
    void SetUp() override {
        UseNullGlApi();
        ResetBindings();
        ResetGlCallCounts();
    }
    // Runs once the arrays and textures local to the test body are destroyed, so no cached binding
    // reaches the next test. The null backend is set again because a test may have loaded another
    // table.
    void TearDown() override {
        ResetBindings();
        UseNullGlApi();
    }
};

} // namespace

// Objects are cached per array and stream mask. The test follows two masks on one array through
// building, rebinding and release.
TEST_F(VertexArrayEffectDataTest, EachFlagMaskGetsOneObjectAndRepeatedBindsAreSkipped) {
    K3VertexBuffer buffer;
    MakeVaoTestBuffer(buffer, 4);
    K3VertexArray array;
    array.SetVertexBuffer(&buffer);
    // Creating the buffer made GL calls of its own; counting starts after them.
    ResetGlCallCounts();

    K3VertexArrayEffectData_GL::Bind(&array, nullptr, 0x7);
    // Building may bind as well, so the test takes the count after the first Bind as its baseline
    // and requires only that the second adds nothing.
    const uint32_t bindsAfterFirst = GetGlCallCount(eGl_BindVertexArrayOES);
    K3VertexArrayEffectData_GL::Bind(&array, nullptr, 0x7);
    EXPECT_EQ(GetGlCallCount(eGl_BindVertexArrayOES), bindsAfterFirst) << "the same pair binds once";
    EXPECT_EQ(GetGlCallCount(eGl_GenVertexArraysOES), 1u);

    // A mask decides which attributes an object enables, so 0x1 cannot share the object built for
    // 0x7.
    K3VertexArrayEffectData_GL::Bind(&array, nullptr, 0x1);
    EXPECT_EQ(GetGlCallCount(eGl_GenVertexArraysOES), 2u);
    EXPECT_EQ(array.GetEffectDataCount(), 2);
    // Both masks already have an entry, so these calls look up and do not build; the Gen count is
    // still 2 further down.
    K3VertexArrayEffectData_GL* first = K3VertexArrayEffectData_GL::FindOrCreate(&array, 0x7);
    K3VertexArrayEffectData_GL* second = K3VertexArrayEffectData_GL::FindOrCreate(&array, 0x1);
    EXPECT_NE(first->GetVertexArrayObject(), second->GetVertexArrayObject());
    EXPECT_EQ(array.FindEffectData(K3VertexArrayEffectData_GL::GetKindTag(), 0x7), first);
    // The lookup key is the kind tag together with the mask: mask 0x7 exists, but not under this
    // tag.
    EXPECT_EQ(array.FindEffectData(Symbol("K3VertexArrayEffectData_FF"), 0x7), nullptr);

    // Going back to the first mask binds its object again without building.
    const uint32_t binds = GetGlCallCount(eGl_BindVertexArrayOES);
    K3VertexArrayEffectData_GL::Bind(&array, nullptr, 0x7);
    EXPECT_EQ(GetGlCallCount(eGl_BindVertexArrayOES), binds + 1);
    EXPECT_EQ(GetGlCallCount(eGl_GenVertexArraysOES), 2u);
    EXPECT_EQ(K3VertexArrayEffectData_GL::GetBoundArray(), &array);
    EXPECT_EQ(K3VertexArrayEffectData_GL::GetBoundStreamFlags(), 0x7u);

    // The object for 0x7 is bound at this point, so releasing must also clear the record of the
    // bound array, or a later Bind of the same pair would be skipped although its object is gone.
    array.ReleaseDeviceObjects();
    EXPECT_EQ(GetGlCallCount(eGl_DeleteVertexArraysOES), 2u);
    EXPECT_EQ(array.GetEffectDataCount(), 0);
    EXPECT_EQ(K3VertexArrayEffectData_GL::GetBoundArray(), nullptr) << "a deleted object is no longer bound";
}

// Attributes enabled while building, by what the pass asks and what the array supplies.
TEST_F(VertexArrayEffectDataTest, AttributesFollowFlagsBuffersAndTypes) {
    K3VertexBuffer positions;
    MakeVaoTestBuffer(positions, 4);
    K3VertexBuffer memoryNormals; // no GL name
    memoryNormals.SetComponent(2, 0, 3, VAComponent::eVTypeFloat);
    ASSERT_TRUE(memoryNormals.Create(4, 12, 2, K3VertexBuffer::eUsageMemory));
    K3VertexBuffer packed; // no GL attribute type
    packed.SetComponent(7, 0, 3, VAComponent::eVTypePackedNormal);
    ASSERT_TRUE(packed.Create(4, 4, 2, K3VertexBuffer::eUsageStatic));

    K3VertexArray array;
    // Each call claims the kinds its buffer has: 0 and 1 (bits 0x3), then 2 (bit 0x4), then 7 (bit
    // 0x80).
    array.SetVertexBuffer(&positions);
    array.SetVertexBuffer(&memoryNormals);
    array.SetVertexBuffer(&packed);

    // An attribute is enabled when the mask asks for its kind and the buffer has both a GL name
    // and a GL type. So 0x4 gives 0 for the memory buffer, 0x80 gives 0 for the packed type, and
    // 0x3FFF, which asks for all 14 kinds, still gives only kinds 0 and 1.
    const struct {
        uint32_t mFlags;
        uint32_t mEnabled;
    } cases[] = {{0x3, 2}, {0x1, 1}, {0x0, 0}, {0x4, 0}, {0x80, 0}, {0x3FFF, 2}};
    for (const auto& c : cases) {
        ResetGlCallCounts();
        // No mask occurs twice in the table, so each call builds a new object; a repeated mask
        // would be found in the cache and count nothing.
        K3VertexArrayEffectData_GL::FindOrCreate(&array, c.mFlags);
        EXPECT_EQ(GetGlCallCount(eGl_EnableVertexAttribArray), c.mEnabled) << c.mFlags;
        EXPECT_EQ(GetGlCallCount(eGl_VertexAttribPointer), c.mEnabled) << c.mFlags;
        // The 14 attributes are each set one way or the other. Mask 0x3 gives 2 enables and 12
        // disables.
        EXPECT_EQ(GetGlCallCount(eGl_DisableVertexAttribArray), 14 - c.mEnabled) << c.mFlags;
    }
}

// ResetBindings clears the binding state but keeps the objects that were built.
TEST_F(VertexArrayEffectDataTest, ResetBindingsForgetsTheBindingAndUnbindsTextures) {
    K3VertexBuffer buffer;
    MakeVaoTestBuffer(buffer, 4);
    K3VertexArray array;
    array.SetVertexBuffer(&buffer);
    K3Texture texture;
    texture.CreateTexture(4, 4, false, false);
    ASSERT_NE(texture.GetGLTexture(), 0u);
    ResetBindings(); // the upload left the units unknown

    K3VertexArrayEffectData_GL::Bind(&array, nullptr, 0x3);
    ResetGlCallCounts();
    // The valid units are 0 to 31. The second 5 finds its texture already recorded, and the last
    // two values lie just outside the range at either end.
    for (int32_t unit : {0, 5, 5, 31, 32, -1})
        BindTextureUnit(unit, &texture);
    EXPECT_EQ(GetGlCallCount(eGl_BindTexture), 3u) << "units 0, 5 and 31 once each; 32 and -1 ignored";
    // A skipped bind must not switch the active unit either, so the two counts match.
    EXPECT_EQ(GetGlCallCount(eGl_ActiveTexture), 3u);

    ResetGlCallCounts();
    // Only the three units known to hold a texture are unbound, plus one call for the vertex array
    // object.
    ResetBindings();
    EXPECT_EQ(GetGlCallCount(eGl_BindVertexArrayOES), 1u);
    EXPECT_EQ(GetGlCallCount(eGl_BindTexture), 3u);
    EXPECT_EQ(K3VertexArrayEffectData_GL::GetBoundArray(), nullptr);

    ResetGlCallCounts();
    // The object survived the reset: it is bound again, but none is generated.
    K3VertexArrayEffectData_GL::Bind(&array, nullptr, 0x3);
    EXPECT_EQ(GetGlCallCount(eGl_BindVertexArrayOES), 1u) << "the same pair binds after a reset";
    EXPECT_EQ(GetGlCallCount(eGl_GenVertexArraysOES), 0u);
    // Unit 0 is empty after the reset, so the first call binds and the second, with null, unbinds.
    // Null is a recorded state like any texture.
    BindTextureUnit(0, &texture);
    BindTextureUnit(0, nullptr);
    EXPECT_EQ(GetGlCallCount(eGl_BindTexture), 2u);
}

// After an invalidation the contents of the units count as unknown, which is different from empty:
// even the texture bound last has to be bound again.
TEST_F(VertexArrayEffectDataTest, InvalidatedUnitsBindAgain) {
    K3Texture texture;
    texture.CreateTexture(4, 4, false, false);
    BindTextureUnit(3, &texture);
    InvalidateTextureUnits();
    ResetGlCallCounts();
    BindTextureUnit(3, &texture);
    EXPECT_EQ(GetGlCallCount(eGl_BindTexture), 1u) << "the unit may hold another texture";
    BindTextureUnit(3, &texture);
    EXPECT_EQ(GetGlCallCount(eGl_BindTexture), 1u);
    InvalidateTextureUnits();
    ResetGlCallCounts();
    // With unknown units the reset cannot limit itself to those in use, as it did with three units
    // in the test above, and has to clear all 32.
    ResetBindings();
    EXPECT_EQ(GetGlCallCount(eGl_BindTexture), 32u) << "every unit may hold a texture";
}

// Texture work outside drawing binds on the active unit, and a deleted name may come back for a new
// texture: either way the cached unit no longer holds what the cache says.
TEST_F(VertexArrayEffectDataTest, TextureWorkOutsideDrawingMakesUnitsBindAgain) {
    K3Texture drawn;
    drawn.CreateTexture(4, 4, false, false);
    BindTextureUnit(0, &drawn);
    K3Texture other;
    // The upload binds this texture on the active unit, which is unit 0 after the bind above, so
    // GL no longer has `drawn` there.
    other.CreateSolidColor(Color{1.0f, 0.0f, 0.0f, 1.0f});
    ResetGlCallCounts();
    BindTextureUnit(0, &drawn);
    EXPECT_EQ(GetGlCallCount(eGl_BindTexture), 1u) << "an upload bound another texture";

    // Unit 0 holds `drawn`, not the texture being deleted, yet it has to bind again: the deletion
    // makes the cache forget more than the unit that held the deleted name.
    other.ReleaseTextureData();
    ResetGlCallCounts();
    BindTextureUnit(0, &drawn);
    EXPECT_EQ(GetGlCallCount(eGl_BindTexture), 1u) << "a deleted name may be reused";
}

// In GL the element buffer binding is part of the vertex array object. Lock binds the index buffer
// to that target, so an object left bound would have its captured index buffer changed.
TEST_F(VertexArrayEffectDataTest, RebindingTheElementTargetUnbindsTheObject) {
    K3VertexBuffer buffer;
    MakeVaoTestBuffer(buffer, 4);
    K3IndexBuffer indices;
    ASSERT_TRUE(indices.Create(6, K3IndexBuffer::kFormat16, 0));
    K3VertexArray array;
    array.SetVertexBuffer(&buffer);
    array.SetIndexBuffer(&indices);
    K3VertexArrayEffectData_GL::Bind(&array, nullptr, 0x1);
    ASSERT_EQ(K3VertexArrayEffectData_GL::GetBoundArray(), &array);
    ASSERT_TRUE(indices.Lock());
    EXPECT_EQ(K3VertexArrayEffectData_GL::GetBoundArray(), nullptr);
    EXPECT_TRUE(indices.Unlock());
}

// With n primitives, separate lines need 2n vertices, a loop n, a line strip n + 1, separate
// triangles 3n, and strips and fans n + 2. Points and unknown modes give 0, and DrawPrimitives
// issues no draw for a points range.
TEST_F(VertexArrayEffectDataTest, PrimitiveVertexCounts) {
    const struct {
        uint32_t mMode;
        uint32_t mPrimitives;
        uint32_t mVertices;
    } cases[] = {
        {GL_LINES, 3, 6},          {GL_LINE_LOOP, 3, 3},    {GL_LINE_STRIP, 3, 4}, {GL_TRIANGLES, 3, 9},
        {GL_TRIANGLE_STRIP, 3, 5}, {GL_TRIANGLE_FAN, 2, 4}, {GL_POINTS, 3, 0},     {0x1234, 3, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetPrimitiveVertexCount(c.mMode, c.mPrimitives), c.mVertices) << c.mMode;
}

// Without indices a range draws with glDrawArrays when it stays inside stream 0's vertices.
TEST_F(VertexArrayEffectDataTest, RangesWithoutIndicesStayInsideTheVertices) {
    K3VertexBuffer buffer;
    MakeVaoTestBuffer(buffer, 5);
    K3VertexArray array;
    array.SetVertexBuffer(&buffer);
    // A range fits when start plus vertex count is at most 5. The strip from 1 needs 1 + 5 = 6 and
    // is dropped; the fan from 2 needs 2 + 3 = 5 and just fits. Zero primitives and points have no
    // vertices to draw.
    const struct {
        uint16_t mMode;
        uint16_t mStart;
        uint16_t mCount;
        uint32_t mDraws;
    } cases[] = {
        {GL_TRIANGLE_STRIP, 0, 3, 1},                          // 5 vertices
        {GL_TRIANGLE_STRIP, 1, 3, 0},                          // runs to vertex 6
        {GL_TRIANGLES, 0, 1, 1},      {GL_TRIANGLES, 0, 3, 0}, // 9 vertices
        {GL_TRIANGLE_FAN, 2, 1, 1},   {GL_TRIANGLES, 0, 0, 0}, {GL_POINTS, 0, 3, 0},
    };
    for (const auto& c : cases) {
        ResetGlCallCounts();
        VaoTestDraw draw(&array, c.mMode, c.mStart, c.mCount);
        DrawPrimitives(draw.mInstance, draw.mInstance.GetIndexBuffer());
        EXPECT_EQ(GetGlCallCount(eGl_DrawArrays), c.mDraws) << c.mMode << " " << c.mStart << " " << c.mCount;
        EXPECT_EQ(GetGlCallCount(eGl_DrawElements), 0u);
    }
    ResetGlCallCounts();
    // An instance without a vertex array has no stream 0 to measure against; it must draw nothing
    // and not fail.
    VaoTestDraw noArray(nullptr, GL_TRIANGLES, 0, 1);
    DrawPrimitives(noArray.mInstance, nullptr);
    EXPECT_EQ(GetGlCallCount(eGl_DrawArrays), 0u);
}

// The limit is counted in indices, not bytes, so the same ranges must pass or fail in both
// formats.
TEST_F(VertexArrayEffectDataTest, IndexedRangesStayInsideTheIndices) {
    K3VertexBuffer buffer;
    MakeVaoTestBuffer(buffer, 4);
    for (int32_t format : {K3IndexBuffer::kFormat16, K3IndexBuffer::kFormat32}) {
        K3IndexBuffer indices;
        ASSERT_TRUE(indices.Create(6, format, 0));
        K3VertexArray array;
        array.SetVertexBuffer(&buffer);
        array.SetIndexBuffer(&indices);
        // Ranges are drawn in list order; each new range goes to the front.
        K3DrawRange ranges[3] = {
            {0, 2, GL_TRIANGLES, nullptr}, {1, 2, GL_TRIANGLES, nullptr}, {2, 2, GL_TRIANGLE_STRIP, nullptr}};
        // Against six indices the ranges end at 0 + 6 = 6, 1 + 6 = 7 and 2 + 4 = 6. The one that
        // does not fit lies in the middle of the list, so two draws also show that dropping it
        // does not stop the ranges after it.
        K3RenderInst instance;
        instance.mpVertexArray = &array;
        for (K3DrawRange& range : ranges)
            instance.AddDrawRange(&range);
        ResetGlCallCounts();
        DrawPrimitives(instance, instance.GetIndexBuffer());
        EXPECT_EQ(GetGlCallCount(eGl_DrawElements), 2u) << "the range from index 1 runs to index 7";
        // A dropped indexed range must not fall back to an unindexed draw.
        EXPECT_EQ(GetGlCallCount(eGl_DrawArrays), 0u);
    }
}

// The same instance is drawn twice, first with a GL that lacks the extension and then on the null
// backend, which draws it. Only the extension differs between the two.
TEST_F(VertexArrayEffectDataTest, FourByteIndicesNeedTheExtension) {
    K3VertexBuffer buffer;
    MakeVaoTestBuffer(buffer, 4);
    K3IndexBuffer wide;
    ASSERT_TRUE(wide.Create(3, K3IndexBuffer::kFormat32, 0));
    K3VertexArray array;
    array.SetVertexBuffer(&buffer);
    array.SetIndexBuffer(&wide);
    VaoTestDraw draw(&array, GL_TRIANGLES, 0, 1);

    ASSERT_FALSE(LoadGlApi(&VaoTestGetProc, 2)) << "only glGetString is real";
    ASSERT_FALSE(HasGlExtension("GL_OES_element_index_uint"));
    ResetGlCallCounts();
    // Created after the load, so that the search below sees what DrawPrimitives prints and not
    // messages from loading.
    ConsoleCapture capture;
    DrawPrimitives(draw.mInstance, &wide);
    EXPECT_EQ(GetGlCallCount(eGl_DrawElements), 0u);
    const CapturedLine* line = capture.Find("GL_OES_element_index_uint");
    // An ASSERT, because the lines below dereference the result.
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->mLevel, 0);
    EXPECT_EQ(line->Category(), "Render");

    UseNullGlApi();
    ResetGlCallCounts();
    DrawPrimitives(draw.mInstance, &wide);
    EXPECT_EQ(GetGlCallCount(eGl_DrawElements), 1u);
}

// ---- On the GL context ---------------------------------------------------------------------------

namespace {

// The positions are already in clip space, so the shader needs no uniforms and the test can tell
// from the corner values which pixels are covered.
const char kVaoGlVertexText[] = "attribute vec2 A0;\nvoid main() { gl_Position = vec4(A0, 0.0, 1.0); }\n";
const char kVaoGlFragmentText[] =
    "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n";

// ASSERT cannot be used in a function that returns a value, so a compile error is recorded and the
// shader is returned anyway; the link check in the caller then stops the test.
GLuint CompileVaoGlShader(GLenum stage, const char* text) {
    GLuint shader = GL::CreateShader(stage);
    GL::ShaderSource(shader, 1, &text, nullptr);
    GL::CompileShader(shader);
    GLint ok = 0;
    GL::GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    EXPECT_EQ(ok, GL_TRUE) << text;
    return shader;
}

// The GL state these tests change, put back afterwards for the tests that follow in the process.
class VertexArrayEffectDataGlTest : public GlTest {
protected:
    // The base class goes first because the lines below query GL. State is saved before the loop
    // disables anything; otherwise TearDown would restore the changed values.
    void SetUp() override {
        GlTest::SetUp();
        ResetBindings();
        for (size_t i = 0; i < std::size(kCaps); ++i)
            mCapsOn[i] = GL::IsEnabled(kCaps[i]);
        GL::GetBooleanv(GL_COLOR_WRITEMASK, mColorMask);
        GL::GetFloatv(GL_COLOR_CLEAR_VALUE, mClearColor);
        for (GLenum cap : kCaps)
            GL::Disable(cap);
        GL::ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    // Unbinding the program here also covers a test that leaves early through a failed ASSERT,
    // before its own cleanup.
    void TearDown() override {
        ResetBindings();
        GL::UseProgram(0);
        for (size_t i = 0; i < std::size(kCaps); ++i)
            mCapsOn[i] ? GL::Enable(kCaps[i]) : GL::Disable(kCaps[i]);
        GL::ColorMask(mColorMask[0], mColorMask[1], mColorMask[2], mColorMask[3]);
        GL::ClearColor(mClearColor[0], mClearColor[1], mClearColor[2], mClearColor[3]);
    }

    // Each of these can hide or alter drawn pixels. The array of saved states takes its size from
    // this list, so a capability added here is saved and restored as well.
    static constexpr GLenum kCaps[] = {GL_DEPTH_TEST, GL_CULL_FACE, GL_BLEND, GL_SCISSOR_TEST, GL_STENCIL_TEST};
    GLboolean mCapsOn[std::size(kCaps)] = {};
    GLboolean mColorMask[4] = {};
    GLfloat mClearColor[4] = {};
};

// Reads the attribute state of the vertex array object that is bound now. The start value -1
// equals neither GL_TRUE nor GL_FALSE, so a query that writes nothing fails the comparison.
GLint VaoGlAttributeEnabled(GLuint index) {
    GLint enabled = -1;
    GL::GetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    return enabled;
}

// Here 0 means that no element buffer is bound, so -1 marks a query that wrote nothing.
GLint VaoGlElementBinding() {
    GLint name = -1;
    GL::GetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &name);
    return name;
}

} // namespace

TEST_F(VertexArrayEffectDataGlTest, ObjectsCaptureTheElementBufferAndEnabledAttributes) {
    K3VertexBuffer buffer;
    MakeVaoTestBuffer(buffer, 4);
    K3VertexBuffer memoryNormals;
    memoryNormals.SetComponent(2, 0, 3, VAComponent::eVTypeFloat);
    ASSERT_TRUE(memoryNormals.Create(4, 12, 2, K3VertexBuffer::eUsageMemory));
    K3IndexBuffer indices;
    ASSERT_TRUE(indices.Create(6, K3IndexBuffer::kFormat16, 0));

    // Both arrays use the same vertex buffer, so differences in the state read below come from
    // their objects.
    K3VertexArray indexed;
    indexed.SetVertexBuffer(&buffer);
    indexed.SetVertexBuffer(&memoryNormals);
    indexed.SetIndexBuffer(&indices);
    K3VertexArray plain;
    plain.SetVertexBuffer(&buffer);

    K3VertexArrayEffectData_GL::Bind(&indexed, nullptr, 0x7);
    EXPECT_EQ(VaoGlElementBinding(), GLint(indices.GetGLBuffer()));
    EXPECT_EQ(VaoGlAttributeEnabled(0), GL_TRUE);
    EXPECT_EQ(VaoGlAttributeEnabled(1), GL_TRUE);
    EXPECT_EQ(VaoGlAttributeEnabled(2), GL_FALSE) << "a buffer without a GL name supplies nothing";

    // One bind switches the element buffer and the enabled attributes together. Kind 1 is in the
    // buffer, but mask 0x1 does not ask for it.
    K3VertexArrayEffectData_GL::Bind(&plain, nullptr, 0x1);
    EXPECT_EQ(VaoGlElementBinding(), 0);
    EXPECT_EQ(VaoGlAttributeEnabled(0), GL_TRUE);
    EXPECT_EQ(VaoGlAttributeEnabled(1), GL_FALSE);

    // Locking the index buffer leaves the objects as they were built.
    ASSERT_TRUE(indices.Lock());
    EXPECT_TRUE(indices.Unlock());
    // Lock unbound the object before touching the element target, so binding it again brings back
    // the index buffer it captured.
    K3VertexArrayEffectData_GL::Bind(&indexed, nullptr, 0x7);
    EXPECT_EQ(VaoGlElementBinding(), GLint(indices.GetGLBuffer()));
    EXPECT_EQ(GL::GetError(), GLenum(GL_NO_ERROR));
}

// One triangle drawn from index 3 of the same six indices, stored as 16 and as 32 bits.
TEST_F(VertexArrayEffectDataGlTest, ThirtyTwoBitIndicesDrawAsTheirSixteenBitTwin) {
    // Without the extension the 32-bit draw would be dropped and the comparison would mean
    // nothing.
    ASSERT_TRUE(HasGlExtension("GL_OES_element_index_uint"));
    const GLuint vertexShader = CompileVaoGlShader(GL_VERTEX_SHADER, kVaoGlVertexText);
    const GLuint fragmentShader = CompileVaoGlShader(GL_FRAGMENT_SHADER, kVaoGlFragmentText);
    const GLuint program = GL::CreateProgram();
    GL::AttachShader(program, vertexShader);
    GL::AttachShader(program, fragmentShader);
    // Must come before LinkProgram, since attribute locations take effect at linking. Location 0
    // is where stream kind 0 arrives.
    GL::BindAttribLocation(program, 0, "A0");
    GL::LinkProgram(program);
    GLint linked = 0;
    GL::GetProgramiv(program, GL_LINK_STATUS, &linked);
    ASSERT_EQ(linked, GL_TRUE);
    GL::UseProgram(program);

    K3VertexBuffer positions;
    positions.SetComponent(0, 0, 2, VAComponent::eVTypeFloat);
    ASSERT_TRUE(positions.Create(4, 8, 1, K3VertexBuffer::eUsageStatic));
    // Corners 0 to 3 run counter-clockwise round a rectangle that leaves a margin to the edges of
    // the view.
    const float corners[] = {-0.8f, -0.8f, 0.6f, -0.8f, 0.6f, 0.4f, -0.8f, 0.4f};
    ASSERT_TRUE(positions.Lock());
    for (int32_t v = 0; v < 4; ++v)
        positions.SetVertex(v, corners + 2 * v);
    ASSERT_TRUE(positions.Unlock());

    // Draws with a fresh index buffer of the given format and returns the picture. ResetBindings
    // runs while the array and the indices still exist.
    auto drawWith = [&](int32_t format) {
        K3IndexBuffer indices;
        EXPECT_TRUE(indices.Create(6, format, 0));
        EXPECT_TRUE(indices.Lock());
        // Two triangles share the diagonal from corner 0 to corner 2. Starting at index 3 selects
        // 0, 2, 3, at byte 6 with 16-bit and byte 12 with 32-bit indices, so an offset computed
        // with the wrong size picks other indices.
        const uint32_t order[] = {0, 1, 2, 0, 2, 3};
        for (int32_t i = 0; i < 6; ++i)
            indices.SetIndex(i, order[i]);
        EXPECT_TRUE(indices.Unlock());
        K3VertexArray array;
        array.SetVertexBuffer(&positions);
        array.SetIndexBuffer(&indices);
        VaoTestDraw draw(&array, GL_TRIANGLES, 3, 1);

        GL::ClearColor(0, 0, 0, 1);
        GL::Clear(GL_COLOR_BUFFER_BIT);
        K3VertexArrayEffectData_GL::Bind(&array, nullptr, 0x1);
        DrawPrimitives(draw.mInstance, &indices);
        // The counter is not cleared between the two runs, so the 16-bit picture has to be drawn
        // first.
        EXPECT_EQ(GetGlCallCount(eGl_DrawElements), format == K3IndexBuffer::kFormat16 ? 1u : 2u);
        std::vector<uint8_t> picture(size_t(kViewWidth) * kViewHeight * 4);
        GL::ReadPixels(0, 0, kViewWidth, kViewHeight, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
        ResetBindings();
        return picture;
    };
    const std::vector<uint8_t> narrow = drawWith(K3IndexBuffer::kFormat16);
    const std::vector<uint8_t> wide = drawWith(K3IndexBuffer::kFormat32);
    EXPECT_EQ(GL::GetError(), GLenum(GL_NO_ERROR));

    auto red = [&](const std::vector<uint8_t>& picture, int32_t x, int32_t y) {
        // ReadPixels returns rows from the bottom up, four bytes per pixel with red first.
        return picture[(size_t(y) * kViewWidth + size_t(x)) * 4] > 200;
    };
    // The first pixel lies on corner 3's side of the diagonal, the second on corner 1's side and
    // the third in the margin. Red at the second would mean that the start index was ignored.
    EXPECT_TRUE(red(narrow, 64, 144)) << "inside triangle 0, 2, 3";
    EXPECT_FALSE(red(narrow, 224, 48)) << "inside triangle 0, 1, 2 only";
    EXPECT_FALSE(red(narrow, 2, 2));
    EXPECT_TRUE(narrow == wide) << "the two index sizes draw different pictures";

    GL::UseProgram(0);
    GL::DeleteProgram(program);
    GL::DeleteShader(vertexShader);
    GL::DeleteShader(fragmentShader);
}
