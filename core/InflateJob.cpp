#include "core/InflateJob.h"

#include <zlib.h>

bool RunInflateJob(const void* source, int32_t sourceLength, void* destination, int32_t destinationLength) {
    if (sourceLength < 0 || destinationLength < 0)
        return false;
    if (destinationLength == 0)
        return true;
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return false;
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(source));
    stream.avail_in = uInt(sourceLength);
    stream.next_out = static_cast<Bytef*>(destination);
    stream.avail_out = uInt(destinationLength);
    inflate(&stream, Z_FINISH);
    uLong produced = stream.total_out;
    inflateEnd(&stream);
    return produced == uLong(destinationLength);
}
