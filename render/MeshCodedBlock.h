#pragma once
// The coded blocks of a mesh's index and vertex streams (MeshStreamCoding.h), as a file holds them.
#include "core/StdUniquePtr.h"

#include <cstdint>

class MetaStream;

// Reads a coded block (u32 byte count N, N bytes) into a new `block` of N bytes; false, with one
// "Render" report naming `what`, when N passes the bytes left or the buffer limit.
bool ReadMeshCodedBlock(MetaStream& stream, std::unique_ptr<uint8_t[]>& block, uint32_t& byteCount, const char* what);
