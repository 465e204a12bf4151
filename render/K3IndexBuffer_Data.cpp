// The index data after a serialised index buffer's members: plain or coded indices read through a
// scratch copy into a new GL buffer, plain indices written from the mapped buffer.
#include "core/BitBuffer.h"
#include "core/ConsoleGuards.h"
#include "meta/MetaStream.h"
#include "render/K3IndexBuffer.h"
#include "render/MeshStreamCoding.h"

#include <cstring>
#include <vector>

namespace {

constexpr const char* kIndexWhat = "K3IndexBuffer";

// The indices, decoded or read, into `scratch` (count × index size bytes).
bool ReadIndices(MetaStream& stream, bool compressed, int32_t format, int32_t count, std::vector<uint8_t>& scratch) {
    if (!compressed) {
        const uint32_t left = stream.GetBytesLeft();
        QV_GUARD_CAT(scratch.size() <= left, false, kConsoleLevelError, kConsoleCategoryRender,
                     "K3IndexBuffer: %d indices run past the data (%u bytes left)", count, left);
        return stream.ReadBytes(scratch.data(), uint32_t(scratch.size())) == scratch.size();
    }
    QV_GUARD_CAT(format == K3IndexBuffer::kFormat16, false, kConsoleLevelError, kConsoleCategoryRender,
                 "K3IndexBuffer: coded indices need format 101, not %d", format);
    uint16_t first = 0;
    QV_GUARD_CAT(stream.ReadBytes(&first, 2) == 2, false, kConsoleLevelError, kConsoleCategoryRender,
                 "K3IndexBuffer: the first coded index is missing");
    std::vector<uint8_t> block;
    if (!ReadMeshCodedBlock(stream, block, kIndexWhat))
        return false;
    BitBuffer bits;
    bits.SetBuffer(block.data(), uint32_t(block.size()));
    std::vector<uint16_t> indices(static_cast<size_t>(count));
    QV_GUARD_CAT(DecodeMeshIndices(bits, first, indices.data(), count), false, kConsoleLevelError,
                 kConsoleCategoryRender, "K3IndexBuffer: the coded indices end before %d indices", count);
    if (count > 0)
        memcpy(scratch.data(), indices.data(), scratch.size());
    return true;
}

} // namespace

bool K3IndexBuffer::SerializeData(MetaStream& stream) {
    const int32_t indexSize = mFormat == kFormat16 ? 2 : 4;
    if (!stream.IsReading()) {
        QV_GUARD_CAT(!IsCompressed() && mUsage != kUsageDynamic, false, kConsoleLevelError, kConsoleCategoryRender,
                     "K3IndexBuffer: coded or stream-draw indices cannot be written");
        if (mNumIndicies <= 0)
            return true;
        if (!Lock())
            return false;
        const uint32_t bytes = uint32_t(mNumIndicies) * uint32_t(mIndexSize);
        const bool written = stream.WriteBytes(mpData, bytes) == bytes;
        Unlock();
        return written;
    }

    const int64_t bytes = int64_t(mNumIndicies) * indexSize;
    bool ok = true;
    if (mNumIndicies < 0 || bytes > int64_t(kMaxMeshBufferBytes)) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryRender,
                      "K3IndexBuffer: %d indices of %d bytes are outside the limit", mNumIndicies, indexSize);
        ok = false;
    }
    std::vector<uint8_t> scratch;
    if (ok) {
        scratch.resize(size_t(bytes));
        ok = ReadIndices(stream, IsCompressed(), mFormat, mNumIndicies, scratch);
    }
    if (ok && !Create(mNumIndicies, mFormat, mUsage))
        ok = false;
    if (ok && mNumIndicies > 0) {
        ok = Lock();
        if (ok)
            memcpy(mpData, scratch.data(), scratch.size());
        ok = Unlock() && ok;
    }
    if (!ok)
        stream.SetError();
    return ok;
}
