#pragma once
#include "core/String.h"
#include "core/TypeDescriptionFwd.h"

#include <cstdint>

// What a callback of an asynchronous file request receives (by reference), on the main thread.
struct AsyncFileResult {
    void* mpValue = nullptr;
    float mTime = 0.0f; // the frame clock's total time at construction, plus 1 s
    String mName;
    uint8_t mData16[16] = {};
    uint8_t mData64[64] = {};
    bool mbResult = false;

    AsyncFileResult();
};

QV_DECLARE_TYPE_DESCRIPTION(AsyncFileResult);
