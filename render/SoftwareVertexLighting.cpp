/*
 * Turns mesh vertices into lit colour bytes, one triangle set at a time. RelightTriangleSet checks
 * the streams and the indices, ReadVertex unpacks each corner, LightVertex sums the SH terms and
 * four lights, and StoreBytes packs the sum. The checks sit in the outer function alone: the
 * kernels use their pointers as given. The SSE and plain kernels share StoreBytes, so they can
 * differ only in floating-point rounding, not in the byte conversion. No state is kept between
 * calls.
 */
#include "render/SoftwareVertexLighting.h"

#include "render/VertexLightingBlock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

// Below this squared distance a light is taken as this far (its direction is then zero).
constexpr float kMinSquaredDistance = 1e-20f;
// 255 × lit is clamped to this before the integer conversion: far beyond what a byte can show.
constexpr float kLitScaledLimit = 1.0e9f;

void StoreBytes(uint8_t out[4], const float lit[4], const uint8_t color[4]) {
    out[0] = LitColorByte(lit[0], color[0]);
    out[1] = LitColorByte(lit[1], color[1]);
    out[2] = LitColorByte(lit[2], color[2]);
    out[3] = color[3];
}

// lit = c0 + c1 Ny + c2 Nz + c3 Nx, per colour component.
void AddSHTerms(float lit[4], const float normal[3], const VertexLightingBlock& block) {
    // The block stores one colour per SH term. Turning them into one row per channel lets the loop
    // treat r, g, b and a alike. The normal is taken in the order y, z, x, and the SSE kernel must
    // keep the same pairing.
    const Color* c = block.mSH;
    const float r[4] = {c[0].r, c[1].r, c[2].r, c[3].r};
    const float g[4] = {c[0].g, c[1].g, c[2].g, c[3].g};
    const float b[4] = {c[0].b, c[1].b, c[2].b, c[3].b};
    const float a[4] = {c[0].a, c[1].a, c[2].a, c[3].a};
    const float* rows[4] = {r, g, b, a};
    for (int32_t k = 0; k < 4; ++k)
        lit[k] = rows[k][0] + rows[k][1] * normal[1] + rows[k][2] * normal[2] + rows[k][3] * normal[0];
}

void ReadVertex(const VertexLightingStreams& streams, uint16_t vertex, float position[3], float normal[3],
                const uint8_t*& color) {
    // Copied rather than read through a float pointer, because a byte stride does not promise
    // float alignment.
    std::memcpy(position, streams.mpPositions + size_t(vertex) * size_t(streams.mPositionStride), 3 * sizeof(float));
    const uint8_t* source = streams.mpNormals + size_t(vertex) * size_t(streams.mNormalStride);
    if (streams.mbNormalsS8) {
        // The cast to a signed byte must come before the conversion to float: byte 129 is then
        // -127 and gives about -1, where the unsigned value would give about 1.02.
        for (int32_t k = 0; k < 3; ++k)
            normal[k] = float(int8_t(source[k])) * kS8NormalScale;
    } else {
        std::memcpy(normal, source, 3 * sizeof(float));
    }
    // The colour is not copied: the pointer leads into the locked stream or to the shared
    // constant, so it is valid only as long as the stream is.
    color = streams.mpColors ? streams.mpColors + size_t(vertex) * size_t(streams.mColorStride) : kNoVertexColor;
}

// Strides are compared with the size of the component read, so a smaller one, including zero or a
// negative one, is refused before it reaches the unsigned offset arithmetic in ReadVertex. The
// colour stride matters only when there is a colour stream.
bool StreamsUsable(const VertexLightingStreams& streams) {
    return streams.mpIndices && streams.mIndexCount > 0 && streams.mVertexCount > 0 && streams.mpPositions &&
           streams.mPositionStride >= int32_t(3 * sizeof(float)) && streams.mpNormals &&
           streams.mNormalStride >= (streams.mbNormalsS8 ? 3 : int32_t(3 * sizeof(float))) &&
           (!streams.mpColors || streams.mColorStride >= 4) && streams.mpLit;
}

} // namespace

uint8_t LitColorByte(float lit, uint8_t input) {
    float scaled = 255.0f * lit;
    // NaN has to be replaced before the clamp, which would let it through to an integer conversion
    // with no defined result.
    if (std::isnan(scaled))
        scaled = 0.0f;
    scaled = std::clamp(scaled, -kLitScaledLimit, kLitScaledLimit);
    const int64_t total = int64_t(scaled) + input;
    // The sum needs 64 bits, since 63 times the limit of 1e9 does not fit in 32. For example, lit
    // 1.0 with input 0 gives 63 × 255 / 255 = 63, lit 1.0 with input 255 gives 126, and lit 5.0
    // gives 315, which is stored as 255.
    const int64_t value = 63 * total / 255;
    return uint8_t(std::clamp<int64_t>(value, 0, 255));
}

void LightVertexScalar(uint8_t out[4], const float position[3], const float normal[3], const uint8_t color[4],
                       const VertexLightingBlock& block) {
    float lit[4];
    // This call sets lit instead of adding to it, so it has to come before the light loop.
    AddSHTerms(lit, normal, block);
    for (int32_t i = 0; i < 4; ++i) {
        const float dx = block.mPositionX[i] - position[0];
        const float dy = block.mPositionY[i] - position[1];
        const float dz = block.mPositionZ[i] - position[2];
        float q = dx * dx + dy * dy + dz * dz;
        if (q < kMinSquaredDistance)
            q = kMinSquaredDistance;
        const float r = 1.0f / std::sqrt(q);
        // q × r is the distance itself, which saves a second square root.
        const float s = q * r;
        // Full strength up to the minimum distance, then a linear drop to zero, squared below when
        // the weight is formed. With a minimum distance of 2 and an inverse range of 0.25, a light
        // 4 away gives 1 - 0.25 × 2 = 0.5, so 0.25 after squaring, and one 6 or more away gives 0.
        // The inner max keeps nearer lights from exceeding 1.
        const float falloff =
            std::max(1.0f - block.mInvDistanceRange[i] * std::max(s - block.mMinDistance[i], 0.0f), 0.0f);
        const float facing = (dx * r) * normal[0] + (dy * r) * normal[1] + (dz * r) * normal[2];
        // With both wrap values at 0.5, a surface side-on to the light still gets 0.5 and one
        // facing directly away gets 0. With A = 1 and B = 0 this is the plain clamped cosine.
        const float n = std::max(block.mWrapB[i] + block.mWrapA[i] * facing, 0.0f);
        const float weight = falloff * falloff * n;
        const Color& c = block.mSlotColors[i];
        lit[0] += c.r * weight;
        lit[1] += c.g * weight;
        lit[2] += c.b * weight;
        lit[3] += c.a * weight;
    }
    StoreBytes(out, lit, color);
}

#if defined(__SSE__)

namespace {

__m128 LoadColor(const Color& c) { return _mm_setr_ps(c.r, c.g, c.b, c.a); }

} // namespace

void LightVertex(uint8_t out[4], const float position[3], const float normal[3], const uint8_t color[4],
                 const VertexLightingBlock& block) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    // From here to the weight, each SIMD lane is one of the four lights. The loads are the
    // unaligned kind, so the block needs no 16-byte alignment.
    const __m128 dx = _mm_sub_ps(_mm_loadu_ps(block.mPositionX), _mm_set1_ps(position[0]));
    const __m128 dy = _mm_sub_ps(_mm_loadu_ps(block.mPositionY), _mm_set1_ps(position[1]));
    const __m128 dz = _mm_sub_ps(_mm_loadu_ps(block.mPositionZ), _mm_set1_ps(position[2]));
    __m128 q = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
    // The floor also protects the Newton step: for q = 0 the estimate would be infinite, and 0 ×
    // infinity would make the whole lane NaN.
    q = _mm_max_ps(q, _mm_set1_ps(kMinSquaredDistance));
    // One Newton step on the estimate: r' = r (1.5 - 0.5 q r²).
    const __m128 estimate = _mm_rsqrt_ps(q);
    const __m128 r = _mm_mul_ps(estimate, _mm_sub_ps(_mm_set1_ps(1.5f), _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), q),
                                                                                   _mm_mul_ps(estimate, estimate))));
    const __m128 s = _mm_mul_ps(q, r);
    const __m128 beyond = _mm_max_ps(_mm_sub_ps(s, _mm_loadu_ps(block.mMinDistance)), zero);
    __m128 falloff = _mm_max_ps(_mm_sub_ps(one, _mm_mul_ps(_mm_loadu_ps(block.mInvDistanceRange), beyond)), zero);
    falloff = _mm_mul_ps(falloff, falloff);
    const __m128 facing = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_mul_ps(dx, r), _mm_set1_ps(normal[0])),
                                                _mm_mul_ps(_mm_mul_ps(dy, r), _mm_set1_ps(normal[1]))),
                                     _mm_mul_ps(_mm_mul_ps(dz, r), _mm_set1_ps(normal[2])));
    const __m128 n =
        _mm_max_ps(_mm_add_ps(_mm_loadu_ps(block.mWrapB), _mm_mul_ps(_mm_loadu_ps(block.mWrapA), facing)), zero);
    const __m128 weight = _mm_mul_ps(falloff, n);

    // The lanes change meaning here: they now hold r, g, b and a of one colour, no longer four
    // lights.
    __m128 lit = LoadColor(block.mSH[0]);
    lit = _mm_add_ps(lit, _mm_mul_ps(LoadColor(block.mSH[1]), _mm_set1_ps(normal[1])));
    lit = _mm_add_ps(lit, _mm_mul_ps(LoadColor(block.mSH[2]), _mm_set1_ps(normal[2])));
    lit = _mm_add_ps(lit, _mm_mul_ps(LoadColor(block.mSH[3]), _mm_set1_ps(normal[0])));
    // Each shuffle copies one light's weight to all four lanes: 0x00 picks light 0, 0x55 light 1,
    // 0xAA light 2 and 0xFF light 3. The constant must match the slot colour beside it.
    lit = _mm_add_ps(lit, _mm_mul_ps(LoadColor(block.mSlotColors[0]), _mm_shuffle_ps(weight, weight, 0x00)));
    lit = _mm_add_ps(lit, _mm_mul_ps(LoadColor(block.mSlotColors[1]), _mm_shuffle_ps(weight, weight, 0x55)));
    lit = _mm_add_ps(lit, _mm_mul_ps(LoadColor(block.mSlotColors[2]), _mm_shuffle_ps(weight, weight, 0xAA)));
    lit = _mm_add_ps(lit, _mm_mul_ps(LoadColor(block.mSlotColors[3]), _mm_shuffle_ps(weight, weight, 0xFF)));
    float values[4];
    _mm_storeu_ps(values, lit);
    StoreBytes(out, values, color);
}

#else

void LightVertex(uint8_t out[4], const float position[3], const float normal[3], const uint8_t color[4],
                 const VertexLightingBlock& block) {
    LightVertexScalar(out, position, normal, color, block);
}

#endif

int32_t RelightTriangleSet(const VertexLightingStreams& streams, int32_t startIndex, int32_t primitiveCount,
                           const VertexLightingBlock& block) {
    if (primitiveCount <= 0)
        return 0;
    if (!StreamsUsable(streams))
        return primitiveCount;
    int32_t skipped = 0;
    int64_t triangle = 0;
    // Triangles before index position 0 are outside the buffer.
    if (startIndex < 0) {
        // Rounding up also drops a triangle straddling position 0. For startIndex -4 this gives (4
        // + 2) / 3 = 2, and triangle 2 starts at -4 + 6 = 2. Widening before the negation keeps
        // the lowest 32-bit value from overflowing.
        triangle = std::min<int64_t>((-int64_t(startIndex) + 2) / 3, primitiveCount);
        skipped += int32_t(triangle);
    }
    for (; triangle < primitiveCount; ++triangle) {
        // Computed in 64 bits, because the start plus three times the count can exceed 32 bits.
        const int64_t first = int64_t(startIndex) + 3 * triangle;
        if (first + 3 > streams.mIndexCount) {
            // This one and every later one run past the buffer.
            skipped += int32_t(primitiveCount - triangle);
            break;
        }
        const uint16_t* corners = streams.mpIndices + first;
        // All three corners are tested before any is lit, so a rejected triangle writes nothing.
        if (corners[0] >= streams.mVertexCount || corners[1] >= streams.mVertexCount ||
            corners[2] >= streams.mVertexCount) {
            ++skipped;
            continue;
        }
        for (int32_t k = 0; k < 3; ++k) {
            float position[3];
            float normal[3];
            const uint8_t* color = nullptr;
            ReadVertex(streams, corners[k], position, normal, color);
            // Shared vertices are simply lit again. That gives the same bytes only while mpLit
            // does not overlap the colour stream; otherwise a second visit would take the lit
            // bytes as its input.
            LightVertex(streams.mpLit + 4 * size_t(corners[k]), position, normal, color, block);
        }
    }
    return skipped;
}
