#pragma once
// What the mixer blends share inside the folder: scratch records and the guarded arithmetic.
#include "core/FastTempAllocator.h"
#include "core/Quaternion.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace mixer_detail {

// 1/x, or 1e6 when x is at most 1e-6 (or not a number).
inline float GuardedReciprocal(float x) { return x > 0.000001f ? 1.0f / x : 1000000.0f; }

// Squared length below 1e-20 (or not a number) gives the identity.
inline Quaternion NormalizedOrIdentity(const Quaternion& q) {
    const float length2 = Dot(q, q);
    if (!(length2 >= 1e-20f))
        return Quaternion{0.0f, 0.0f, 0.0f, 1.0f};
    return q * (1.0f / std::sqrt(length2));
}

// The records of one computation, in the temporary buffer when it serves, else on the heap. Mixers
// run on the main thread only, so the buffer is taken without asking which thread this is. Records
// of trivially destructible types are constructed where they are used.
template <class Record>
class ScratchRecords {
public:
    explicit ScratchRecords(int32_t count) : mMark(FastTempAllocator::GetMark()) {
        const int32_t bytes = int32_t(sizeof(Record)) * count;
        mpRecords = static_cast<Record*>(FastTempAllocator::Alloc(bytes, 16));
        if (!mpRecords) {
            mMark = -1;
            mpRecords = static_cast<Record*>(::operator new(size_t(bytes), std::align_val_t(16), std::nothrow));
        }
        if constexpr (!std::is_trivially_destructible_v<Record>) {
            mCount = mpRecords ? count : 0;
            for (int32_t i = 0; i < mCount; ++i)
                ::new (mpRecords + i) Record();
        }
    }
    ~ScratchRecords() {
        if constexpr (!std::is_trivially_destructible_v<Record>) {
            for (int32_t i = 0; i < mCount; ++i)
                mpRecords[i].~Record();
        }
        if (mMark >= 0)
            FastTempAllocator::SetMark(mMark);
        else if (mpRecords)
            ::operator delete(mpRecords, std::align_val_t(16));
    }
    ScratchRecords(const ScratchRecords&) = delete;
    ScratchRecords& operator=(const ScratchRecords&) = delete;

    Record* Get() const { return mpRecords; }

private:
    Record* mpRecords = nullptr;
    int32_t mMark;
    int32_t mCount = 0;
};

// Puts a zero record at slot (constructed there when the type needs no destruction).
template <class Record>
inline Record& ResetRecord(Record* slot) {
    if constexpr (std::is_trivially_destructible_v<Record>)
        return *::new (slot) Record();
    else
        return *slot = Record();
}

} // namespace mixer_detail
