#pragma once
// A whole plain stream written by the engine's stream writer (`fill` writes its body), and a reader
// over such bytes with the key buffer compressed tracks read into.
#include "animation/AnimationValueInterface.h"
#include "common/TypeRegistrationForTests.h"
#include "core/EngineHeap.h"
#include "core/FileInterface.h"
#include "core/FileInterface_MemBuffer.h"
#include "core/FileMemory.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

template <class Fill>
std::vector<uint8_t> WritePlainStream(Fill&& fill) {
    RegisterTypesForTests();
    FileMemory file;
    MetaStream stream;
    EXPECT_TRUE(stream.OpenFile(&file, MetaStream::eModeWrite));
    EXPECT_TRUE(stream.SetWriteMagic(kMetaMagicSymbolPlain));
    fill(stream);
    EXPECT_EQ(stream.Close(), 1);
    std::vector<uint8_t> bytes(size_t(file.GetSize()));
    file.Seek(0, FileInterface::kSeekStart);
    file.Read(bytes.data(), int32_t(bytes.size()));
    return bytes;
}

// Reads from a stream's bytes, with a 32-aligned key buffer for compressed tracks.
struct StreamReader {
    std::vector<uint8_t> mBytes;
    FileInterface_MemBuffer mFile;
    MetaStream mStream;
    AnimationLoadContext mContext;

    explicit StreamReader(std::vector<uint8_t> bytes, int32_t keyBufferSize = 256) : mBytes(std::move(bytes)) {
        mFile.Init(mBytes.data(), int32_t(mBytes.size()), 0, false);
        EXPECT_TRUE(mStream.OpenFile(&mFile, MetaStream::eModeRead));
        mContext.mpStream = &mStream;
        mContext.mKeyBufferSize = keyBufferSize;
        mContext.mpKeyBuffer = static_cast<uint8_t*>(EngineHeap::AllocAligned(size_t(keyBufferSize) + 1, 32));
    }
    ~StreamReader() { EngineHeap::Free(mContext.mpKeyBuffer); }
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;
};

// The type's serialise operation, or the default one.
inline int32_t SerializeThrough(TypeDescription* type, void* object, MetaStream& stream) {
    MetaOperation operation = type->GetOperation(eMetaOpSerialize);
    if (!operation)
        operation = &TypeRegistry::DefaultSerialize;
    return operation(object, type, nullptr, &stream);
}
