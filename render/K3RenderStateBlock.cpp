/*
 * Builds the default render state, merges blocks through masks, writes the blend presets and
 * derives effect features from a finished block. Fields are found through the compile-time layout,
 * so a change of widths moves them without edits to the code that sets them. InitLayout fills the
 * shared default that later constructors copy; a block constructed earlier does not pick it up.
 * The last two functions describe the type to the engine's reflection.
 */
#include "render/K3RenderStateBlock.h"

#include "meta/RegisteredTypes.h"
#include "meta/SArrayReflection.h"
#include "meta/TypeDescriptionBuilder.h"

namespace {

using Block = K3RenderStateBlock;

using render_state_detail::kLayout;
using render_state_detail::kWidths;

// Pins fields at the word edges. Fields 0 to 11 take 28 bits, so the 4-bit source blend just fills
// word 0 and the destination blend opens word 1. The stencil pass ends at bit 30 there, and the
// 3-bit field after it would not fit, so it starts word 2.
static_assert(kLayout.mFields[Block::eRSSrcBlend].mWord == 0 && kLayout.mFields[Block::eRSSrcBlend].mShift == 28);
static_assert(kLayout.mFields[Block::eRSDestBlend].mWord == 1 && kLayout.mFields[Block::eRSDestBlend].mShift == 0);
static_assert(kLayout.mFields[Block::eRSStencilPass].mWord == 1 && kLayout.mFields[Block::eRSStencilPass].mShift == 27);
static_assert(kLayout.mFields[Block::eRSStencilWriteMask].mWord == 2 &&
              kLayout.mFields[Block::eRSStencilWriteMask].mShift == 19);

struct FieldDefault {
    int32_t mField;
    uint32_t mValue;
};
// Fields not listed stay 0, so blending, alpha test and depth writes are off. Packed, the words
// are 0x22001245, 0x000000F1 and 0.
constexpr FieldDefault kDefaults[] = {
    {Block::eRSDefaultMarker, 1}, {Block::eRSZEnable, 1},   {Block::eRSZFunc, 4},
    {Block::eRSCullMode, 2},      {Block::eRSAlphaFunc, 1}, {Block::eRSBlendOp, 1},
    {Block::eRSSrcBlend, 2},      {Block::eRSDestBlend, 1}, {Block::eRSColorWriteMask, 15},
};

// The cast turns a negative index into a huge one (-1 becomes 4294967295), so one comparison
// rejects both ends.
bool ValidField(int32_t field) { return uint32_t(field) < uint32_t(Block::eRSFieldCount); }

// Built by InitLayout; zero until then (statics are zero before any constructor runs).
K3RenderStateBlock gDefaultBlock;
// Keeps constructors, including that of gDefaultBlock itself, from copying the default before it
// is filled.
bool gbDefaultBuilt = false;

// The new block may start as a copy of the default, so every word is overwritten.
K3RenderStateBlock MakeFilled(uint32_t word) {
    K3RenderStateBlock block;
    for (int32_t i = 0; i < Block::kWordCount; ++i)
        block.mData[i] = word;
    return block;
}

} // namespace

K3RenderStateBlock::K3RenderStateBlock() {
    if (gbDefaultBuilt)
        mData = gDefaultBlock.mData;
}

void K3RenderStateBlock::InitLayout() {
    // Starts from zero rather than from a plain new block, so a repeated call gives the same
    // result.
    K3RenderStateBlock block = MakeFilled(0);
    for (const FieldDefault& entry : kDefaults)
        SetField(block, entry.mField, entry.mValue);
    gDefaultBlock = block;
    // Set last: from here on each new block copies gDefaultBlock.
    gbDefaultBuilt = true;
}

const K3RenderStateBlock& K3RenderStateBlock::GetDefault() { return gDefaultBlock; }

const K3RenderStateBlock& K3RenderStateBlock::GetAllOnes() {
    // Built on the first call and filled explicitly, so the result is the same before and after
    // InitLayout.
    static const K3RenderStateBlock sBlock = MakeFilled(0xFFFFFFFFu);
    return sBlock;
}

const K3RenderStateBlock& K3RenderStateBlock::GetAllZero() {
    static const K3RenderStateBlock sBlock = MakeFilled(0);
    return sBlock;
}

// For an invalid index these four return 0. For word and shift that is also a valid answer, so
// only a width or mask of 0 tells a bad field.
int32_t K3RenderStateBlock::GetFieldWidth(int32_t field) { return ValidField(field) ? kWidths[field] : 0; }
int32_t K3RenderStateBlock::GetFieldWord(int32_t field) { return ValidField(field) ? kLayout.mFields[field].mWord : 0; }
int32_t K3RenderStateBlock::GetFieldShift(int32_t field) {
    return ValidField(field) ? kLayout.mFields[field].mShift : 0;
}
uint32_t K3RenderStateBlock::GetFieldMask(int32_t field) {
    return ValidField(field) ? kLayout.mFields[field].mMask : 0;
}

void K3RenderStateBlock::SetFieldAll(K3RenderStateBlock& block, int32_t field) {
    if (!ValidField(field))
        return;
    // Only adds bits, so calls for several fields build up one mask for Merge. Start from
    // GetAllZero: a plain new block would bring the default's bits into the mask.
    block.mData[kLayout.mFields[field].mWord] |= kLayout.mFields[field].mMask;
}

K3RenderStateBlock K3RenderStateBlock::Merge(const K3RenderStateBlock& base, const K3RenderStateBlock& overlay,
                                             const K3RenderStateBlock& mask) {
    K3RenderStateBlock result = base;
    // For example, base 0x35, overlay 0xA7 and mask 0x0F give 0x30 | 0x07 = 0x37.
    for (int32_t i = 0; i < kWordCount; ++i)
        result.mData[i] = (base.mData[i] & ~mask.mData[i]) | (overlay.mData[i] & mask.mData[i]);
    return result;
}

namespace {

// Leaves the separate alpha blend fields as they were.
void SetBlend(K3RenderStateBlock& block, uint32_t op, uint32_t source, uint32_t destination) {
    Block::SetField(block, Block::eRSBlendEnable, 1);
    Block::SetField(block, Block::eRSBlendOp, op);
    Block::SetField(block, Block::eRSSrcBlend, source);
    Block::SetField(block, Block::eRSDestBlend, destination);
}

void SetAlphaTest(K3RenderStateBlock& block, uint32_t function, uint32_t reference) {
    Block::SetField(block, Block::eRSAlphaTestEnable, 1);
    Block::SetField(block, Block::eRSAlphaFunc, function);
    Block::SetField(block, Block::eRSAlphaRef, reference);
}

// These must stay in the numbering that RenderDevice translates; the presets store them and
// GetEffectFeatures compares against them.
constexpr uint32_t kCompareLess = 2;
constexpr uint32_t kCompareGreater = 5;
constexpr uint32_t kOpAdd = 1;
constexpr uint32_t kOpReverseSubtract = 3;
constexpr uint32_t kFactorZero = 1;
constexpr uint32_t kFactorOne = 2;
constexpr uint32_t kFactorInvSrcColor = 4;
constexpr uint32_t kFactorSrcAlpha = 5;
constexpr uint32_t kFactorInvSrcAlpha = 6;
constexpr uint32_t kFactorDestColor = 9;

} // namespace

void K3RenderStateBlock::SetBlendPreset(K3RenderStateBlock& block, int32_t kind, bool forceAlpha) {
    // With forceAlpha the opaque kinds become their alpha-blended twins.
    if (forceAlpha) {
        // Kind 3 keeps its alpha test and gains blending as 2; kind 5 becomes 8, which scales the
        // added source by its alpha. Other kinds pass through unchanged.
        if (kind == 0)
            kind = 1;
        else if (kind == 3)
            kind = 2;
        else if (kind == 5)
            kind = 8;
    }
    // Both are switched off first, so each case turns on just what it needs and nothing stays
    // enabled from an earlier preset.
    SetField(block, eRSAlphaTestEnable, 0);
    SetField(block, eRSBlendEnable, 0);
    switch (kind) {
    case 1:
        SetBlend(block, kOpAdd, kFactorSrcAlpha, kFactorInvSrcAlpha);
        break;
    case 2:
        SetBlend(block, kOpAdd, kFactorSrcAlpha, kFactorInvSrcAlpha);
        // Passes alpha 128 to 255. Kind 4 passes 0 to 127, so kinds 3 and 4 split the range with
        // no overlap or gap.
        SetAlphaTest(block, kCompareGreater, 127);
        break;
    case 3:
        SetAlphaTest(block, kCompareGreater, 127);
        break;
    case 4:
        SetAlphaTest(block, kCompareLess, 128);
        break;
    case 5:
        SetBlend(block, kOpAdd, kFactorOne, kFactorOne);
        break;
    case 6:
        // Source times destination: a multiply.
        SetBlend(block, kOpAdd, kFactorDestColor, kFactorZero);
        break;
    case 7:
        // Destination times (1 - source): a bright source darkens the picture, a black one leaves
        // it unchanged.
        SetBlend(block, kOpAdd, kFactorZero, kFactorInvSrcColor);
        break;
    case 8:
        SetBlend(block, kOpAdd, kFactorSrcAlpha, kFactorOne);
        break;
    case 9:
        // Reverse subtract takes the source, scaled by its alpha, away from the destination.
        SetBlend(block, kOpReverseSubtract, kFactorSrcAlpha, kFactorOne);
        break;
    default:
        break; // 0 Normal and unknown kinds: both off
    }
}

uint32_t K3RenderStateBlock::GetEffectFeatures(const K3RenderStateBlock& block) {
    uint32_t features = 0;
    if (GetField(block, eRSAlphaTestEnable))
        features |= kFeatureAlphaTest;
    if (GetField(block, eRSBlendEnable)) {
        // One match is enough. Set on a default block, preset 8 reports alpha blending through its
        // source factor, while preset 5, one plus one, does not.
        for (int32_t field : {eRSSrcBlend, eRSDestBlend, eRSSrcBlendAlpha, eRSDestBlendAlpha}) {
            const uint32_t factor = GetField(block, field);
            if (factor == kFactorSrcAlpha || factor == kFactorInvSrcAlpha) {
                features |= kFeatureAlphaBlend;
                break;
            }
        }
    }
    return features;
}

void K3RenderStateBlock::HashLayout(uint32_t& hash) {
    for (int32_t width : kWidths) {
        for (int32_t shift = 24; shift >= 0; shift -= 8) {
            // Multiplying before the xor is what makes this FNV-1; swapping the two lines would
            // change the hash. Shifting the bytes out keeps the result independent of the
            // machine's byte order.
            hash *= 16777619u;
            hash ^= (uint32_t(width) >> shift) & 0xFFu;
        }
    }
}

// ---- Descriptions ------------------------------------------------------------------------------

TypeDescription* TypeDescriptionGetter<K3RenderStateBlock>::Get() {
    // Static because callers receive its address; later calls return the finished description at
    // once.
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<K3RenderStateBlock> builder(sDescription, kTypeNoSizeBlock);
    static MemberDescription sData;
    QV_META_MEMBER(builder, sData, K3RenderStateBlock, mData, kMemberNoSizeBlock); // the three words alone
    return builder.Get();
}

void InstallRenderStateTypes() {
    // The initializer runs on the first call only, which makes repeated installs harmless.
    static const bool sInstalled =
        SetExternalTypeGetter("K3RenderStateBlock", &TypeDescriptionGetter<K3RenderStateBlock>::Get);
    (void)sInstalled;
}
