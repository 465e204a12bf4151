#include "core/TempBuffer.h"

#include "core/ConsoleBase.h"
#include "core/EngineHeap.h"
#include "core/FastTempAllocator.h"
#include "core/Thread.h"

TempBuffer::TempBuffer(int32_t size, int32_t alignment) : mpBuffer(nullptr), mSize(size), mMark(-1) {
    bool bMainThread = IsMainThread();
    if (bMainThread) {
        mMark = FastTempAllocator::GetMark();
        mpBuffer = FastTempAllocator::Alloc(size, alignment);
        if (mpBuffer)
            return;
    }
    mMark = -1;
    // The fallback is announced as a level-3 state with no category; the
    // console belongs to the main thread, so workers leave it alone.
    if (bMainThread) {
        if (ConsoleBase* pConsole = GetEngineConsole())
            pConsole->SetLevelAndCategory(3, nullptr);
    }
    mpBuffer = size < 0 ? nullptr : new (kHeapTagScratch, 32) char[size_t(size)];
}

TempBuffer::~TempBuffer() {
    if (mMark < 0) {
        delete[] static_cast<char*>(mpBuffer);
    } else {
        FastTempAllocator::SetMark(mMark);
    }
}
