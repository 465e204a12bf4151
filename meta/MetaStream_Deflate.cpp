// One-shot raw deflate and inflate of stream bodies over zlib.
#include "meta/MetaStream.h"

#include <zlib.h>

#include <cstdint>

namespace {

// zlib counts input and output in 32-bit uInt fields, so a larger size would be cut short by the
// casts below.
constexpr size_t kMaxZlibSize = 0xFFFFFFFFu;

} // namespace

// With no stream given, zlib returns a bound that holds for any deflate settings, so a buffer this
// large lets RawDeflate finish in its single call.
size_t RawDeflateBound(size_t sourceSize) { return size_t(deflateBound(Z_NULL, uLong(sourceSize))); }

// destinationSize goes in as the capacity and comes back as the bytes produced; the early returns
// leave it unchanged.
int32_t RawDeflate(void* destination, size_t& destinationSize, const void* source, size_t sourceSize) {
    if (sourceSize > kMaxZlibSize || destinationSize > kMaxZlibSize)
        return Z_BUF_ERROR;
    z_stream stream{};
    // Negative window bits mean raw deflate with a 32 KB window and no header or checksum;
    // RawInflate must use the same value.
    int result = deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    if (result != Z_OK)
        return result;
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(source));
    stream.avail_in = uInt(sourceSize);
    stream.next_out = static_cast<Bytef*>(destination);
    stream.avail_out = uInt(destinationSize);
    result = deflate(&stream, Z_FINISH);
    destinationSize = size_t(stream.total_out);
    deflateEnd(&stream);
    // With Z_FINISH, anything but Z_STREAM_END means the output is incomplete.
    return result == Z_STREAM_END ? Z_OK : Z_BUF_ERROR;
}

int32_t RawInflate(void* destination, size_t& destinationSize, const void* source, size_t sourceSize) {
    if (sourceSize > kMaxZlibSize || destinationSize > kMaxZlibSize)
        return Z_BUF_ERROR;
    z_stream stream{};
    int result = inflateInit2(&stream, -15);
    if (result != Z_OK)
        return result;
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(source));
    stream.avail_in = uInt(sourceSize);
    stream.next_out = static_cast<Bytef*>(destination);
    stream.avail_out = uInt(destinationSize);
    result = inflate(&stream, Z_FINISH);
    destinationSize = size_t(stream.total_out);
    bool inputEnded = stream.avail_in == 0;
    inflateEnd(&stream);
    // Input left over after the deflate stream's end is not an error.
    if (result == Z_STREAM_END)
        return Z_OK;
    // With room for 100 bytes, input that runs out after 60 gives Z_DATA_ERROR, while a full
    // buffer stays Z_BUF_ERROR.
    if (result == Z_NEED_DICT || (result == Z_BUF_ERROR && inputEnded && stream.avail_out > 0))
        return Z_DATA_ERROR; // a dictionary request, or input that ends before the deflate stream does
    return result == Z_OK ? Z_BUF_ERROR : result;
}
