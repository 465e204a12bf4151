#pragma once
// Packed sampler settings of a texture: one 32-bit word ("mData") of five bit fields, lowest bits
// first: wrap U (4), wrap V (4), filtered (1), mode (4), flag (1). Wrap values: 0 and 2 clamp to
// edge, 1 repeat. Mode and flag are set by render targets and stored only; sampling never reads them.
#include "core/TypeDescriptionFwd.h"
#include "meta/TypeName.h"

#include <cstdint>

struct K3SamplerStateBlock {
    enum Field : int32_t {
        eSamplerWrapU = 0,
        eSamplerWrapV = 1,
        eSamplerFiltered = 2,
        eSamplerMode = 3,
        eSamplerFlag = 4,
        eSamplerFieldCount = 5,
    };
    static constexpr uint32_t kDefault = 0x111; // wrap U 1, wrap V 1, filtered 1

    uint32_t mData = kDefault;

    // Builds the shift and mask table from the widths and the default word. Engine start; the table
    // is also valid before (it is constant-initialised to the same values).
    static void InitFieldTable();
    static uint32_t GetShift(int32_t field);
    static uint32_t GetMask(int32_t field);
    static uint32_t GetDefault();

    // A field outside 0-4 reads 0 and is not written. SetField keeps only the field's width of the
    // value, so an over-wide value never reaches a neighbour.
    uint32_t GetField(int32_t field) const;
    void SetField(int32_t field, uint32_t value);

    friend constexpr bool operator==(const K3SamplerStateBlock&, const K3SamplerStateBlock&) = default;
};

QV_TYPE_NAME(K3SamplerStateBlock, "K3SamplerStateBlock");
QV_DECLARE_TYPE_DESCRIPTION(K3SamplerStateBlock);
