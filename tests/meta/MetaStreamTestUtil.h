#pragma once
// Shared pieces of the stream tests: a file system with one memory directory in its search list,
// a little-endian byte builder for hand-made streams, and read helpers.
#include "MemoryDirectory.h"
#include "MetaStreamSamples.h"

#include "core/FileInterface_MemBuffer.h"
#include "core/FileMemory.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescription.h"
#include "meta/resource/FileSysBase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Bytes of a hand-made stream, each field appended little-endian.
struct ByteBuilder {
    std::vector<uint8_t> mBytes;

    ByteBuilder& U8(uint8_t v) {
        mBytes.push_back(v);
        return *this;
    }
    ByteBuilder& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            mBytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    ByteBuilder& U64(uint64_t v) {
        for (int i = 0; i < 8; ++i)
            mBytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    ByteBuilder& Text(const std::string& text) { // u32 length + bytes
        U32(uint32_t(text.size()));
        mBytes.insert(mBytes.end(), text.begin(), text.end());
        return *this;
    }
    ByteBuilder& Raw(const std::vector<uint8_t>& bytes) {
        mBytes.insert(mBytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
};

inline uint32_t ReadU32At(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t v = 0;
    memcpy(&v, bytes.data() + at, 4);
    return v;
}

// A file system whose search list holds one memory directory ("memory:/").
class MetaStreamFixture : public ::testing::Test {
protected:
    void SetUp() override {
        InstallSampleTypes();
        mpFileSystem = new FileSysBase();
        ASSERT_EQ(FileSysBase::Get(), mpFileSystem);
        mpFileSystem->AddDirectory(&mDirectory, true);
        mpFileSystem->SetCurrentDirectory(&mDirectory);
    }
    void TearDown() override {
        mpFileSystem->RemoveDirectory(&mDirectory);
        delete mpFileSystem;
    }

    // The bytes of the file written by `write` through a stream over a memory file.
    template <class Write>
    static std::vector<uint8_t> WriteStream(uint32_t magic, Write write) {
        FileMemory file;
        MetaStream stream;
        EXPECT_TRUE(stream.OpenFile(&file, MetaStream::eModeWrite));
        EXPECT_TRUE(stream.SetWriteMagic(magic));
        write(stream);
        EXPECT_EQ(stream.Close(), 1);
        std::vector<uint8_t> bytes(size_t(file.GetSize()));
        file.Seek(0, FileInterface::kSeekStart);
        file.Read(bytes.data(), int32_t(bytes.size()));
        return bytes;
    }

    // Writes an object through its serialise operation.
    template <class T>
    static std::vector<uint8_t> WriteObject(uint32_t magic, T& object) {
        return WriteStream(magic, [&](MetaStream& stream) {
            PerformMetaOperation(&object, GetTypeDescription<T>(), nullptr, eMetaOpSerialize, &stream);
        });
    }

    // Serves the bytes under a name and opens a read stream on them.
    bool OpenNamed(MetaStream& stream, const char* name, const std::vector<uint8_t>& bytes) {
        mDirectory.SetFile(name, bytes);
        return stream.Open(name, MetaStream::eModeRead);
    }

    template <class T>
    static void ReadObject(MetaStream& stream, T& object) {
        PerformMetaOperation(&object, GetTypeDescription<T>(), nullptr, eMetaOpSerialize, &stream);
    }

    MemoryDirectory mDirectory;
    FileSysBase* mpFileSystem = nullptr;
};

// A read stream over bytes held by the caller (OpenFile path).
struct BytesReader {
    FileInterface_MemBuffer mFile;
    MetaStream mStream;
    bool mbOpened = false;

    explicit BytesReader(std::vector<uint8_t>& bytes) {
        mFile.Init(bytes.data(), int32_t(bytes.size()), 0, false);
        mFile.SetName("bytes.obj");
        mbOpened = mStream.OpenFile(&mFile, MetaStream::eModeRead);
    }
};
