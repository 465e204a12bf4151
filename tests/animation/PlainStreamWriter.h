#pragma once
// A whole plain stream written by the engine's stream writer; `fill` writes its body.
#include "core/FileInterface.h"
#include "core/FileMemory.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/MetaStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

template <class Fill>
std::vector<uint8_t> WritePlainStream(Fill&& fill) {
    InstallIntrinsicOperations();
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
