#pragma once
#include "core/Callbacks/CallbackList.h"
#include "core/String.h"

#include <cstdint>

// One asynchronous file request: queued for a worker, then (done) for delivery on the main thread.
// Records come from the file system's request pool (FileSysBase::NewRequest / FreeRequest).
struct AsyncFileRequest {
    AsyncFileRequest* mpPrev = nullptr;
    AsyncFileRequest* mpNext = nullptr;
    int32_t mKind = 0;
    // Result fields, copied into the AsyncFileResult handed to the callbacks.
    void* mpValue = nullptr;
    int32_t mValue = 0;
    String mName;
    uint8_t mData16[16] = {}; // the first 8 bytes hold the buffer pointer when mbOwnsBuffer
    uint8_t mData64[64] = {};
    // Called with the AsyncFileResult; the record owns them.
    CallbackList mCallbacks;
    bool mbResult = false;
    bool mbOwnsBuffer = false; // the buffer (an engine-heap block) is freed with the record

    AsyncFileRequest() = default;
    ~AsyncFileRequest();
    AsyncFileRequest(const AsyncFileRequest&) = delete;
    AsyncFileRequest& operator=(const AsyncFileRequest&) = delete;

    void* GetBuffer() const;
    // Stores the pointer in the first 8 bytes of mData16; `owned` hands the block to the record.
    void SetBuffer(void* buffer, bool owned);
};
