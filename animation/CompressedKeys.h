#pragma once
// CompressedKeys<T>: the read-only compact form of a key track. The keys are three plain arrays:
// values (one byte per key for bool), times in ascending order, and 2-bit tangent codes (the
// tangent mode less one; key i at bit 2·(i mod 4) of byte i / 4). A track read from an animation
// takes its arrays from the animation's key buffer and owns none of them; a Transform track takes its
// values from the engine heap and owns them; a copy, or a track built with SetKeys, owns all three.
// Ownership bits say which arrays the destructor frees.
//
// Stream form: count (u16), then per key its value in T's stored form (bool: one raw byte) and its
// time (f32), then ceil(count / 4) code bytes. Serialize reads it from a read stream and writes it to
// a write stream, so a track survives a write and read unchanged.
//
// Evaluation is that of a keyed track: hold before the first and after the last key, a linear blend
// between two knots, a held value after a stepped key, else the Catmull-Rom cubic with the control
// keys chosen by the tangent modes. NaN or infinite times and values give NaN or held results, never
// an access outside the arrays.
#include "animation/AnimationValueInterface.h"
#include "core/Color.h"
#include "core/Polar.h"
#include "core/Transform.h"

#include <cstdint>
#include <type_traits>

template <class T>
class CompressedKeys;
class String;
struct ScriptEnum;
struct PhonemeKey;

template <class T>
struct TypeDescriptionGetter<CompressedKeys<T>> {
    static TypeDescription* Get();
};

template <class T>
class CompressedKeys final : public AnimationValueInterfaceBase {
public:
    // How one key's value is held: bool as a byte (any non-zero byte is true), the rest as T.
    using Stored = std::conditional_t<std::is_same_v<T, bool>, uint8_t, T>;
    // Values of these types (and of any type that owns references, such as handles) live on the
    // engine heap even when the track is read.
    static constexpr bool kValuesOnHeap =
        std::is_same_v<T, Transform> || std::is_same_v<T, PhonemeKey> || !std::is_trivially_copyable_v<T>;

    // Text, enumeration and phoneme tracks are written in the empty form (no keys): their value
    // arrays are read-only copies of what the file held.
    static constexpr bool kWritesEmptyForm =
        std::is_same_v<T, String> || std::is_same_v<T, ScriptEnum> || std::is_same_v<T, PhonemeKey>;

    enum : uint16_t {
        kOwnsValues = 0x1,
        kOwnsTimes = 0x2,
        kOwnsCodes = 0x4,
    };

    CompressedKeys() = default;
    // The copy owns copies of the three arrays; when memory runs out it is an empty track.
    CompressedKeys(const CompressedKeys& other);
    CompressedKeys& operator=(const CompressedKeys&) = delete;
    ~CompressedKeys() override;

    TypeDescription* GetValueDescription() override;
    // Reading: the stream form above, arrays from the context's key buffer. False, with an empty
    // track, when the stream fails, when the keys cannot fit in the bytes left, or when the key
    // buffer cannot hold them. Writing: the same form; the bytes reading takes from the key buffer
    // are added to the context's used count. False when the stream failed.
    bool Serialize(AnimationLoadContext* context) override;
    // result is a ComputedValue<T>; the controller is not read.
    void ComputeValue(void* result, PlaybackController* controller, const float* contribution, float time) override;
    TypeDescription* GetTypeDescription() override;
    void* GetObjectPointer() override { return this; }

    // Replaces the keys by copies the track owns. Modes outside stepped..flat are stored as knots.
    // False (keys unchanged) for a count outside 0..65535, missing arrays or no memory.
    bool SetKeys(const float* times, const int32_t* tangentModes, const T* values, int32_t count);

    int32_t GetNumKeys() const { return mCount; }
    float GetKeyTime(int32_t index) const { return mpTimes[index]; }
    // The tangent mode (stepped 1 .. flat 4) of a key; index must be below GetNumKeys.
    int32_t GetKeyTangentMode(int32_t index) const { return ((mpCodes[index >> 2] >> ((index & 3) * 2)) & 3) + 1; }
    T GetKeyValue(int32_t index) const { return T(mpValues[index]); }
    uint16_t GetOwnership() const { return mOwnership; }

    // Bytes a track of count keys takes from an animation's key buffer when read (each request
    // raised to a multiple of 4; a heap-valued type takes its values elsewhere).
    static int32_t GetKeyBufferBytes(int32_t count);
    // The fewest stream bytes one key's value takes (a referencing type stores at least one u32
    // name length).
    static constexpr uint32_t kMinStoredBytes = std::is_same_v<T, bool>           ? 1u
                                                : std::is_trivially_copyable_v<T> ? uint32_t(sizeof(T))
                                                                                  : 4u;

private:
    bool Read(AnimationLoadContext& context);
    bool Write(AnimationLoadContext& context);
    void Release();

    Stored* mpValues = nullptr;
    float* mpTimes = nullptr;
    uint8_t* mpCodes = nullptr;
    uint16_t mCount = 0;
    uint16_t mOwnership = 0;
};

extern template class CompressedKeys<float>;
extern template class CompressedKeys<bool>;
extern template class CompressedKeys<int>;
extern template class CompressedKeys<Vector3>;
extern template class CompressedKeys<Quaternion>;
extern template class CompressedKeys<Transform>;
extern template class CompressedKeys<Color>;
extern template class CompressedKeys<Polar>;
