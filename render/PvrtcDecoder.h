#pragma once
// PVRTC 2 and 4 bits-per-pixel data decoded on the CPU to RGBA8, for devices without the
// compressed format, and a simple encoder of ours for fixtures and the demo.
//
// A level is a grid of 8-byte blocks (4 x 4 texels at 4 bpp, 8 x 4 at 2 bpp; at least 2 x 2 blocks)
// in Morton order, the y bit lowest. A block is two little-endian words: the modulation word, then
// the colour word (bit 0 modulation mode, bits 1-15 colour A with its opacity bit 15, bits 16-31
// colour B with its opacity bit 31). Each texel blends colours A and B, both bilinearly upscaled
// from the four block colours around it (the grid wraps at the image edges), by its modulation.
// Sizes are powers of two; a level smaller than its blocks decodes their top-left texels.
#include <cstdint>
#include <vector>

// Bytes of one level of that size (bits 2 or 4).
uint64_t PvrtcLevelBytes(uint32_t bitsPerPixel, uint32_t width, uint32_t height);

// Decodes one level into `rgba` (width x height x 4 bytes, rows top first). False, nothing
// written, when the size is not a power of two, bits is neither 2 nor 4, or `bytes` is short.
bool DecodePvrtc(const uint8_t* data, uint64_t bytes, uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                 std::vector<uint8_t>& rgba);

// Encodes width x height RGBA8 texels (powers of two) into one level; empty when the size or bits
// are unusable. Colours come from the extremes around each block; 2 bpp uses 1-bit modulation.
std::vector<uint8_t> EncodePvrtc(const uint8_t* rgba, uint32_t width, uint32_t height, uint32_t bitsPerPixel);
