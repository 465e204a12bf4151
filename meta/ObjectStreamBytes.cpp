/*
 * Runs an object's serialise operation against a stream over a memory file, so callers deal only
 * in bytes.
 */
#include "meta/ObjectStreamBytes.h"

#include "core/FileInterface_MemBuffer.h"
#include "core/FileMemory.h"
#include "meta/MetaStream.h"

#include <limits>

std::vector<uint8_t> WriteObjectStreamBytes(void* object, TypeDescription* type, MetaOperation serialize) {
    FileMemory file;
    {
        // The inner block ends the stream's life before the bytes are taken from the file, which
        // must outlive it. Close runs even after a failed operation.
        MetaStream stream;
        if (!serialize || !stream.OpenFile(&file, MetaStream::eModeWrite))
            return {};
        const bool failed = serialize(object, type, nullptr, &stream) == eOpFailed || stream.HasError();
        if (stream.Close() != 1 || failed)
            return {};
    }
    return file.GetBytes();
}

bool ReadObjectStreamBytes(void* object, TypeDescription* type, MetaOperation serialize, const uint8_t* data,
                           size_t size, const char* name) {
    // The memory file takes its size as int32_t, so 2147483647 bytes is the most that converts
    // without overflow.
    if (!serialize || !data || size > size_t(std::numeric_limits<int32_t>::max()))
        return false;
    FileInterface_MemBuffer file;
    file.Init(const_cast<uint8_t*>(data), int32_t(size), 0, false);
    file.SetName(name ? name : "");
    MetaStream stream;
    if (!stream.OpenFile(&file, MetaStream::eModeRead))
        return false;
    const bool ok = serialize(object, type, nullptr, &stream) != eOpFailed && !stream.HasError();
    stream.Close();
    return ok;
}
