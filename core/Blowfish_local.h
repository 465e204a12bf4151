#pragma once
#include <cstdint>

// The published initial tables: the hexadecimal fraction digits of pi.
extern const uint32_t kBlowfishInitialP[18];
extern const uint32_t kBlowfishInitialS[4][256];
