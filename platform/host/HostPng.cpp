#include "platform/host/HostPng.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kMaxPngSide = 16384;

// libpng reports a failure by a long jump back into this function, which therefore holds no object
// with a destructor. The rows are RGBA; the filler byte is dropped on the way out. Frame captures
// favour speed: the fastest compression level, one cheap row filter, and a match table a quarter
// of zlib's default (memory level 6): with rows filtered against the one above, the smaller table
// stays in cache, costs fewer instructions a frame and finds matches as good. Matches are looked for
// only one byte back (run-length): a filtered frame is mostly runs, so a fifth of the encoding time
// goes for files a few per cent larger.
bool WritePngRows(FILE* file, int32_t width, int32_t height, png_bytep* rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, 1);
    png_set_compression_mem_level(png, 6);
    png_set_compression_strategy(png, Z_RLE);
    png_set_filter(png, 0, PNG_FILTER_UP);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool WriteHostPng(const String& path, int32_t width, int32_t height, const uint8_t* rgba) {
    return WriteHostPng(path, width, height, rgba, ptrdiff_t(width) * 4);
}

bool WriteHostPng(const String& path, int32_t width, int32_t height, const uint8_t* topRow, ptrdiff_t rowStep) {
    if (!topRow || width <= 0 || height <= 0 || width > kMaxPngSide || height > kMaxPngSide)
        return false;
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y)
        rows[size_t(y)] = const_cast<png_bytep>(topRow + ptrdiff_t(y) * rowStep);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool written = WritePngRows(file, width, height, rows.data());
    written = std::fflush(file) == 0 && written;
    written = std::fclose(file) == 0 && written;
    if (!written)
        std::remove(path.c_str());
    return written;
}

bool ReadHostPng(const String& path, int32_t& width, int32_t& height, std::vector<uint8_t>& rgb) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    if (image.width == 0 || image.height == 0 || image.width > kMaxPngSide || image.height > kMaxPngSide) {
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    width = int32_t(image.width);
    height = int32_t(image.height);
    rgb.swap(pixels);
    png_image_free(&image);
    return true;
}
