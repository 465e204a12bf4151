// Pixel queries over a texture's pixel copy: a texel lookup and two opacity-overlap counts for
// pixel-exact hit tests of 2D art. They read main-memory texels only, never the device, and answer
// 0 rather than fail. Every coordinate is range-tested as a double before it becomes an integer.
#include "render/K3Texture.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdint>
#include <vector>

namespace {

constexpr int64_t kFixedOne = 1024; // fixed point: 10 fractional bits, one texel
// Largest texel coordinate taken into fixed point.
constexpr double kFixedLimit = double(INT32_MAX) / double(kFixedOne);

bool IsOpaque(uint32_t texel) { return (texel >> 24) != 0; }

bool IsPositive(float value) { return std::isfinite(value) && value > 0.0f; }

// fix(x) = truncate(x * 1024); false when x is out of the fixed-point range.
bool ToFixed(double texels, int64_t& fixed) {
    if (!std::isfinite(texels) || std::fabs(texels) > kFixedLimit)
        return false;
    fixed = int64_t(texels * double(kFixedOne));
    return true;
}

// One axis of the overlap walk: A's run and both steps (each at least 1).
struct OverlapAxis {
    int64_t mStartA = 0;
    int64_t mEndA = 0;
    int64_t mStartB = 0;
    int64_t mStepA = 1;
    int64_t mStepB = 1;
    int64_t mLimitA = 0; // the last texel, in fixed point
    int64_t mLimitB = 0;
    int64_t mMaxSamples = 0;
};

// The denser texture steps one whole texel and the other the density ratio, so that both walk the
// same distance per sample and each sample is one texel of the finer grid: a count never exceeds
// the opaque pairs that coincide. Equal densities take the second case (A steps by the ratio, one).
bool MakeAxis(double low, double high, double positionA, double extentA, uint32_t texelsA, double positionB,
              double extentB, uint32_t texelsB, OverlapAxis& axis) {
    const double densityA = double(texelsA) / extentA;
    const double densityB = double(texelsB) / extentB;
    int64_t ratio = 0;
    if (densityA > densityB) {
        axis.mStepA = kFixedOne;
        if (!ToFixed(densityB / densityA, ratio))
            return false;
        axis.mStepB = std::max<int64_t>(ratio, 1);
    } else {
        if (!ToFixed(densityA / densityB, ratio))
            return false;
        axis.mStepA = std::max<int64_t>(ratio, 1);
        axis.mStepB = kFixedOne;
    }
    axis.mLimitA = (int64_t(texelsA) - 1) * kFixedOne;
    axis.mLimitB = (int64_t(texelsB) - 1) * kFixedOne;
    // A walk over the finer copy, with room for a ratio step truncated down to half its value: no
    // walk needs more.
    axis.mMaxSamples = 4 * (int64_t(texelsA) + int64_t(texelsB)) + 8;
    return ToFixed((low - positionA) * densityA, axis.mStartA) && ToFixed((high - positionA) * densityA, axis.mEndA) &&
           ToFixed((low - positionB) * densityB, axis.mStartB);
}

// A fixed-point coordinate's texel, kept inside the copy.
int64_t TexelOf(int64_t fixed, int64_t limit) { return std::clamp<int64_t>(fixed, 0, limit) >> 10; }

} // namespace

bool K3Texture::SetPixelCopy(uint32_t width, uint32_t height, std::vector<uint32_t> texels) {
    if (uint64_t(width) * height != texels.size()) {
        mPixels.clear();
        mPixelWidth = mPixelHeight = 0;
        return false;
    }
    mPixels = std::move(texels);
    mPixelWidth = mPixels.empty() ? 0 : width;
    mPixelHeight = mPixels.empty() ? 0 : height;
    return true;
}

uint32_t K3Texture::GetTexel(float u, float v) const {
    if (mPixels.empty() || !std::isfinite(u) || !std::isfinite(v))
        return 0;
    const double x = double(float(mPixelWidth) * u); // the float product, truncated toward zero
    const double y = double(float(mPixelHeight) * v);
    if (!(x > -1.0 && x < double(mPixelWidth) && y > -1.0 && y < double(mPixelHeight)))
        return 0;
    return mPixels[size_t(int64_t(y)) * mPixelWidth + size_t(int64_t(x))];
}

int32_t K3Texture::CountOverlap(const K3Texture& a, const Vector2& positionA, const Vector2& sizeA, const K3Texture& b,
                                const Vector2& positionB, const Vector2& sizeB) {
    if (a.mPixels.empty() || b.mPixels.empty() || !IsPositive(sizeA.x) || !IsPositive(sizeA.y) ||
        !IsPositive(sizeB.x) || !IsPositive(sizeB.y) || !std::isfinite(positionA.x) || !std::isfinite(positionA.y) ||
        !std::isfinite(positionB.x) || !std::isfinite(positionB.y))
        return 0;
    const double ax = positionA.x, ay = positionA.y, aw = sizeA.x, ah = sizeA.y;
    const double bx = positionB.x, by = positionB.y, bw = sizeB.x, bh = sizeB.y;
    if (ax > bx + bw || bx > ax + aw || ay > by + bh || by > ay + ah)
        return 0; // apart; rectangles that only touch go on (and count nothing)
    OverlapAxis column, row;
    if (!MakeAxis(std::max(ax, bx), std::min(ax + aw, bx + bw), ax, aw, a.mPixelWidth, bx, bw, b.mPixelWidth, column) ||
        !MakeAxis(std::max(ay, by), std::min(ay + ah, by + bh), ay, ah, a.mPixelHeight, by, bh, b.mPixelHeight, row))
        return 0;
    if (row.mStartA >= row.mEndA)
        return 0;
    // The column walk is the same on every row: its texels are worked out once.
    std::vector<uint32_t> columnsA, columnsB;
    int64_t columnB = column.mStartB;
    int64_t columns = 0;
    for (int64_t columnA = column.mStartA; columnA < column.mEndA && columns < column.mMaxSamples;
         columnA += column.mStepA, ++columns) {
        columnsA.push_back(uint32_t(TexelOf(columnA, column.mLimitA)));
        columnsB.push_back(uint32_t(TexelOf(columnB, column.mLimitB)));
        columnB = std::min(columnB + column.mStepB, column.mLimitB);
    }
    const size_t samples = columnsA.size();
    int64_t count = 0;
    int64_t rowB = row.mStartB;
    int64_t rows = 0;
    for (int64_t rowA = row.mStartA; rowA < row.mEndA && rows < row.mMaxSamples; rowA += row.mStepA, ++rows) {
        const uint32_t* lineA = a.mPixels.data() + size_t(TexelOf(rowA, row.mLimitA)) * a.mPixelWidth;
        const uint32_t* lineB = b.mPixels.data() + size_t(TexelOf(rowB, row.mLimitB)) * b.mPixelWidth;
        for (size_t k = 0; k < samples; ++k)
            count += int64_t(IsOpaque(lineA[columnsA[k]])) & int64_t(IsOpaque(lineB[columnsB[k]]));
        rowB = std::min(rowB + row.mStepB, row.mLimitB);
    }
    return int32_t(std::min<int64_t>(count, INT32_MAX));
}

int32_t K3Texture::CountOverlapScaled(const K3Texture& a, const K3Texture& b, const Vector2& position, float scale) {
    if (a.mPixels.empty() || b.mPixels.empty() || !IsPositive(scale) || !std::isfinite(position.x) ||
        !std::isfinite(position.y))
        return 0;
    const double rowOffset = std::trunc(double(position.y));
    // B's column j lands on A's column trunc(j * scale + x), the same on every row; -1 outside A.
    std::vector<int64_t> columnsA(b.mPixelWidth);
    for (uint32_t j = 0; j < b.mPixelWidth; ++j) {
        const double x = double(float(j) * scale + position.x); // one product and sum, then truncation
        columnsA[j] = x > -1.0 && x < double(a.mPixelWidth) ? int64_t(x) : -1;
    }
    int64_t count = 0;
    for (uint32_t i = 0; i < b.mPixelHeight; ++i) {
        const double y = std::trunc(double(float(i) * scale)) + rowOffset;
        if (!(y >= 0.0 && y < double(a.mPixelHeight)))
            continue;
        const uint32_t* lineA = a.mPixels.data() + size_t(y) * a.mPixelWidth;
        const uint32_t* lineB = b.mPixels.data() + size_t(i) * b.mPixelWidth;
        for (uint32_t j = 0; j < b.mPixelWidth; ++j) {
            const int64_t x = columnsA[j];
            if (x >= 0)
                count += int64_t(IsOpaque(lineA[x])) & int64_t(IsOpaque(lineB[j]));
        }
    }
    return int32_t(std::min<int64_t>(count, INT32_MAX));
}
