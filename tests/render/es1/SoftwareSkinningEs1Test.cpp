#include "render/SoftwareSkinning.h"

#include "render/GlTestContext.h"
#include "render/K3VertexBuffer.h"

namespace {

class SoftwareSkinningEs1Test : public GlTest {};

// On the fixed-function context a toon mesh takes the 16-bit outline kernels, whatever its layout.
TEST_F(SoftwareSkinningEs1Test, ToonMeshesTakeTheOutlineTable) {
    K3VertexBuffer plain, tangent;
    ASSERT_TRUE(plain.Create(1, 24, 13, K3VertexBuffer::eUsageMemory));
    ASSERT_TRUE(tangent.Create(1, 32, 13, K3VertexBuffer::eUsageMemory));
    tangent.SetComponent(7, 20, 3, K3VertexComponent::eVTypeS8);
    EXPECT_EQ(ChooseSkinLayout(plain, true), SkinLayout::eOutline);
    EXPECT_EQ(ChooseSkinLayout(tangent, true), SkinLayout::eOutline);
    EXPECT_EQ(ChooseSkinLayout(plain, false), SkinLayout::eNormal);
    EXPECT_EQ(ChooseSkinLayout(tangent, false), SkinLayout::eTangent);
}

} // namespace
