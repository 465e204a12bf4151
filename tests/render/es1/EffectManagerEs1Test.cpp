// The fixed-function effect manager on an OpenGL ES-CM 1.1 context: its start-up leaves lighting in
// a neutral state, read back through glGet.
#include "render/GlTestContext.h"
#include "core/ServiceGroup.h"
#include "render/EffectManager.h"
#include "render/EffectManager_Impl.h"
#include "render/GlApi.h"

namespace {

// Each test starts and ends with the effect manager shut down, so the start-up under test happens
// inside the test body and its manager does not outlive it.
class EffectManagerEs1Test : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        EffectManager::Shutdown();
    }
    void TearDown() override { EffectManager::Shutdown(); }
};

TEST_F(EffectManagerEs1Test, InitializeNeutralisesLighting) {
    // Dirty state first, so that the reads prove the start-up wrote it.
    const GLfloat red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    GL::LightModelf(GL_LIGHT_MODEL_TWO_SIDE, 1.0f);
    GL::Lightfv(GL_LIGHT0, GL_DIFFUSE, red);
    // The second light gets a non-default cutoff, so the loop below checks a written value beyond
    // the first light too.
    GL::Lightf(GLenum(GL_LIGHT0 + 1), GL_SPOT_CUTOFF, 45.0f);
    GL::Enable(GL_LIGHT0);
    GL::Materialfv(GL_FRONT_AND_BACK, GL_EMISSION, red);

    ASSERT_TRUE(BuildEffectTable());
    ASSERT_NE(dynamic_cast<K3EffectManagerFFImpl_GL*>(EffectManager::GetImpl()), nullptr);
    EXPECT_TRUE(GL::IsEnabled(GL_RESCALE_NORMAL));
    GLboolean twoSide = GL_TRUE;
    GL::GetBooleanv(GL_LIGHT_MODEL_TWO_SIDE, &twoSide);
    EXPECT_EQ(twoSide, GL_FALSE);
    GLfloat values[4] = {9, 9, 9, 9};
    GL::GetFloatv(GL_LIGHT_MODEL_AMBIENT, values);
    // GL's default ambient is (0.2, 0.2, 0.2, 1), which sums to 1.6, so zero means that alpha was
    // cleared as well.
    EXPECT_EQ(values[0] + values[1] + values[2] + values[3], 0.0f);
    GL::GetMaterialfv(GL_FRONT, GL_EMISSION, values);
    EXPECT_EQ(values[0] + values[3], 0.0f);
    GL::GetMaterialfv(GL_BACK, GL_SHININESS, values);
    EXPECT_EQ(values[0], 0.0f);

    GLint lights = 0;
    GL::GetIntegerv(GL_MAX_LIGHTS, &lights);
    // Eight is the minimum ES 1.1 guarantees; a failed query leaves 0 and stops here instead of
    // skipping the loop unnoticed.
    ASSERT_GE(lights, 8);
    for (GLint i = 0; i < lights; ++i) {
        const GLenum light = GLenum(GL_LIGHT0 + i);
        EXPECT_FALSE(GL::IsEnabled(light)) << i;
        GLfloat cutoff = 0.0f;
        GL::GetLightfv(light, GL_SPOT_CUTOFF, &cutoff);
        // A cutoff of 180 is GL's special value for a light without a spot cone.
        EXPECT_EQ(cutoff, 180.0f) << i;
        GL::GetLightfv(light, GL_DIFFUSE, values);
        EXPECT_EQ(values[0] + values[1] + values[2] + values[3], 0.0f) << i;
    }
    // GL keeps an error flag until it is read, so this also covers the earlier calls.
    EXPECT_EQ(GL::GetError(), GLenum(GL_NO_ERROR));
}

} // namespace
