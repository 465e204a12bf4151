/*
 * Implements the buffer ownership of a file request, and the construction and type description of
 * the result handed to its callbacks.
 */
#include "meta/resource/AsyncFileRequest.h"

#include "core/EngineHeap.h"
#include "core/FrameClock.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/resource/AsyncFileResult.h"
#include "meta/resource/FileSysBase.h"

#include <cstring>

AsyncFileRequest::~AsyncFileRequest() {
    if (mbOwnsBuffer)
        EngineHeap::Free(GetBuffer());
}

void* AsyncFileRequest::GetBuffer() const {
    void* buffer = nullptr;
    // The pointer is stored inside a byte array, which need not be aligned for pointers, so memcpy
    // moves it both ways.
    std::memcpy(&buffer, mData16, sizeof(buffer));
    return buffer;
}

void AsyncFileRequest::SetBuffer(void* buffer, bool owned) {
    std::memcpy(mData16, &buffer, sizeof(buffer));
    mbOwnsBuffer = owned;
}

AsyncFileResult::AsyncFileResult() : mTime(FrameClock::GetTotalTime() + 1.0f) {}

QV_TYPE_NAME(AsyncFileResult, "AsyncFileResult");

TypeDescription* TypeDescriptionGetter<AsyncFileResult>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<AsyncFileResult> builder(sDescription);
    // The description lists no members or operations.
    return builder.Get();
}
