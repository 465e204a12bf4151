#pragma once
#include "core/StdFunction.h"

#include <cstdint>

// The engine's random draws: the C library generator, which the scripts' seed function seeds and
// every user shares. A draw is rand() converted to the nearest float and scaled by 2^-31, so it lies
// in [0, 1] (1 only when the conversion rounds up to 2^31). Tests replace the integer source to make
// draws known. Main thread only.
class RandomSource {
public:
    using IntSource = std::function<int32_t()>;

    // The next raw integer: rand(), or the test source when one is set.
    static int32_t NextInt();
    // The next draw in [0, 1].
    static float Draw();
    // srand(seed); a test source is not reseeded.
    static void Seed(uint32_t seed);

    // An empty function restores rand().
    static void SetIntSourceForTests(IntSource source);
};
