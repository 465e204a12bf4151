/*
 * Writes an effect binary as a MetaStream and reads one back in two ways. Writing runs the type's
 * serialize operation, into a given file or into memory whose bytes are then returned. One reader
 * goes through the TypeRegistry's default load; the other calls ReadWithRecords on its own stream
 * and deletes the object if that fails.
 */
#include "render/K3EffectBinaryFile.h"

#include "core/FileInterface_MemBuffer.h"
#include "core/FileMemory.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"
#include "render/K3EffectBinary.h"

bool WriteEffectBinary(FileInterface* file, K3EffectBinary& binary) {
    MetaStream stream;
    if (!file || !stream.OpenFile(file, MetaStream::eModeWrite))
        return false;
    // The result is kept rather than returned at once, so the stream is closed after a failed
    // serialize too.
    const bool written = PerformMetaOperation(&binary, ::GetTypeDescription<K3EffectBinary>(), nullptr,
                                              eMetaOpSerialize, &stream) != eOpFailed;
    return stream.Close() == 1 && written;
}

std::vector<uint8_t> MakeEffectBinaryBytes(K3EffectBinary& binary) {
    FileMemory memory;
    if (!WriteEffectBinary(&memory, binary))
        return {};
    return memory.GetBytes();
}

K3EffectBinary* ReadEffectBinaryBytes(const void* data, size_t size, const String& name) {
    MetaLoadRequest request;
    request.mName = name;
    request.mpData = data;
    request.mDataSize = uint32_t(size);
    TypeRegistry::DefaultLoad(nullptr, ::GetTypeDescription<K3EffectBinary>(), nullptr, &request);
    return request.mbOk ? static_cast<K3EffectBinary*>(request.mpObject) : nullptr;
}

K3EffectBinary* ReadEffectBinaryRecords(const void* data, size_t size, const String& name) {
    FileInterface_MemBuffer window;
    window.Init(const_cast<void*>(data), int32_t(size), 0, false);
    window.SetName(name);
    MetaStream stream;
    if (!stream.OpenFile(&window, MetaStream::eModeRead))
        return nullptr;
    auto* binary = new K3EffectBinary();
    const bool ok = binary->ReadWithRecords(stream);
    stream.Close();
    // Tested after Close, so an error raised while closing also discards the object.
    if (ok && !stream.HasError())
        return binary;
    delete binary;
    return nullptr;
}
