#include "core/TempBuffer.h"

#include "core/EngineHeap.h"
#include "core/FastTempAllocator.h"
#include "core/Thread.h"

TempBuffer::TempBuffer(int32_t size, int32_t alignment) : mpBuffer(nullptr), mSize(size), mMark(-1) {
    if (IsMainThread()) {
        mMark = FastTempAllocator::GetMark();
        mpBuffer = FastTempAllocator::Alloc(size, alignment);
        if (mpBuffer) return;
    }
    mMark = -1;
    mpBuffer = size < 0 ? nullptr : new (kHeapTagScratch, 32) char[size_t(size)];
}

TempBuffer::~TempBuffer() {
    if (mMark < 0) {
        delete[] static_cast<char*>(mpBuffer);
    } else {
        FastTempAllocator::SetMark(mMark);
    }
}
