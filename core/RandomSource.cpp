/*
 * Every draw starts from one integer, taken from the test function when one is set and from rand()
 * otherwise.
 */
#include "core/RandomSource.h"

#include <cstdlib>
#include <utility>

namespace {

// Built on first use, so static initialisers may draw.
RandomSource::IntSource& TestSource() {
    static RandomSource::IntSource sSource;
    return sSource;
}

} // namespace

int32_t RandomSource::NextInt() {
    const IntSource& source = TestSource();
    return source ? source() : int32_t(rand());
}

float RandomSource::Draw() { return float(NextInt()) * (1.0f / 2147483648.0f); }

void RandomSource::Seed(uint32_t seed) { srand(seed); }

void RandomSource::SetIntSourceForTests(IntSource source) { TestSource() = std::move(source); }
