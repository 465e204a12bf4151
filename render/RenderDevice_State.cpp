// Applying a K3RenderStateBlock to GL: a three-word compare under the ignore mask, then only the
// states whose fields changed.
#include "render/GlApi.h"
#include "render/RenderDevice.h"
#include "render/RenderDevice_local.h"

#include <initializer_list>

namespace {

using Block = K3RenderStateBlock;

// Engine comparisons 1..8 (never, less, equal, less-or-equal, greater, not-equal, greater-or-equal,
// always); depth is stored reversed, so depth tests take the mirrored comparison.
constexpr uint32_t kDepthFuncs[16] = {
    0, GL_NEVER, GL_GREATER, GL_EQUAL, GL_GEQUAL, GL_LESS, GL_NOTEQUAL, GL_LEQUAL, GL_ALWAYS,
};
// Same engine numbering as the depth table but not mirrored, since only depth is stored reversed:
// value 2 gives GL_LESS here and GL_GREATER there. Slots 9 to 15 are zero-filled in both tables.
constexpr uint32_t kAlphaFuncs[16] = {
    0, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS,
};
// Five operations starting at 1; slots 0, 6 and 7 hold 0, which is not a GL equation. The size of
// 8 is kept so that Lookup can mask with 7.
constexpr uint32_t kBlendEquations[8] = {
    0, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN_EXT, GL_MAX_EXT,
};
// Values 1 to 10 and 14 have their own entry, with 14 selecting the constant colour. The gaps 11
// to 13 and 15 are filled with GL_ZERO so that any four-bit value still gives a valid factor.
constexpr uint32_t kBlendFactors[16] = {
    0,
    GL_ZERO,
    GL_ONE,
    GL_SRC_COLOR,
    GL_ONE_MINUS_SRC_COLOR,
    GL_SRC_ALPHA,
    GL_ONE_MINUS_SRC_ALPHA,
    GL_DST_ALPHA,
    GL_ONE_MINUS_DST_ALPHA,
    GL_DST_COLOR,
    GL_ONE_MINUS_DST_COLOR,
    GL_ZERO,
    GL_ZERO,
    GL_ZERO,
    GL_CONSTANT_COLOR,
    GL_ZERO,
};
// Counts from 0, unlike the depth and alpha comparisons: 1 is GL_LESS here, but GL_NEVER in those
// tables. All eight slots are used.
constexpr uint32_t kStencilFuncs[8] = {
    GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS,
};
constexpr uint32_t kStencilOps[8] = {
    GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP,
};

// Field widths bound every value, so a masked index always lies inside its table.
template <size_t N>
uint32_t Lookup(const uint32_t (&table)[N], uint32_t value) {
    // The mask works as a modulo only because every table size is a power of two; a table of
    // another length would skip some of its entries.
    return table[value & (N - 1)];
}

uint32_t Get(const Block& block, int32_t field) { return Block::GetField(block, field); }

void SetCap(GLenum cap, uint32_t on) {
    if (on)
        GL::Enable(cap);
    else
        GL::Disable(cap);
}

// Which fields differ between the new and the old block (all of them in forced mode), read from
// the XOR of their words. Passed by value: the three words stay in registers.
struct Changes {
    // One word of XOR per word of the block: a set bit marks a bit that differs. Forced mode fills
    // all three with ones, so every field reads as changed whatever the old block held.
    uint32_t mDifference0;
    uint32_t mDifference1;
    uint32_t mDifference2;
    bool mbForced;
    Changes(const Block& block, const Block& current, bool forced)
        : mDifference0(forced ? 0xFFFFFFFFu : block.mData[0] ^ current.mData[0]),
          mDifference1(forced ? 0xFFFFFFFFu : block.mData[1] ^ current.mData[1]),
          mDifference2(forced ? 0xFFFFFFFFu : block.mData[2] ^ current.mData[2]), mbForced(forced) {}
    uint32_t Word(int32_t word) const { return word == 0 ? mDifference0 : word == 1 ? mDifference1 : mDifference2; }
    // A field lies within a single word, so one AND with its mask answers the question. If the XOR
    // of the low four bits is 0011, a field on bits 0-1 has changed and one on bits 2-3 has not.
    bool operator()(int32_t field) const {
        const render_state_detail::FieldPlace& place = render_state_detail::kLayout.mFields[field];
        return (Word(place.mWord) & place.mMask) != 0;
    }
    // Whether any of the group's fields changed (a quick skip of whole groups).
    bool Any(const uint32_t (&group)[Block::kWordCount]) const {
        return ((mDifference0 & group[0]) | (mDifference1 & group[1]) | (mDifference2 & group[2])) != 0;
    }
};

// The words of a group of fields, fixed at compile time with the layout.
struct Group {
    uint32_t mWords[Block::kWordCount];
};

// ORs the layout masks of the listed fields into their words, so fields that share a word merge
// into one mask. A field handled by an Apply function must be listed in its group, or a change to
// that field alone is skipped by the group test.
constexpr Group MakeGroup(std::initializer_list<int32_t> fields) {
    Group group{};
    for (int32_t field : fields)
        group.mWords[render_state_detail::kLayout.mFields[field].mWord] |=
            render_state_detail::kLayout.mFields[field].mMask;
    return group;
}

constexpr Group kStencilGroup =
    MakeGroup({Block::eRSStencilEnable, Block::eRSStencilFail, Block::eRSStencilZFail, Block::eRSStencilPass,
               Block::eRSStencilFunc, Block::eRSStencilRef, Block::eRSStencilMask, Block::eRSStencilWriteMask});
constexpr Group kDepthGroup = MakeGroup({Block::eRSZEnable, Block::eRSZFunc, Block::eRSZWriteEnable});
constexpr Group kBlendGroup =
    MakeGroup({Block::eRSBlendEnable, Block::eRSSeparateAlphaBlendEnable, Block::eRSBlendOp, Block::eRSBlendOpAlpha,
               Block::eRSSrcBlend, Block::eRSDestBlend, Block::eRSSrcBlendAlpha, Block::eRSDestBlendAlpha});
constexpr Group kAlphaTestGroup = MakeGroup({Block::eRSAlphaTestEnable, Block::eRSAlphaFunc, Block::eRSAlphaRef});
// The alpha-test fields are repeated here because ApplyChanged returns early when nothing in this
// group changed. Without them, a block differing only in alpha test would never reach
// ApplyAlphaTest.
constexpr Group kOtherGroup =
    MakeGroup({Block::eRSColorWriteMask, Block::eRSDepthBiasEnable, Block::eRSCullMode, Block::eRSCullInvert,
               Block::eRSAlphaTestEnable, Block::eRSAlphaFunc, Block::eRSAlphaRef});

// Parameters are sent even while the stencil test is off. The caller then records the whole block
// as current, so a later block that only turns the test on finds GL already holding the right
// operations and masks.
void ApplyStencil(const Block& b, Changes changed) {
    if (changed(Block::eRSStencilEnable))
        SetCap(GL_STENCIL_TEST, Get(b, Block::eRSStencilEnable));
    // GL takes the three operations in one call, so a change to any of them resends all three from
    // the new block. The comparison, reference and mask below are tied together in the same way.
    if (changed(Block::eRSStencilFail) || changed(Block::eRSStencilZFail) || changed(Block::eRSStencilPass)) {
        GL::StencilOp(Lookup(kStencilOps, Get(b, Block::eRSStencilFail)),
                      Lookup(kStencilOps, Get(b, Block::eRSStencilZFail)),
                      Lookup(kStencilOps, Get(b, Block::eRSStencilPass)));
    }
    if (changed(Block::eRSStencilFunc) || changed(Block::eRSStencilRef) || changed(Block::eRSStencilMask)) {
        GL::StencilFunc(Lookup(kStencilFuncs, Get(b, Block::eRSStencilFunc)), GLint(Get(b, Block::eRSStencilRef)),
                        Get(b, Block::eRSStencilMask));
    }
    if (changed(Block::eRSStencilWriteMask))
        GL::StencilMask(Get(b, Block::eRSStencilWriteMask));
}

void ApplyDepth(const Block& b, Changes changed) {
    if (changed(Block::eRSZEnable))
        SetCap(GL_DEPTH_TEST, Get(b, Block::eRSZEnable));
    if (changed(Block::eRSZFunc))
        GL::DepthFunc(Lookup(kDepthFuncs, Get(b, Block::eRSZFunc)));
    if (changed(Block::eRSZWriteEnable))
        GL::DepthMask(Get(b, Block::eRSZWriteEnable) ? GL_TRUE : GL_FALSE);
}

// Separate colour and alpha blending is used only when es2 is set; otherwise the colour operation
// and factors apply to alpha too.
void ApplyBlend(const Block& b, Changes changed, bool es2) {
    if (changed(Block::eRSBlendEnable))
        SetCap(GL_BLEND, Get(b, Block::eRSBlendEnable));
    const bool separate = es2 && Get(b, Block::eRSSeparateAlphaBlendEnable) != 0;
    // Flipping the separate flag changes which GL call is right even if no operation or factor
    // changed, so it alone makes both the equation and the factors go out again. This also
    // delivers alpha values that changed while the flag was off.
    const bool separateChanged = es2 && changed(Block::eRSSeparateAlphaBlendEnable);
    if (changed.mbForced || separateChanged || changed(Block::eRSBlendOp) || changed(Block::eRSBlendOpAlpha)) {
        if (separate) {
            GL::BlendEquationSeparate(Lookup(kBlendEquations, Get(b, Block::eRSBlendOp)),
                                      Lookup(kBlendEquations, Get(b, Block::eRSBlendOpAlpha)));
        } else {
            GL::BlendEquation(Lookup(kBlendEquations, Get(b, Block::eRSBlendOp)));
        }
    }
    if (changed.mbForced || separateChanged || changed(Block::eRSSrcBlend) || changed(Block::eRSDestBlend) ||
        changed(Block::eRSSrcBlendAlpha) || changed(Block::eRSDestBlendAlpha)) {
        const uint32_t source = Lookup(kBlendFactors, Get(b, Block::eRSSrcBlend));
        const uint32_t destination = Lookup(kBlendFactors, Get(b, Block::eRSDestBlend));
        if (separate) {
            GL::BlendFuncSeparate(source, destination, Lookup(kBlendFactors, Get(b, Block::eRSSrcBlendAlpha)),
                                  Lookup(kBlendFactors, Get(b, Block::eRSDestBlendAlpha)));
        } else {
            GL::BlendFunc(source, destination);
        }
    }
}

// Mode 2 culls clockwise and mode 3 counter-clockwise triangles (glCullFace(GL_BACK) is fixed at
// start-up); the invert bit swaps the front face.
void ApplyCull(const Block& b, Changes changed) {
    // Mode and invert bit together decide the front face, so either one changing recomputes both
    // the face and the enable.
    if (!changed(Block::eRSCullMode) && !changed(Block::eRSCullInvert))
        return;
    const uint32_t mode = Get(b, Block::eRSCullMode);
    const bool invert = Get(b, Block::eRSCullInvert) != 0;
    if (mode == 2 || mode == 3) {
        // With back faces culled, a counter-clockwise front culls clockwise triangles. Mode 2
        // without invert gives true and so GL_CCW; mode 2 with invert, or mode 3 without, gives
        // GL_CW; mode 3 with invert is GL_CCW again.
        const bool counterClockwiseFront = (mode == 2) != invert;
        GL::FrontFace(counterClockwiseFront ? GL_CCW : GL_CW);
        GL::Enable(GL_CULL_FACE);
    } else {
        // The front face is left stale here, which does no harm to culling: going back to mode 2
        // or 3 is itself a mode change and sets it again.
        GL::Disable(GL_CULL_FACE);
    }
}

void ApplyAlphaTest(const Block& b, Changes changed) {
    if (changed(Block::eRSAlphaTestEnable))
        SetCap(GL_ALPHA_TEST, Get(b, Block::eRSAlphaTestEnable));
    // The stored reference is an integer scaled by about 1/255 to the 0..1 range GL expects, so
    // 128 becomes roughly 0.502.
    if (changed(Block::eRSAlphaFunc) || changed(Block::eRSAlphaRef))
        GL::AlphaFunc(Lookup(kAlphaFuncs, Get(b, Block::eRSAlphaFunc)),
                      float(Get(b, Block::eRSAlphaRef)) * 0.003921569f);
}

// Tests each group first, so that an unchanged group costs three ANDs instead of a test per field.
// All values come from the new block; the old one serves only to find the differences.
void ApplyChanged(const Block& b, const Block& current, bool forced) {
    const Changes changed(b, current, forced);
    if (changed.Any(kStencilGroup.mWords))
        ApplyStencil(b, changed);
    if (changed.Any(kDepthGroup.mWords))
        ApplyDepth(b, changed);
    if (changed.Any(kBlendGroup.mWords))
        ApplyBlend(b, changed, GetRenderDeviceState().mbGLES2);
    if (!changed.Any(kOtherGroup.mWords))
        return;
    if (changed(Block::eRSColorWriteMask)) {
        // Bits 0 to 3 enable red, green, blue and alpha in that order, so a mask of 7 writes
        // colour and leaves the target's alpha alone.
        const uint32_t mask = Get(b, Block::eRSColorWriteMask);
        GL::ColorMask((mask & 1) ? GL_TRUE : GL_FALSE, (mask & 2) ? GL_TRUE : GL_FALSE, (mask & 4) ? GL_TRUE : GL_FALSE,
                      (mask & 8) ? GL_TRUE : GL_FALSE);
    }
    if (changed(Block::eRSDepthBiasEnable)) {
        if (Get(b, Block::eRSDepthBiasEnable)) {
            GL::Enable(GL_POLYGON_OFFSET_FILL);
            GL::PolygonOffset(-1.0f, -1.0f);
        } else {
            GL::Disable(GL_POLYGON_OFFSET_FILL);
        }
    }
    ApplyCull(b, changed);
    // OpenGL ES 2 has no fixed-function alpha test, so these calls are made only on the older API.
    if (changed.Any(kAlphaTestGroup.mWords) && !GetRenderDeviceState().mbGLES2)
        ApplyAlphaTest(b, changed);
}

} // namespace

void RenderDevice::ApplyRenderState(const K3RenderStateBlock& block) {
    const SArray<unsigned int, 3>& c = sCurrentState.mData;
    // All ones in every word is the marker left by ForceRenderState. It needs its own flag: a
    // plain XOR against it would show no difference for a field whose new value is itself all
    // ones, such as an enable bit of 1, and GL would not be told.
    const bool forced = (c[0] & c[1] & c[2]) == 0xFFFFFFFFu;
    ApplyChanged(block, sCurrentState, forced);
    // Stored after the GL calls, which need the old block for the compare. It also overwrites the
    // all-ones marker, so forcing lasts for one apply.
    sCurrentState = block;
}

const K3RenderStateBlock& RenderDevice::Get2DState() { return GetRenderDeviceState().m2DState; }
// Makes no GL call itself; the next ApplyRenderState resends every state. Needed whenever GL state
// may have changed behind sCurrentState.
void RenderDevice::ForceRenderState() { sCurrentState = K3RenderStateBlock::GetAllOnes(); }

// These public lookups check the range instead of masking it: 17 returns 0 here, while Lookup
// would wrap it to entry 1.
uint32_t RenderDevice::GetDepthFunc(uint32_t value) { return value < 16 ? kDepthFuncs[value] : 0; }
uint32_t RenderDevice::GetAlphaFunc(uint32_t value) { return value < 16 ? kAlphaFuncs[value] : 0; }
uint32_t RenderDevice::GetBlendEquation(uint32_t value) { return value < 8 ? kBlendEquations[value] : 0; }
uint32_t RenderDevice::GetBlendFactor(uint32_t value) { return value < 16 ? kBlendFactors[value] : 0; }
uint32_t RenderDevice::GetStencilFunc(uint32_t value) { return value < 8 ? kStencilFuncs[value] : 0; }
uint32_t RenderDevice::GetStencilOp(uint32_t value) { return value < 8 ? kStencilOps[value] : 0; }
