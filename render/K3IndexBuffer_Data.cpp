// The index data after a serialised index buffer's members: plain or coded indices read through a
// scratch copy into a new GL buffer, plain indices written from the mapped buffer.
#include "core/BitBuffer.h"
#include "core/ConsoleGuards.h"
#include "meta/MetaStream.h"
#include "render/D3DMeshDataScratch.h"
#include "render/K3IndexBuffer.h"
#include "render/MeshCodedBlock.h"
#include "render/MeshStreamCoding.h"

#include <cstring>
#include <memory>

namespace {

constexpr const char* kIndexWhat = "K3IndexBuffer";

// The indices, decoded or read, into `scratch` (`bytes` = count × index size bytes, every one of
// them written on success).
bool ReadIndices(MetaStream& stream, bool compressed, int32_t format, int32_t count, uint8_t* scratch, size_t bytes) {
    if (!compressed) {
        const uint32_t left = stream.GetBytesLeft();
        QV_GUARD_CAT(bytes <= left, false, kConsoleLevelError, kConsoleCategoryRender,
                     "K3IndexBuffer: %d indices run past the data (%u bytes left)", count, left);
        return stream.ReadBytes(scratch, uint32_t(bytes)) == bytes;
    }
    QV_GUARD_CAT(format == K3IndexBuffer::kFormat16, false, kConsoleLevelError, kConsoleCategoryRender,
                 "K3IndexBuffer: coded indices need format 101, not %d", format);
    uint16_t first = 0;
    QV_GUARD_CAT(stream.ReadBytes(&first, 2) == 2, false, kConsoleLevelError, kConsoleCategoryRender,
                 "K3IndexBuffer: the first coded index is missing");
    std::unique_ptr<uint8_t[]> block;
    uint32_t blockBytes = 0;
    if (!ReadMeshCodedBlock(stream, block, blockBytes, kIndexWhat))
        return false;
    BitBuffer bits;
    bits.SetBuffer(block.get(), blockBytes);
    // 16-bit indices, so the scratch bytes are the decoder's output as they are.
    QV_GUARD_CAT(DecodeMeshIndices(bits, first, reinterpret_cast<uint16_t*>(scratch), count), false, kConsoleLevelError,
                 kConsoleCategoryRender, "K3IndexBuffer: the coded indices end before %d indices", count);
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
    // Scratch from the mesh loader's temporary memory, given back when the outermost read ends.
    D3DMeshDataScratch::Scope scope;
    uint32_t none = 0;
    uint8_t* scratch = reinterpret_cast<uint8_t*>(&none);
    if (ok && bytes > 0) {
        scratch = D3DMeshDataScratch::Alloc(size_t(bytes));
        if (!scratch) {
            ConsoleReport(kConsoleLevelError, kConsoleCategoryRender, "K3IndexBuffer: no scratch memory for %d indices",
                          mNumIndicies);
            ok = false;
        }
    }
    if (ok)
        ok = ReadIndices(stream, IsCompressed(), mFormat, mNumIndicies, scratch, size_t(bytes));
    if (ok && !Create(mNumIndicies, mFormat, mUsage))
        ok = false;
    if (ok && mNumIndicies > 0) {
        ok = Lock();
        if (ok)
            memcpy(mpData, scratch, size_t(bytes));
        ok = Unlock() && ok;
    }
    if (!ok)
        stream.SetError();
    return ok;
}
