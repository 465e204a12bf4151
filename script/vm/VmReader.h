#pragma once
// The chunk stream every lua_load reads through, and the growable byte buffer
// the compile step shares between the lexer's tokens and the loader's strings.
// The stream keeps no buffer of its own: bytes come straight from the
// reader's blocks, which stay valid until the next reader call.

#include "script/vm/VmApi.h"

#include <cstddef>

struct VmBuffer {
    char* mpData = nullptr;
    size_t mSize = 0; // capacity
    size_t mLen = 0;  // bytes in use (for callers that append)
};

// Grows the buffer to at least n bytes (at least 32); contents are kept.
// Raises the memory errors of the state on failure.
char* VmBufferReserve(lua_State* L, VmBuffer* b, size_t n);
// Appends bytes, doubling the capacity as needed.
void VmBufferAppend(lua_State* L, VmBuffer* b, const char* s, size_t n);
void VmBufferFree(lua_State* L, VmBuffer* b);

struct VmReader {
    size_t mLeft = 0; // unread bytes in the current block
    const char* mpCursor = nullptr;
    lua_Reader mpReader = nullptr;
    void* mpData = nullptr;
    lua_State* mpL = nullptr;
    VmBuffer* mpBuffer = nullptr; // the compile step's scratch buffer
};

void VmReaderInit(lua_State* L, VmReader* z, lua_Reader reader, void* data);
// Asks the reader for the next block; returns its first byte (consumed) or -1.
int VmReaderFill(VmReader* z);
// Next byte, or -1 at the end of the stream.
inline int VmReaderNext(VmReader* z) {
    if (z->mLeft > 0) {
        z->mLeft--;
        return static_cast<unsigned char>(*z->mpCursor++);
    }
    return VmReaderFill(z);
}
// The next byte without consuming it, or -1.
int VmReaderPeek(VmReader* z);
// Copies n bytes into out; returns the number of bytes that were missing.
size_t VmReaderRead(VmReader* z, void* out, size_t n);
