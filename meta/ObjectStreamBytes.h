#pragma once
// A whole object written to, or read from, a stream held in memory through its serialise operation:
// the resources that tools, tests and fuzzers read and write as bytes share this.
#include "meta/MetaOperation.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The object's stream bytes; empty when the stream cannot open, the operation fails or the stream
// ends in error.
std::vector<uint8_t> WriteObjectStreamBytes(void* object, TypeDescription* type, MetaOperation serialize);
// Reads the object from the bytes, named `name` in error lines. False for more bytes than a stream
// holds, a stream that cannot open, a failed operation or a stream in error; the caller then empties
// the object.
bool ReadObjectStreamBytes(void* object, TypeDescription* type, MetaOperation serialize, const uint8_t* data,
                           size_t size, const char* name);
