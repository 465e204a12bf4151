/*
 * Inflates a whole raw deflate stream in a single zlib call and accepts it only when the input and
 * output lengths both match exactly.
 */
#include "core/InflateJob.h"

#include <zlib.h>

bool RunInflateJob(const void* source, int32_t sourceLength, void* destination, int32_t destinationLength) {
    if (sourceLength < 0 || destinationLength < 0 || (!source && sourceLength) || (!destination && destinationLength))
        return false;
    // Answered before zlib runs, because empty input holds no end-of-stream mark and would fail.
    if (sourceLength == 0 && destinationLength == 0)
        return true;
    z_stream stream{};
    // Negative window bits select raw deflate, without a zlib header or checksum.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return false;
    Bytef spare = 0; // zlib refuses a null output even when no room is offered
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(source));
    stream.avail_in = uInt(sourceLength);
    stream.next_out = destination ? static_cast<Bytef*>(destination) : &spare;
    stream.avail_out = uInt(destinationLength);
    const int result = inflate(&stream, Z_FINISH);
    // Z_STREAM_END alone would also accept trailing input or an output that is too short.
    const bool exact = result == Z_STREAM_END && stream.avail_in == 0 && stream.total_out == uLong(destinationLength);
    inflateEnd(&stream);
    return exact;
}
