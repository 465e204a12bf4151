// PVRTC decoding and our fixture encoder; the layout is in the header.
#include "render/PvrtcDecoder.h"

#include <algorithm>
#include <array>

namespace {

using Colour = std::array<int32_t, 4>; // r, g, b, a in 0-255

bool IsPowerOfTwo(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

// Modulation weights in eighths of B: the standard set, and the punch-through set whose value 2
// also clears alpha.
constexpr int32_t kWeights[4] = {0, 3, 5, 8};
// Entry 2 is not read: ReadModulation stores kPunchThrough in its place, and DecodePvrtc turns
// that back into weight 4.
constexpr int32_t kPunchWeights[4] = {0, 4, 4, 8};
constexpr int8_t kPunchThrough = -2;
constexpr int8_t kUnknown = -1;

uint32_t ReadWord(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void WriteWord(uint8_t* p, uint32_t word) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(word >> (8 * i));
}

// Copying the top bit into the new low one keeps the ends exact: 15 becomes 31 and 0 stays 0.
int32_t Expand4To5(uint32_t v) { return int32_t(v << 1 | v >> 3); }
int32_t Expand5To8(uint32_t v) { return int32_t(v << 3 | v >> 2); }
// The largest value, 7, becomes 14 and then 238, so a colour in the translucent layout does not
// reach full opacity.
int32_t Expand3AlphaTo8(uint32_t v) { return int32_t(v << 5 | v << 1); } // 3 bits -> 4 (v << 1) -> 8

// Colour A: opaque RGB 5-5-4 or ARGB 3-4-4-3 in bits 1-15.
Colour ColourA(uint32_t word) {
    // Bit 15 chooses the layout of colour A alone; colour B has its own flag in bit 31, so one
    // block may pair an opaque colour with a translucent one. Bit 0 belongs to neither:
    // DecodePvrtc reads it as the block's mode.
    if (word & 0x8000u)
        return {Expand5To8((word >> 10) & 31), Expand5To8((word >> 5) & 31), Expand5To8(Expand4To5((word >> 1) & 15)),
                255};
    const uint32_t b3 = (word >> 1) & 7;
    return {Expand5To8(Expand4To5((word >> 8) & 15)), Expand5To8(Expand4To5((word >> 4) & 15)),
            Expand5To8(b3 << 2 | b3 >> 1), Expand3AlphaTo8((word >> 12) & 7)};
}

// Colour B: opaque RGB 5-5-5 or ARGB 3-4-4-4 in bits 16-31.
Colour ColourB(uint32_t word) {
    if (word & 0x80000000u)
        return {Expand5To8((word >> 26) & 31), Expand5To8((word >> 21) & 31), Expand5To8((word >> 16) & 31), 255};
    return {Expand5To8(Expand4To5((word >> 24) & 15)), Expand5To8(Expand4To5((word >> 20) & 15)),
            Expand5To8(Expand4To5((word >> 16) & 15)), Expand3AlphaTo8((word >> 28) & 7)};
}

// The block grid of one level: its size, the colours of each block and the upscaling.
struct BlockGrid {
    uint32_t mBlockWidth = 4; // texels; 8 at 2 bpp
    uint32_t mAcross = 2;
    uint32_t mDown = 2;
    std::vector<Colour> mA;
    std::vector<Colour> mB;

    // Takes at least two blocks each way, so small levels are padded: 4 by 4 texels at 4 bpp still
    // get 2 by 2 blocks, or 8 by 8 texels. mBlockWidth must stay declared before mAcross, whose
    // initialiser uses it.
    BlockGrid(uint32_t bitsPerPixel, uint32_t width, uint32_t height)
        : mBlockWidth(bitsPerPixel == 2 ? 8 : 4), mAcross(std::max(width / mBlockWidth, 2u)),
          mDown(std::max(height / 4, 2u)), mA(size_t(mAcross) * mDown), mB(size_t(mAcross) * mDown) {}

    uint32_t PaddedWidth() const { return mAcross * mBlockWidth; }
    uint32_t PaddedHeight() const { return mDown * 4; }
    int32_t Denominator() const { return int32_t(mBlockWidth * 4); }

    // Morton order, the y bit lowest; the longer side's extra bits go on top.
    uint32_t BlockIndex(uint32_t x, uint32_t y) const {
        // Needs both sides to be powers of two. In a grid of 8 by 2, block (5, 1) interleaves its
        // lowest bits to 3, then the remaining x bits, 5 >> 1 = 2, go in above them: 3 | 2 << 2 =
        // 11.
        uint32_t index = 0;
        uint32_t bit = 0;
        for (uint32_t m = 1; m < std::min(mAcross, mDown); m <<= 1, ++bit)
            index |= ((y >> bit) & 1) << (2 * bit) | ((x >> bit) & 1) << (2 * bit + 1);
        return index | (mAcross > mDown ? x >> bit : y >> bit) << (2 * bit);
    }
    size_t Slot(uint32_t x, uint32_t y) const { return size_t(y) * mAcross + x; }

    // A and B at texel (x, y), times Denominator(): block colours sit at their blocks' centres.
    void Upscale(uint32_t x, uint32_t y, Colour& a, Colour& b) const {
        // Adding the padded size first keeps the value positive, so / and % wrap round the left
        // and top edges. In a padded level 8 texels wide at 4 bpp, x = 0 gives sx = 6: left is
        // block 1, right is block 0 and fx = 2, halfway between them.
        const int32_t sx = int32_t(x + PaddedWidth()) - int32_t(mBlockWidth / 2);
        const int32_t sy = int32_t(y + PaddedHeight()) - 2;
        const uint32_t left = uint32_t(sx / int32_t(mBlockWidth)) % mAcross;
        const uint32_t top = uint32_t(sy / 4) % mDown;
        const uint32_t right = (left + 1) % mAcross;
        const uint32_t bottom = (top + 1) % mDown;
        const int32_t fx = sx % int32_t(mBlockWidth);
        const int32_t fy = sy % 4;
        const int32_t w[4] = {(int32_t(mBlockWidth) - fx) * (4 - fy), fx * (4 - fy), (int32_t(mBlockWidth) - fx) * fy,
                              fx * fy};
        const size_t s[4] = {Slot(left, top), Slot(right, top), Slot(left, bottom), Slot(right, bottom)};
        for (int c = 0; c < 4; ++c) {
            a[c] = b[c] = 0;
            for (int k = 0; k < 4; ++k) {
                a[c] += mA[s[k]][c] * w[k];
                b[c] += mB[s[k]][c] * w[k];
            }
        }
    }
};

// Modulation weights (eighths of B) of every texel of the padded level.
void ReadModulation(const BlockGrid& grid, const std::vector<uint32_t>& modulation, const std::vector<bool>& modes,
                    bool twoBits, std::vector<int8_t>& weights) {
    const uint32_t paddedWidth = grid.PaddedWidth();
    const uint32_t paddedHeight = grid.PaddedHeight();
    weights.assign(size_t(paddedWidth) * paddedHeight, 0);
    for (uint32_t by = 0; by < grid.mDown; ++by) {
        for (uint32_t bx = 0; bx < grid.mAcross; ++bx) {
            const uint32_t word = modulation[grid.Slot(bx, by)];
            const bool mode = modes[grid.Slot(bx, by)];
            uint32_t stored = 0;
            for (uint32_t py = 0; py < 4; ++py) {
                for (uint32_t px = 0; px < grid.mBlockWidth; ++px) {
                    int8_t& weight = weights[size_t(by * 4 + py) * paddedWidth + bx * grid.mBlockWidth + px];
                    if (!twoBits) { // 4 bpp: 2 bits a texel, the mode picks the punch-through set
                        const uint32_t v = (word >> (2 * (py * 4 + px))) & 3;
                        weight = int8_t(mode ? (v == 2 ? kPunchThrough : kPunchWeights[v]) : kWeights[v]);
                    } else if (!mode) { // 2 bpp: 1 bit a texel, A or B
                        weight = int8_t((word >> (py * 8 + px)) & 1 ? 8 : 0);
                    } else if (((px + py) & 1) == 0) { // 2 bpp: 2 bits for every other texel
                        // stored advances only for texels that have a value: 4 in a row and 16 in
                        // a block, which uses up the 32 bits.
                        weight = int8_t(kWeights[(word >> (2 * stored++)) & 3]);
                    } else {
                        weight = kUnknown;
                    }
                }
            }
        }
    }
    if (!twoBits)
        return;
    // Texels without their own value take the mean of their four neighbours (which have one).
    for (uint32_t y = 0; y < paddedHeight; ++y) {
        for (uint32_t x = 0; x < paddedWidth; ++x) {
            int8_t& weight = weights[size_t(y) * paddedWidth + x];
            if (weight != kUnknown)
                continue;
            // A texel still unknown has px + py odd, and blocks have even sides, so its neighbours
            // are even ones, also across block borders and wrapped edges. None of those is filled
            // in by this loop, so writing in place does not disturb later means. Neighbours 8, 5,
            // 3 and 0 give (16 + 2) / 4 = 4.
            const uint32_t xs[2] = {(x + paddedWidth - 1) % paddedWidth, (x + 1) % paddedWidth};
            const uint32_t ys[2] = {(y + paddedHeight - 1) % paddedHeight, (y + 1) % paddedHeight};
            const int32_t sum = weights[size_t(y) * paddedWidth + xs[0]] + weights[size_t(y) * paddedWidth + xs[1]] +
                                weights[size_t(ys[0]) * paddedWidth + x] + weights[size_t(ys[1]) * paddedWidth + x];
            weight = int8_t((std::max(sum, 0) + 2) / 4);
        }
    }
}

bool UsableLevel(uint32_t width, uint32_t height, uint32_t bitsPerPixel) {
    return (bitsPerPixel == 2 || bitsPerPixel == 4) && IsPowerOfTwo(width) && IsPowerOfTwo(height) && width <= 0x8000 &&
           height <= 0x8000;
}

} // namespace

// Eight bytes a block and at least 2 by 2 blocks make 32 bytes the smallest level: 1 by 1 and 8 by
// 8 texels at 4 bpp both take that. A bitsPerPixel other than 2 is counted as 4, and the sides are
// not checked here.
uint64_t PvrtcLevelBytes(uint32_t bitsPerPixel, uint32_t width, uint32_t height) {
    const uint64_t across = std::max<uint64_t>(width / (bitsPerPixel == 2 ? 8 : 4), 2);
    const uint64_t down = std::max<uint64_t>(height / 4, 2);
    return across * down * 8;
}

bool DecodePvrtc(const uint8_t* data, uint64_t bytes, uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                 std::vector<uint8_t>& rgba) {
    // A buffer longer than the level is accepted, and on failure rgba is left as it was.
    if (!data || !UsableLevel(width, height, bitsPerPixel) || bytes < PvrtcLevelBytes(bitsPerPixel, width, height))
        return false;
    BlockGrid grid(bitsPerPixel, width, height);
    std::vector<uint32_t> modulation(grid.mA.size());
    std::vector<bool> modes(grid.mA.size());
    // All blocks are unpacked before any texel is made, because a texel mixes the colours of up to
    // four blocks. BlockIndex gives a block's place in the data, Slot its row-by-row place in the
    // grid.
    for (uint32_t by = 0; by < grid.mDown; ++by) {
        for (uint32_t bx = 0; bx < grid.mAcross; ++bx) {
            const uint8_t* block = data + size_t(grid.BlockIndex(bx, by)) * 8;
            const uint32_t colour = ReadWord(block + 4);
            const size_t slot = grid.Slot(bx, by);
            modulation[slot] = ReadWord(block);
            modes[slot] = (colour & 1) != 0;
            grid.mA[slot] = ColourA(colour);
            grid.mB[slot] = ColourB(colour);
        }
    }
    std::vector<int8_t> weights;
    ReadModulation(grid, modulation, modes, bitsPerPixel == 2, weights);
    rgba.assign(size_t(width) * height * 4, 0);
    // Upscale leaves its factor of 16 or 32 in the sums and the weights are eighths, so both are
    // divided out together with a single rounding. At 4 bpp, A = 0, B = 255 and weight 3 give
    // (4080 * 3 + 64) / 128 = 96.
    const int32_t scale = 8 * grid.Denominator();
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            Colour a, b;
            grid.Upscale(x, y, a, b);
            // Weights cover the padded level, so their rows are PaddedWidth() apart, while output
            // rows are width apart.
            const int8_t stored = weights[size_t(y) * grid.PaddedWidth() + x];
            const int32_t weight = stored == kPunchThrough ? 4 : stored;
            uint8_t* out = &rgba[(size_t(y) * width + x) * 4];
            for (int c = 0; c < 4; ++c)
                out[c] = uint8_t((a[c] * (8 - weight) + b[c] * weight + scale / 2) / scale);
            // Only alpha is cleared; the colour stays the even mix of A and B.
            if (stored == kPunchThrough)
                out[3] = 0;
        }
    }
    return true;
}

namespace {

// Rounds to the nearest step: 128 in 5 bits is (3968 + 127) / 255 = 16. An input of 255 gives
// exactly the largest field, so it does not spill into neighbouring bits.
uint32_t Quantize(int32_t v, uint32_t bits) { return uint32_t((v * ((1 << bits) - 1) + 127) / 255); }

// The colour word of a block whose A and B are the extremes of the texels around it.
uint32_t EncodeColours(const Colour& low, const Colour& high) {
    // Bit 0, the decoder's mode flag, stays clear in both layouts, since the lowest field of
    // colour A starts at bit 1.
    uint32_t word = 0;
    // The minimum alpha is 255 only if every gathered texel was opaque; one translucent texel puts
    // A in the layout with 3 alpha bits.
    if (low[3] == 255)
        word |= 0x8000u | Quantize(low[0], 5) << 10 | Quantize(low[1], 5) << 5 | Quantize(low[2], 4) << 1;
    else
        word |=
            Quantize(low[3], 3) << 12 | Quantize(low[0], 4) << 8 | Quantize(low[1], 4) << 4 | Quantize(low[2], 3) << 1;
    if (high[3] == 255)
        word |= 0x80000000u | Quantize(high[0], 5) << 26 | Quantize(high[1], 5) << 21 | Quantize(high[2], 5) << 16;
    else
        word |= Quantize(high[3], 3) << 28 | Quantize(high[0], 4) << 24 | Quantize(high[1], 4) << 20 |
                Quantize(high[2], 4) << 16;
    return word;
}

} // namespace

// Fixes the colours of all blocks first and the modulation after that, since Upscale also reads
// the neighbouring blocks' colours. Null pixels or an unusable size give an empty result.
std::vector<uint8_t> EncodePvrtc(const uint8_t* rgba, uint32_t width, uint32_t height, uint32_t bitsPerPixel) {
    if (!rgba || !UsableLevel(width, height, bitsPerPixel))
        return {};
    BlockGrid grid(bitsPerPixel, width, height);
    const uint32_t blockWidth = grid.mBlockWidth;
    auto texel = [&](int32_t x, int32_t y) { // the image repeats over the padded level
        const uint8_t* p = rgba + (size_t(uint32_t(y) % height) * width + uint32_t(x) % width) * 4;
        return Colour{p[0], p[1], p[2], p[3]};
    };
    std::vector<uint32_t> colourWords(grid.mA.size());
    for (uint32_t by = 0; by < grid.mDown; ++by) {
        for (uint32_t bx = 0; bx < grid.mAcross; ++bx) {
            // Starts at the opposite ends so that the first texel replaces both. The extremes are
            // taken channel by channel, so neither need be a colour found in the image.
            Colour low{255, 255, 255, 255}, high{0, 0, 0, 0};
            // Every texel this block's colours reach: the block and half a block around it.
            for (int32_t y = int32_t(by * 4) - 2; y < int32_t(by * 4) + 6; ++y) {
                const int32_t left = int32_t(bx * blockWidth) - int32_t(blockWidth / 2);
                for (int32_t x = left; x < left + 2 * int32_t(blockWidth); ++x) {
                    // Adding the padded size keeps the coordinates from going negative before
                    // texel casts them to unsigned.
                    const Colour c = texel(x + int32_t(grid.PaddedWidth()), y + int32_t(grid.PaddedHeight()));
                    for (int k = 0; k < 4; ++k) {
                        low[k] = std::min(low[k], c[k]);
                        high[k] = std::max(high[k], c[k]);
                    }
                }
            }
            const size_t slot = grid.Slot(bx, by);
            colourWords[slot] = EncodeColours(low, high);
            // Reads the colours back from the packed word, so the weights are chosen against the
            // rounded colours the decoder will get.
            grid.mA[slot] = ColourA(colourWords[slot]);
            grid.mB[slot] = ColourB(colourWords[slot]);
        }
    }
    std::vector<uint8_t> out(PvrtcLevelBytes(bitsPerPixel, width, height), 0);
    const int32_t scale = 8 * grid.Denominator();
    for (uint32_t by = 0; by < grid.mDown; ++by) {
        for (uint32_t bx = 0; bx < grid.mAcross; ++bx) {
            uint32_t word = 0;
            for (uint32_t py = 0; py < 4; ++py) {
                for (uint32_t px = 0; px < blockWidth; ++px) {
                    const uint32_t x = bx * blockWidth + px;
                    const uint32_t y = by * 4 + py;
                    Colour a, b;
                    grid.Upscale(x, y, a, b);
                    const Colour want = texel(int32_t(x), int32_t(y));
                    int64_t bestError = -1;
                    uint32_t best = 0;
                    for (uint32_t v = 0; v < (bitsPerPixel == 2 ? 2u : 4u); ++v) {
                        const int32_t weight = bitsPerPixel == 2 ? int32_t(v * 8) : kWeights[v];
                        int64_t error = 0;
                        for (int c = 0; c < 4; ++c) {
                            // Blends and rounds as DecodePvrtc does, and alpha counts as much as a
                            // colour channel. On equal errors the lower v stays.
                            const int64_t d = (a[c] * (8 - weight) + b[c] * weight + scale / 2) / scale - want[c];
                            error += d * d;
                        }
                        if (bestError < 0 || error < bestError) {
                            bestError = error;
                            best = v;
                        }
                    }
                    word |= bitsPerPixel == 2 ? best << (py * 8 + px) : best << (2 * (py * 4 + px));
                }
            }
            uint8_t* block = out.data() + size_t(grid.BlockIndex(bx, by)) * 8;
            WriteWord(block, word);
            WriteWord(block + 4, colourWords[grid.Slot(bx, by)]); // mode bit 0: the standard weights
        }
    }
    return out;
}
