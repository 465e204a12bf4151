/*
 * Makes BinaryBuffer a reflected type whose contents can be saved and loaded. The type's
 * description is built on first request and carries a serialize operation, which handles both
 * directions and picks one by the stream's mode.
 */
#include "core/BinaryBuffer.h"
#include "core/ConsoleGuards.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeVersionRecord.h"

QV_TYPE_NAME(BinaryBuffer, "BinaryBuffer");

namespace {

// Writing: u32 size, then the bytes. Reading takes no size beyond the bytes the stream has left, so
// a hostile size allocates nothing: the buffer stays empty and the stream's error flag is set.
int32_t BinaryBufferSerialize(void* o, TypeDescription*, MemberDescription*, void* u) {
    BinaryBuffer& buffer = *static_cast<BinaryBuffer*>(o);
    MetaStream& stream = *static_cast<MetaStream*>(u);
    if (stream.IsWriting()) {
        stream.AddVersionInfo(*GetTypeVersionRecord(GetTypeDescription<BinaryBuffer>()));
        uint32_t size = uint32_t(buffer.mDataSize);
        stream.SerializeUInt32(size);
        stream.WriteBytes(buffer.mpData, size);
        return eOpDone;
    }
    // Read as signed although written unsigned: a stored size of 0x80000000 or more arrives
    // negative and is refused below.
    int32_t size = 0;
    stream.SerializeInt32(size);
    // Emptied before the error check, so a failed size read or a refused size does not leave the
    // old contents behind.
    buffer.SetData(0, nullptr);
    if (stream.HasError())
        return eOpFailed;
    uint32_t left = stream.GetBytesLeft();
    // With 8 bytes left, a size of 8 passes and 12 is refused.
    if (size < 0 || uint32_t(size) > left) {
        stream.SetReportedError();
        ConsoleReport(kConsoleLevelError, nullptr, "\"%s\": BinaryBuffer of %d bytes with %u bytes left",
                      stream.GetName().c_str(), size, left);
        return eOpFailed;
    }
    // A null source only makes room; the bytes are read straight into the buffer below.
    if (!buffer.SetData(size, nullptr)) {
        stream.SetError();
        return eOpFailed;
    }
    // A short read drops the partial bytes, so callers never see a half-filled buffer.
    if (stream.ReadBytes(buffer.mpData, uint32_t(size)) != uint32_t(size)) {
        buffer.SetData(0, nullptr);
        return eOpFailed;
    }
    return eOpDone;
}

} // namespace

TypeDescription* TypeDescriptionGetter<BinaryBuffer>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<BinaryBuffer> builder(sDescription);
    static MemberDescription sDataSize;
    // Only the size is described as a member; the bytes themselves travel through the serialize
    // operation.
    QV_META_MEMBER(builder, sDataSize, BinaryBuffer, mDataSize);
    static OperationNode sSerialize;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &BinaryBufferSerialize);
    return builder.Get();
}
