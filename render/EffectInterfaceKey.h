#pragma once
// The content key of a parameter interface: 32-bit FNV-1 (offset basis 2166136261, prime 16777619)
// over 32-bit words, each word taken most significant byte first. Pointers enter as their low 32
// bits, floats as their bit patterns. A key only indexes caches and detects changes: two contents
// with equal keys are taken for the same.
#include <bit>
#include <cstdint>

class EffectInterfaceKey {
public:
    static constexpr uint32_t kOffsetBasis = 2166136261u;
    static constexpr uint32_t kPrime = 16777619u;

    void AddByte(uint8_t byte) {
        mHash *= kPrime;
        mHash ^= byte;
    }
    void AddWord(uint32_t word) {
        AddByte(uint8_t(word >> 24));
        AddByte(uint8_t(word >> 16));
        AddByte(uint8_t(word >> 8));
        AddByte(uint8_t(word));
    }
    void AddInt(int32_t value) { AddWord(uint32_t(value)); }
    void AddFloat(float value) { AddWord(std::bit_cast<uint32_t>(value)); }
    void AddFloats(const float* values, int32_t count) {
        for (int32_t i = 0; i < count; ++i)
            AddFloat(values[i]);
    }
    void AddPointer(const void* pointer) { AddWord(uint32_t(reinterpret_cast<uintptr_t>(pointer))); }

    uint32_t Get() const { return mHash; }

private:
    uint32_t mHash = kOffsetBasis;
};
