#pragma once
// The fixed-function state of one draw: 27 fields packed into three 32-bit words, so a block is
// copied, compared and hashed as three words. Fields are placed in index order from bit 0 of word 0;
// a field that would cross a word boundary starts the next word (fields 0-12 in word 0, 13-22 in
// word 1, 23-26 in word 2). Comparison and blend values use the numbering that RenderDevice
// translates to GL (comparisons 1..8 never .. always, blend factors 1 zero .. 14 constant colour).
#include "core/SArray.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/TypeName.h"

#include <cstdint>

namespace render_state_detail {

inline constexpr int32_t kFieldCount = 27;
inline constexpr int32_t kWidths[kFieldCount] = {
    1, 1, 1, 1, 4, 2, 1, 1, 4, 8, 1, 3, 4, // word 0
    4, 4, 1, 3, 4, 4, 1, 3, 3, 3,          // word 1
    3, 8, 8, 8,                            // word 2
};

struct FieldPlace {
    int32_t mWord = 0;
    int32_t mShift = 0;
    uint32_t mMask = 0;
};
struct Layout {
    FieldPlace mFields[kFieldCount];
};

// In index order from bit 0 of word 0; a field that would pass bit 32 starts the next word.
constexpr Layout ComputeLayout() {
    Layout layout{};
    int32_t word = 0;
    int32_t position = 0;
    for (int32_t i = 0; i < kFieldCount; ++i) {
        if (position + kWidths[i] > 32) {
            ++word;
            position = 0;
        }
        layout.mFields[i].mWord = word;
        layout.mFields[i].mShift = position;
        layout.mFields[i].mMask = uint32_t((uint64_t(1) << kWidths[i]) - 1) << position;
        position += kWidths[i];
    }
    return layout;
}

inline constexpr Layout kLayout = ComputeLayout();

} // namespace render_state_detail

class K3RenderStateBlock {
public:
    enum Field : int32_t {
        eRSDefaultMarker = 0, // set in the default block, read by nothing
        eRSDepthBiasEnable,
        eRSZEnable,
        eRSZWriteEnable,
        eRSZFunc,
        eRSCullMode, // 0 or 1 none, 2 cull clockwise, 3 cull counter-clockwise
        eRSCullInvert,
        eRSAlphaTestEnable,
        eRSAlphaFunc,
        eRSAlphaRef,
        eRSBlendEnable,
        eRSBlendOp, // 1 add, 2 subtract, 3 reverse subtract, 4 min, 5 max
        eRSSrcBlend,
        eRSDestBlend,
        eRSColorWriteMask,
        eRSSeparateAlphaBlendEnable,
        eRSBlendOpAlpha,
        eRSSrcBlendAlpha,
        eRSDestBlendAlpha,
        eRSStencilEnable,
        eRSStencilFail,
        eRSStencilZFail,
        eRSStencilPass,
        eRSStencilFunc,
        eRSStencilRef,
        eRSStencilMask,
        eRSStencilWriteMask,
        eRSFieldCount,
    };
    static constexpr int32_t kWordCount = 3;
    // Values of eRSCullMode (0 culls nothing either).
    static constexpr uint32_t kCullNone = 1;
    static constexpr uint32_t kCullClockwise = 2;
    static constexpr uint32_t kCullCounterClockwise = 3;
    // Bits of eRSColorWriteMask.
    static constexpr uint32_t kWriteRed = 0x1;
    static constexpr uint32_t kWriteGreen = 0x2;
    static constexpr uint32_t kWriteBlue = 0x4;
    static constexpr uint32_t kWriteAlpha = 0x8;
    static constexpr uint32_t kWriteColor = kWriteRed | kWriteGreen | kWriteBlue;
    // Effect feature bits derived from a block (GetEffectFeatures).
    static constexpr uint32_t kFeatureAlphaBlend = 1u << 19;
    static constexpr uint32_t kFeatureAlphaTest = 1u << 20;

    // A new block is a copy of the default block (all zero before InitLayout).
    K3RenderStateBlock();

    SArray<unsigned int, kWordCount> mData;

    bool operator==(const K3RenderStateBlock& other) const { return mData == other.mData; }
    bool operator!=(const K3RenderStateBlock& other) const { return !(*this == other); }

    // Builds the default block. Called once at engine start, before the render device starts; the
    // layout itself is fixed at compile time.
    static void InitLayout();
    static const K3RenderStateBlock& GetDefault();
    static const K3RenderStateBlock& GetAllOnes();
    static const K3RenderStateBlock& GetAllZero();

    static int32_t GetFieldWidth(int32_t field);
    static int32_t GetFieldWord(int32_t field);
    static int32_t GetFieldShift(int32_t field);
    static uint32_t GetFieldMask(int32_t field);

    // The value is masked to the field's width, so an over-wide value never reaches the neighbours.
    // An index outside 0..26 changes nothing (and reads as 0).
    static void SetField(K3RenderStateBlock& block, int32_t field, uint32_t value) {
        if (uint32_t(field) >= uint32_t(eRSFieldCount))
            return;
        const render_state_detail::FieldPlace& place = render_state_detail::kLayout.mFields[field];
        unsigned int& word = block.mData[place.mWord];
        word = (word & ~place.mMask) | ((value << place.mShift) & place.mMask);
    }
    // Every bit of the field set: builds masks of whole fields.
    static void SetFieldAll(K3RenderStateBlock& block, int32_t field);
    static uint32_t GetField(const K3RenderStateBlock& block, int32_t field) {
        if (uint32_t(field) >= uint32_t(eRSFieldCount))
            return 0;
        const render_state_detail::FieldPlace& place = render_state_detail::kLayout.mFields[field];
        return (block.mData[place.mWord] & place.mMask) >> place.mShift;
    }
    // Per word: the base's bits outside the mask, the overlay's inside it.
    static K3RenderStateBlock Merge(const K3RenderStateBlock& base, const K3RenderStateBlock& overlay,
                                    const K3RenderStateBlock& mask);
    // Writes only the alpha-test and blend fields of a blend mode (0 Normal .. 9 Alpha Subtract; any
    // other kind turns both off). A disabled test keeps its comparison fields.
    static void SetBlendPreset(K3RenderStateBlock& block, int32_t kind, bool forceAlpha);
    // kFeatureAlphaTest when alpha testing; kFeatureAlphaBlend when blending with a source-alpha
    // factor (5 or 6) in any of the four factor fields.
    static uint32_t GetEffectFeatures(const K3RenderStateBlock& block);
    // Continues a 32-bit FNV-1 hash over the 27 widths, each as four bytes, most significant first.
    static void HashLayout(uint32_t& hash);
};

static_assert(sizeof(K3RenderStateBlock) == 12, "a block is its three words");
static_assert(K3RenderStateBlock::eRSFieldCount == render_state_detail::kFieldCount);

QV_TYPE_NAME(K3RenderStateBlock, "K3RenderStateBlock");

// Description "K3RenderStateBlock": size 12, one member "mData" (SArray<unsigned int, 3>), no size
// block, so a serialised block is its three words.
QV_DECLARE_TYPE_DESCRIPTION(K3RenderStateBlock);

// Gives the engine the descriptions of "K3RenderStateBlock" (an externally owned start-up type).
// Idempotent; called from the render folder's install.
void InstallRenderStateTypes();
