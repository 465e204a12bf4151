/*
 * Packs and unpacks the five sampler fields of a 32-bit word through one shared table of shifts
 * and masks. BuildFieldTable derives that table from kWidths at compile time, and InitFieldTable
 * builds it again with the same result. Each accessor that takes a field number checks it before
 * indexing the table. A block holds nothing but its word, and that word is what the type
 * description serialises.
 */
#include "render/K3SamplerStateBlock.h"

#include "meta/IntrinsicTypes.h"
#include "meta/TypeDescriptionBuilder.h"

namespace {

constexpr uint32_t kWidths[K3SamplerStateBlock::eSamplerFieldCount] = {4, 4, 1, 4, 1};

struct FieldTable {
    uint32_t mShift[K3SamplerStateBlock::eSamplerFieldCount];
    uint32_t mMask[K3SamplerStateBlock::eSamplerFieldCount];
    uint32_t mDefault;
};

// The running shift gives 0, 4, 8, 9 and 13, so the masks are 0xF, 0xF0, 0x100, 0x1E00 and 0x2000.
// The default sets the lowest bit of the first three fields: 0x1 + 0x10 + 0x100 = 0x111.
constexpr FieldTable BuildFieldTable() {
    FieldTable table{};
    uint32_t shift = 0;
    for (int32_t i = 0; i < K3SamplerStateBlock::eSamplerFieldCount; ++i) {
        table.mShift[i] = shift;
        table.mMask[i] = ((1u << kWidths[i]) - 1u) << shift;
        shift += kWidths[i];
    }
    table.mDefault = (1u << table.mShift[K3SamplerStateBlock::eSamplerWrapU]) |
                     (1u << table.mShift[K3SamplerStateBlock::eSamplerWrapV]) |
                     (1u << table.mShift[K3SamplerStateBlock::eSamplerFiltered]);
    return table;
}

static_assert(BuildFieldTable().mDefault == K3SamplerStateBlock::kDefault, "default word 0x111");

FieldTable gTable = BuildFieldTable();

bool IsField(int32_t field) { return field >= 0 && field < K3SamplerStateBlock::eSamplerFieldCount; }

} // namespace

void K3SamplerStateBlock::InitFieldTable() { gTable = BuildFieldTable(); }

uint32_t K3SamplerStateBlock::GetShift(int32_t field) { return IsField(field) ? gTable.mShift[field] : 0; }

uint32_t K3SamplerStateBlock::GetMask(int32_t field) { return IsField(field) ? gTable.mMask[field] : 0; }

uint32_t K3SamplerStateBlock::GetDefault() { return gTable.mDefault; }

uint32_t K3SamplerStateBlock::GetField(int32_t field) const {
    if (!IsField(field))
        return 0;
    return (mData & gTable.mMask[field]) >> gTable.mShift[field];
}

void K3SamplerStateBlock::SetField(int32_t field, uint32_t value) {
    if (!IsField(field))
        return;
    const uint32_t mask = gTable.mMask[field];
    // The mask is applied after the shift: 0x12 written to wrap V becomes 0x120, is cut to 0x20
    // and reads back as 2, with the filtered bit untouched.
    mData = (mData & ~mask) | ((value << gTable.mShift[field]) & mask);
}

// No operations of its own: serialised member-wise, so inside a size block as a member.
TypeDescription* TypeDescriptionGetter<K3SamplerStateBlock>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<K3SamplerStateBlock> builder(sDescription);
    static MemberDescription sData;
    QV_META_MEMBER(builder, sData, K3SamplerStateBlock, mData);
    return builder.Get();
}
