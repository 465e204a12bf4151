#pragma once
// Frame captures as PNG files (libpng): 8-bit RGB, top row first.
#include "core/String.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Writes a width x height RGBA image (top row first, 4 bytes a pixel) as an RGB PNG; alpha is
// dropped (the view's layer is opaque). False, with no file left, when it cannot be written whole.
bool WriteHostPng(const String& path, int32_t width, int32_t height, const uint8_t* rgba);
// The same from rows anywhere in memory: row y (from the top) at topRow + y * rowStep, so a
// bottom-up picture is written with a negative step and no copy.
bool WriteHostPng(const String& path, int32_t width, int32_t height, const uint8_t* topRow, ptrdiff_t rowStep);

// Reads a PNG into 8-bit RGB bytes, top row first (for tests and tools). False, the outputs
// untouched, for a file that is missing or damaged or above 16384 pixels a side.
bool ReadHostPng(const String& path, int32_t& width, int32_t& height, std::vector<uint8_t>& rgb);
