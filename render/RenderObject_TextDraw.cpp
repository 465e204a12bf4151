// The text's per-pass drawing: the anchor projected through the scene camera onto a virtual screen
// of the reference height, the text placed there with its own orthographic camera, and its
// background box, shadow and glyphs recorded as instances of the "Text" effect into list 3.
// Everything recorded (camera, instances, parameter interfaces) comes from the per-frame heap.
#include "render/RenderObject_Text.h"

#include "core/BoundingBox.h"
#include "core/LinearHeap.h"
#include "core/Matrix4.h"
#include "core/Quaternion.h"
#include "core/Rect.h"
#include "core/Transform.h"
#include "engine/GameEngine.h"
#include "engine/GameWindow.h"
#include "engine/RenderDeviceInterface.h"
#include "render/EffectManager.h"
#include "render/Font.h"
#include "render/GLRenderDevice.h"
#include "render/GlApi.h"
#include "render/K3EffectBinary.h"
#include "render/K3EffectMaterialInterface.h"
#include "render/K3EffectMatricesInterface.h"
#include "render/K3EffectTexturesInterface.h"
#include "render/K3RenderInst.h"
#include "render/K3RenderStateBlock.h"
#include "render/K3Texture.h"
#include "render/RenderDevice.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Node.h"
#include "scene/Selectable.h"

#include <algorithm>
#include <cmath>

namespace {

// Places a text on a virtual screen and records what it draws in one pass. Render asks
// ComputePlacement first, which turns down passes and texts with nothing to draw, brings the
// layout up to date, projects the anchor and fills a DrawPlacement. AddRenderInstances then
// combines that placement with the buffers, bounds and index ranges the layout left in the object,
// so it has to follow ComputePlacement within the same frame, while the placement's camera is
// alive. The free functions supply the anchor, the screen rectangle, the projection and one
// finished instance at a time.
constexpr int32_t kTransparentList = 3;
// 1 << 3 = 8, the bit ComputePlacement looks for in the context's pass mask.
constexpr uint32_t kTransparentListBit = 1u << kTransparentList;
// Also the threshold for the minimum width and height that let an empty text still show its
// background box.
constexpr float kInvisibleAlpha = 0.000001f;
// A fraction of the screen, not pixels: a confined text keeps between 0.025 and 0.975 on both
// axes.
constexpr float kScreenMargin = 0.025f;
// Font units are taken as thousandths of the screen when confining.
constexpr float kFontUnitsToScreen = 0.001f;

// What one instance of the text differs in.
struct TextInstanceParts {
    Vector3 mTranslation;
    K3Texture* mpTexture = nullptr;
    Color mColor;
    K3VertexArray* mpVertexArray = nullptr;
    // The highest vertex number the draw uses, not a count: 11 for the 12 vertices of the box.
    uint16_t mRangeEnd = 0;
    // Counted in indices, not triangles or quads: ten quads in front of the range make it 60.
    uint16_t mStart = 0;
    uint16_t mTriangles = 0;
};

uint16_t ClampToU16(int32_t value) { return uint16_t(std::clamp(value, 0, 0xFFFF)); }

// The anchor in the agent's local space, moved onto its selection box by the alignment.
Vector3 AnchorInAgentSpace(const RenderObject_Text& text, Agent* agent) {
    // The offset applies with or without a box; everything below is added to it.
    Vector3 anchor = text.mOffset;
    Node* node = agent ? agent->GetNode() : nullptr;
    Selectable* selectable = node ? node->GetObjData<Selectable>(Symbol(), false) : nullptr;
    if (!selectable)
        return anchor;
    const BoundingBox& box = selectable->GetBoundingBox();
    // With a box reaching from y = 0 to y = 2, middle adds 1, top 2 and bottom 0. Without a
    // vertical bit the box leaves y alone.
    if (text.mFlags.Test(RenderObject_Text::kVerticalMask)) {
        anchor.y += (box.mMin.y + box.mMax.y) * 0.5f;
        if (text.mFlags.Test(TextAlignmentType::eTop))
            anchor.y += (box.mMax.y - box.mMin.y) * 0.5f;
        else if (text.mFlags.Test(TextAlignmentType::eBottom))
            anchor.y -= (box.mMax.y - box.mMin.y) * 0.5f;
    }
    // The box moves the anchor sideways and in depth only for confined texts. Left picks the box's
    // low x side, right its high x side, and centred or unset stays in the middle; z goes to the
    // middle in each case.
    if (text.mFlags.Test(RenderObject_Text::kFlagConfine)) {
        anchor.x += (box.mMin.x + box.mMax.x) * 0.5f;
        anchor.z += (box.mMin.z + box.mMax.z) * 0.5f;
        if (text.mFlags.Test(TextAlignmentType::eLeftJustified))
            anchor.x -= (box.mMax.x - box.mMin.x) * 0.5f;
        else if (text.mFlags.Test(TextAlignmentType::eRightJustified))
            anchor.x += (box.mMax.x - box.mMin.x) * 0.5f;
    }
    return anchor;
}

// The rectangle the virtual screen follows: the render device's letterboxed viewport, else the game
// window's (the device the scene camera projects with).
bool GetScreenRect(Rect& out) {
    GameWindow* window = GameEngine::GetGameWindow();
    if (!window)
        return false;
    // With letterboxing the window is larger than the picture, so the window's shape would give
    // the wrong virtual width.
    RenderDeviceInterface& device = GetActiveRenderDevice();
    if (device.IsLetterboxing())
        out = device.GetViewportRect();
    else
        window->GetRect(out);
    return true;
}

// The text camera's projection: x 0..width, y 0..height; with world-space depth the scene camera's
// clip range and z passed through unchanged.
Matrix4 TextProjection(float width, float height, const Camera* sceneCamera) {
    Matrix4 projection;
    if (sceneCamera) {
        Matrix4::Orthographic(projection, 0.0f, width, 0.0f, height, sceneCamera->GetNearClip(),
                              sceneCamera->GetFarClip());
        // These two terms replace the depth scale and offset Orthographic derived from the clip
        // range, so the depth ComputePlacement puts into the translation reaches the depth test as
        // it is.
        projection(2, 2) = 1.0f;
        projection(3, 2) = 0.0f;
    } else {
        Matrix4::Orthographic(projection, 0.0f, width, 0.0f, height, 0.0f, 100.0f);
    }
    return projection;
}

// One instance with the interfaces, state and key every instance of a text shares. Null when the
// per-frame heap has no memory.
K3RenderInst* NewTextInstance(const RenderObject_Text& text, const RenderObject_Text::DrawPlacement& placement,
                              K3Effect* effect, const TextInstanceParts& parts, int32_t order) {
    LinearHeap& heap = RenderDevice::GetFrameHeap();
    K3RenderInst* instance = RenderInstHeap::NewRenderInst();
    K3EffectMatricesInterface* matrices = heap.New<K3EffectMatricesInterface>();
    K3EffectTexturesInterface* textures = heap.New<K3EffectTexturesInterface>();
    K3EffectMaterialInterface* material = heap.New<K3EffectMaterialInterface>();
    // The pieces come from the frame heap, so giving up halfway leaves nothing to free here.
    if (!instance || !matrices || !textures || !material)
        return nullptr;
    matrices->SetWorldTransform(parts.mTranslation, Quaternion(), placement.mScale);
    matrices->mpCamera = placement.mpCamera;
    // Keys are refreshed after the values they stand for are set, and the instance's own keys
    // after its three interfaces are attached.
    matrices->UpdateKey();
    textures->SetDiffuseTexture(parts.mpTexture);
    textures->UpdateKey();
    material->mDiffuseColor = parts.mColor;
    material->UpdateKey();
    instance->mInterfaces[eInterfaceMatrices] = matrices;
    instance->mInterfaces[eInterfaceTextures] = textures;
    instance->mInterfaces[eInterfaceMaterial] = material;
    instance->UpdateInterfaceKeys();

    K3RenderStateBlock::SetBlendPreset(instance->mState, 1, false);
    K3RenderStateBlock::SetField(instance->mState, K3RenderStateBlock::eRSZFunc, 4);
    K3RenderStateBlock::SetField(instance->mState, K3RenderStateBlock::eRSCullMode, 1);
    // The box, shadow and glyphs of a text share one depth. With depth writes off they do not hide
    // one another, while the depth test stays on against what is already in the depth buffer.
    K3RenderStateBlock::SetField(instance->mState, K3RenderStateBlock::eRSZWriteEnable, 0);
    K3RenderStateBlock::SetField(instance->mState, K3RenderStateBlock::eRSColorWriteMask, 7);
    K3RenderStateBlock::SetField(instance->mState, K3RenderStateBlock::eRSZEnable, 1);
    // Layer and sort depth are equal for the instances of one text; the order number is what tells
    // box, shadow and glyphs apart.
    instance->SetDepthKey(1, text.mRenderLayer, order, true, placement.mSortDepth);

    instance->mpEffect = effect;
    instance->mEffectFeatures = 0;
    instance->mpVertexArray = parts.mpVertexArray;
    instance->SetRangeInfo(0, parts.mRangeEnd);
    if (!RenderInstHeap::NewDrawRange(instance, GL_TRIANGLES, parts.mStart, parts.mTriangles))
        return nullptr;
    return instance;
}

} // namespace

// The height stays at the reference and only the width follows the window. Reference 800 x 450 in
// a 1600 x 1200 window gives 800 * (1.333 / 1.778) = 600. The negated comparisons also send NaN to
// the fallback.
float RenderObject_Text::VirtualScreenWidth(const Vector2& reference, const Rect& screen) {
    const float width = float(screen.right - screen.left);
    const float height = float(screen.bottom - screen.top);
    if (!(width > 0.0f) || !(height > 0.0f) || !(reference.x > 0.0f) || !(reference.y > 0.0f))
        return reference.x;
    return reference.x * ((width / height) / (reference.x / reference.y));
}

void RenderObject_Text::ConfineScreenPosition(float& sx, float& sy) {
    // The width reaches from the anchor to the right for left-justified text, to both sides for
    // centred and to the left otherwise. A width of 200 units is w = 0.2, so sx is held to
    // 0.025..0.775, 0.125..0.875 or 0.225..0.975.
    const float w = MeasureWidth() * kFontUnitsToScreen;
    // Half the height the lines really cover: the measured height counts two line steps fewer
    // (it is the offset middle alignment uses), so one line would measure negative and the
    // bottom line of two would hang off the screen.
    const float h = std::max(0.0f, MeasureHeight() + 2.0f * GetLineHeight()) * kFontUnitsToScreen * 0.5f;
    // min(max(..)) in this order: a text too wide for the screen keeps to the upper bound.
    if (mFlags.Test(TextAlignmentType::eLeftJustified))
        sx = std::min(std::max(sx, kScreenMargin), 1.0f - kScreenMargin - w);
    else if (mFlags.Test(TextAlignmentType::eCentered))
        sx = std::min(std::max(sx, 0.5f * w + kScreenMargin), 1.0f - kScreenMargin - 0.5f * w);
    else
        sx = std::min(std::max(sx, w + kScreenMargin), 1.0f - kScreenMargin);
    // One line of height 40 with leading 1 measures -40 + 2 * 40 = 40, so h = 0.02 and sy is held
    // to 0.045..0.955.
    sy = std::min(std::max(sy, h + kScreenMargin), 1.0f - kScreenMargin - h);
}

// Scales the layout bounds (left, bottom, right, top) to virtual units and compares them with the
// screen. A box whose right or top edge lies exactly on 0 still counts as visible; one starting
// exactly at the full width or height does not.
bool RenderObject_Text::IsOnVirtualScreen(const DrawPlacement& placement) const {
    const Vector3& t = placement.mTranslation;
    const Vector3& s = placement.mScale;
    const float left = t.x + s.x * mBounds[0];
    float bottom = t.y + s.y * mBounds[1];
    float right = t.x + s.x * mBounds[2];
    const float top = t.y + s.y * mBounds[3];
    // The shadow falls to the right and down, so just these two edges move. Its distance is in
    // virtual units and is not multiplied by the text's scale.
    if (mFlags.Test(kFlagShadow)) {
        right += mShadowHeight;
        bottom -= mShadowHeight;
    }
    return !(right < 0.0f || left >= placement.mVirtualWidth || top < 0.0f || bottom >= placement.mVirtualHeight);
}

void RenderObject_Text::Render(RenderContext& context) {
    DrawPlacement placement;
    // The lists pointer is dereferenced only after ComputePlacement has found it non-null.
    if (ComputePlacement(context, placement))
        AddRenderInstances(*context.mpLists, placement);
}

bool RenderObject_Text::ComputePlacement(RenderContext& context, DrawPlacement& placement) {
    const bool background = mFlags.Test(kFlagBackground);
    if (!mbDraw || !(context.mPass & kTransparentListBit) || !context.mpLists || !context.mpCamera)
        return false;
    Font* font = mhFont.Get(); // the dereference also stamps the font as used this frame
    // A background keeps the text alive even when its glyphs are fully transparent.
    if (!font || !(mColor.a * mTextAlphaScale >= kInvisibleAlpha || background))
        return false;
    Rect screen;
    if (!GetScreenRect(screen))
        return false;
    // Has to come before the tests below: the layout can replace mText with dialog text, and it
    // sets the bounds IsOnVirtualScreen reads.
    PrepareToRender();
    if (mText.empty() && !(background && (mMinWidth >= kInvisibleAlpha || mMinHeight >= kInvisibleAlpha)))
        return false;

    Camera* sceneCamera = context.mpCamera;
    // Without an agent the offset itself is taken as the world position.
    Vector3 world = AnchorInAgentSpace(*this, mpAgent);
    if (mpAgent)
        world = TransformPoint(mpAgent->GetWorldTransform(), world);
    const Vector3 projected = sceneCamera->WorldToScreen(world);
    float sx = projected.x;
    // The projected y runs down the screen and the virtual screen's runs up, so 0.25 becomes 0.75.
    float sy = 1.0f - projected.y;
    if (mFlags.Test(kFlagConfine))
        ConfineScreenPosition(sx, sy);

    placement.mVirtualHeight = mReferenceScreenSize.y;
    placement.mVirtualWidth = VirtualScreenWidth(mReferenceScreenSize, screen);
    placement.mpCamera = RenderDevice::GetFrameHeap().New<Camera>();
    if (!placement.mpCamera)
        return false;
    placement.mpCamera->InitWithProjection(
        TextProjection(placement.mVirtualWidth, placement.mVirtualHeight, mbWorldSpaceZ ? sceneCamera : nullptr));

    float tz = 0.0f;
    if (mbWorldSpaceZ) {
        float view[4];
        sceneCamera->GetViewMatrix().TransformPoint4(world, view);
        float clip[4];
        sceneCamera->GetProjectionMatrix().TransformPoint4(Vector3{view[0], view[1], view[2]}, clip);
        // The vertices carry z = 1 and the z scale is 1 in this mode, so 1 + tz gives back the
        // anchor's own clip z / w. A w of 0 would divide by zero and leaves tz at 0.
        tz = clip[3] != 0.0f ? clip[2] / clip[3] - 1.0f : 0.0f;
        placement.mSortDepth = std::fabs(view[2]);
    }
    // Font units times the font's scale; the wrap width is divided by the same font scale in
    // TextMeasure, so wrapping is unaffected by mScale.
    const float scale = mScale * font->mFontScale;
    placement.mScale = Vector3{scale * mScaleNonProportional.x, scale * mScaleNonProportional.y,
                               mbWorldSpaceZ ? 1.0f : scale * mScaleNonProportional.z};
    placement.mTranslation = Vector3{placement.mVirtualWidth * sx, placement.mVirtualHeight * sy, tz};
    return IsOnVirtualScreen(placement);
}

int32_t RenderObject_Text::AddRenderInstances(RenderInstanceLists& lists, const DrawPlacement& placement) {
    Font* font = mhFont.Get();
    if (!font)
        return 0;
    Handle<K3EffectBinary> binaryHandle = EffectManager::GetEffectBinary(kEffectTypeText, 0);
    K3EffectBinary* binary = binaryHandle.Get();
    K3Effect* effect = binary ? binary->GetEffect(0) : nullptr;
    if (!effect)
        return 0;

    int32_t order = 0;
    // The number moves on only when the list took the instance, so it is both the next sort order
    // and the count returned.
    auto add = [&](const TextInstanceParts& parts) {
        K3RenderInst* instance = NewTextInstance(*this, placement, effect, parts, order);
        if (instance && lists.Add(kTransparentList, instance))
            ++order;
    };

    if (mFlags.Test(kFlagBackground)) {
        TextInstanceParts parts;
        parts.mTranslation = placement.mTranslation;
        // A white texture lets the material colour alone fill the box; its texture coordinates are
        // all zero.
        parts.mpTexture = RenderDevice::GetWhiteTexture();
        parts.mColor = mBackgroundColor;
        parts.mColor.a = mBackgroundColor.a * mBackgroundAlphaScale;
        parts.mpVertexArray = &mBackgroundVertexArray;
        parts.mRangeEnd = 11;
        // 14 triangles are the 42 indices LayOutBackground writes.
        parts.mTriangles = 14;
        add(parts);
    }
    if (mText.empty())
        return order;

    const int32_t pages = std::min(font->GetTexturePageCount(), int32_t(kMaxTexturePages));
    const int32_t passes = mFlags.Test(kFlagShadow) ? 2 : 1;
    // The shadows of every texture page go in before the first glyph, so a shadow cannot land on
    // top of a glyph from another page.
    for (int32_t pass = 0; pass < passes; ++pass) {
        const bool shadow = passes == 2 && pass == 0;
        // Start of the current page's index range. With ends {60, 60, 96, 0}, page 0 has 10 quads
        // from index 0, page 1 is empty, page 2 has 6 quads from index 60, and page 3 is skipped.
        int32_t end = 0;
        for (int32_t page = 0; page < kMaxTexturePages; ++page) {
            const int32_t visible = mPageIndexEnd[page] > end ? VisibleGlyphCount(page) : 0;
            // Ranges start at a 16-bit index; a page whose range cannot be addressed is not drawn.
            if (visible > 0 && page < pages && end <= 0xFFFF) {
                TextInstanceParts parts;
                parts.mColor = shadow ? mShadowColor : mColor;
                // The shadow's alpha is multiplied by the text's, so both fade together: 0.5 * 0.5
                // * 1 = 0.25.
                parts.mColor.a = (shadow ? mShadowColor.a * mColor.a : mColor.a) * mTextAlphaScale;
                parts.mTranslation = placement.mTranslation;
                if (shadow) {
                    parts.mTranslation.x += mShadowHeight;
                    parts.mTranslation.y -= mShadowHeight;
                }
                parts.mpTexture = &font->mTexturePages[page];
                parts.mpVertexArray = &mGlyphVertexArray;
                // The limit covers the whole vertex buffer rather than this page's part. At 16384
                // quads it is 65535, the largest value that fits.
                parts.mRangeEnd = ClampToU16(mGlyphVertexCount - 1);
                parts.mStart = uint16_t(end);
                parts.mTriangles = ClampToU16(2 * visible);
                add(parts);
            }
            // The maximum keeps the start from falling back when a later page's end is still 0.
            end = std::max(end, mPageIndexEnd[page]);
        }
    }
    return order;
}
