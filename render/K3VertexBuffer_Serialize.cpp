// The raw vertex data of a serialised mesh: checks of the member values against the stream, the
// copy into the GL buffer, and the per-stream conversion that OpenGL ES 1.1 needs for colours.
#include "core/ConsoleGuards.h"
#include "core/EngineHeap.h"
#include "meta/MetaStream.h"
#include "render/K3VertexBuffer.h"
#include "render/PlatformViewServices.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using Component = K3VertexComponent;

// Scalars a component holds: a packed normal is three, the others their count.
uint32_t ScalarCount(const Component& component) {
    return component.mType == Component::eVTypePackedNormal ? 3u : component.mCount;
}

// A two's-complement field of `bits` bits at `shift`, as a fraction: positive values over
// 2^(bits-1) - 1, negative ones over 2^(bits-1), the inverse of PackFraction.
float UnpackFraction(uint32_t word, int32_t shift, int32_t bits) {
    // With 11 bits, 0x3FF is 1023 and gives 1023 / 1023 = 1, while 0x400 has the sign bit set,
    // becomes 1024 - 2048 = -1024 and gives -1. Both ends of the range are therefore exact.
    const uint32_t mask = (1u << bits) - 1u;
    int32_t value = int32_t((word >> shift) & mask);
    if (value & (1 << (bits - 1)))
        value -= 1 << bits;
    const float half = float(1 << (bits - 1));
    return value > 0 ? float(value) / (half - 1.0f) : float(value) / half;
}

// Expects a value within -1..1; the mask would wrap anything larger into a wrong number. It
// truncates towards zero: in 10 bits, 0.5 becomes int(255.5) = 255, and -0.5 becomes -256, stored
// as 768.
uint32_t PackFraction(float value, int32_t shift, int32_t bits) {
    const float half = float(1 << (bits - 1));
    const int32_t scaled = value > 0.0f ? int32_t((half - 1.0f) * value) : -int32_t(half * -value);
    return (uint32_t(scaled) & ((1u << bits) - 1u)) << shift;
}

// Clamped to [low, 1] with NaN as 0, so that the integer conversions below stay defined.
float Clamp(float value, float low) {
    // Written as a negated comparison so that NaN enters the branch too; there `value < low` is
    // false for NaN, which yields 0.
    if (!(value >= low))
        return value < low ? low : 0.0f;
    return value > 1.0f ? 1.0f : value;
}

// Scalar `index` of a component's data as a float: integer types give their raw value.
float DecodeScalar(const uint8_t* data, int32_t type, uint32_t index) {
    switch (type) {
    case Component::eVTypeFloat: {
        float value;
        // Component offsets need not be aligned, so multi-byte scalars are copied out instead of
        // read through a cast pointer.
        memcpy(&value, data + 4 * index, 4);
        return value;
    }
    case Component::eVTypeS8:
        return float(int8_t(data[index]));
    case Component::eVTypeU8:
        return float(data[index]);
    case Component::eVTypeS16: {
        int16_t value;
        memcpy(&value, data + 2 * index, 2);
        return float(value);
    }
    case Component::eVTypeU16: {
        uint16_t value;
        memcpy(&value, data + 2 * index, 2);
        return float(value);
    }
    case Component::eVTypePackedNormal: {
        uint32_t word;
        memcpy(&word, data, 4);
        // The three fields share one word: 11 bits from bit 0, 11 from bit 11 and 10 from bit 22.
        // Index 2 is thus the coarsest.
        return index == 0   ? UnpackFraction(word, 0, 11)
               : index == 1 ? UnpackFraction(word, 11, 11)
                            : UnpackFraction(word, 22, 10);
    }
    default:
        return 0.0f;
    }
}

// Writes normalised scalars (each within -1..1) into a component of the given type.
void EncodeScalars(uint8_t* data, const Component& component, const float* values) {
    const uint32_t count = ScalarCount(component);
    switch (component.mType) {
    case Component::eVTypeFloat:
        memcpy(data, values, 4 * size_t(count));
        break;
    case Component::eVTypeS8:
        // Scaling by 127 is symmetric, so -1 gives -127 and -128 is not produced.
        for (uint32_t i = 0; i < count; ++i)
            data[i] = uint8_t(int8_t(Clamp(values[i], -1.0f) * 127.0f));
        break;
    case Component::eVTypeU8:
        // Unsigned types cannot hold a sign, so negative values become 0. The cast truncates: 0.5
        // gives int(127.5) = 127.
        for (uint32_t i = 0; i < count; ++i)
            data[i] = uint8_t(Clamp(values[i], 0.0f) * 255.0f);
        break;
    case Component::eVTypeS16:
        for (uint32_t i = 0; i < count; ++i) {
            const int16_t value = int16_t(Clamp(values[i], -1.0f) * 32767.0f);
            memcpy(data + 2 * i, &value, 2);
        }
        break;
    case Component::eVTypeU16:
        for (uint32_t i = 0; i < count; ++i) {
            const uint16_t value = uint16_t(Clamp(values[i], 0.0f) * 65535.0f);
            memcpy(data + 2 * i, &value, 2);
        }
        break;
    case Component::eVTypePackedNormal: {
        const uint32_t word = PackFraction(Clamp(values[0], -1.0f), 0, 11) |
                              PackFraction(Clamp(values[1], -1.0f), 11, 11) |
                              PackFraction(Clamp(values[2], -1.0f), 22, 10);
        memcpy(data, &word, 4);
        break;
    }
    default:
        break;
    }
}

// The members must describe vertices that fit the bytes left and components that fit a vertex.
bool CheckLayout(MetaStream& stream, int32_t count, int32_t size, const K3VertexBuffer::Components& components) {
    QV_GUARD_CAT(count >= 0 && size >= 0, false, kConsoleLevelError, kConsoleCategoryRender,
                 "K3VertexBuffer: %d vertices of %d bytes", count, size);
    const uint64_t bytes = uint64_t(count) * uint64_t(size);
    // Only reading is bound by the bytes left in the stream; when writing, the vertices already
    // exist.
    if (stream.IsReading()) {
        const uint32_t left = stream.GetBytesLeft();
        QV_GUARD_CAT(bytes <= left && bytes <= uint64_t(INT32_MAX), false, kConsoleLevelError, kConsoleCategoryRender,
                     "K3VertexBuffer: %d vertices of %d bytes run past the data (%u bytes left)", count, size, left);
    }
    for (int32_t kind = 0; kind < K3VertexBuffer::kStreamKindCount; ++kind) {
        const Component& component = components[kind];
        // The cast turns a negative type into a huge number, so one comparison refuses both ends.
        // It comes before GetByteSize, which depends on the type.
        QV_GUARD_CAT(uint32_t(component.mType) <= uint32_t(Component::kMaxType), false, kConsoleLevelError,
                     kConsoleCategoryRender, "K3VertexBuffer: stream %d has the unknown type %d", kind,
                     component.mType);
        // A stream of no type takes no bytes, but one that names scalars still names where they are.
        if (component.mType == Component::eVTypeNone && component.mCount == 0)
            continue;
        // Added in 64 bits: an offset of 4294967290 plus 12 bytes would wrap to 6 in 32 bits and
        // seem to fit.
        QV_GUARD_CAT(uint64_t(component.mOffset) + component.GetByteSize() <= uint64_t(size), false, kConsoleLevelError,
                     kConsoleCategoryRender,
                     "K3VertexBuffer of \"%s\": stream %d (offset %u, %u scalars) ends past the %d-byte vertex",
                     stream.GetName().c_str(), kind, component.mOffset, component.mCount, size);
    }
    return true;
}

} // namespace

// Converts one component stream of every vertex between two blocks with the same vertex size. Only
// the bytes of `to` are written, so the caller runs it once per stream kind. Both layouts must
// have passed CheckLayout, because no bounds are checked here.
void K3VertexBuffer::ConvertStream(const uint8_t* source, uint8_t* destination, int32_t vertexCount, int32_t vertexSize,
                                   const Component& from, const Component& to) {
    if (from.mType == Component::eVTypeNone || to.mType == Component::eVTypeNone)
        return;
    const size_t stride = size_t(vertexSize);
    // An unchanged format is copied bit for bit, which avoids rounding; only the offset may
    // differ.
    if (from.mType == to.mType && from.mCount == to.mCount) {
        const size_t bytes = size_t(from.GetByteSize());
        for (int32_t v = 0; v < vertexCount; ++v)
            memcpy(destination + v * stride + to.mOffset, source + v * stride + from.mOffset, bytes);
        return;
    }
    // A single float becomes the fourth byte and the first three are cleared: 0.5 gives 0, 0, 0,
    // 127.
    if (from.mType == Component::eVTypeFloat && from.mCount == 1 && to.mType == Component::eVTypeU8 && to.mCount == 4) {
        for (int32_t v = 0; v < vertexCount; ++v) {
            float value;
            memcpy(&value, source + v * stride + from.mOffset, 4);
            uint8_t* out = destination + v * stride + to.mOffset;
            out[0] = out[1] = out[2] = 0;
            out[3] = uint8_t(Clamp(value, 0.0f) * 255.0f);
        }
        return;
    }
    // Each scalar is divided by the largest magnitude it has had so far (at least 1).
    const uint32_t fromCount = ScalarCount(from);
    const uint32_t toCount = ScalarCount(to);
    // Starting at 1 rules out division by zero and leaves values already within -1..1 unscaled
    // until a larger one appears. The quotient stays within the range EncodeScalars expects.
    std::vector<float> largest(toCount, 1.0f);
    std::vector<float> values(toCount, 0.0f);
    for (int32_t v = 0; v < vertexCount; ++v) {
        const uint8_t* in = source + v * stride + from.mOffset;
        for (uint32_t i = 0; i < toCount; ++i) {
            // Scalars that the source lacks are filled with 0, and surplus source scalars are
            // dropped.
            float value = i < fromCount ? DecodeScalar(in, from.mType, i) : 0.0f;
            const float magnitude = std::fabs(value);
            if (magnitude > largest[i])
                largest[i] = magnitude;
            values[i] = value / largest[i];
        }
        EncodeScalars(destination + v * stride + to.mOffset, to, values.data());
    }
}

// Moves the vertex bytes in either direction. The count, size and components must already be in
// the members, since they decide how many bytes are taken from the stream.
bool K3VertexBuffer::SerializeData(MetaStream& stream) {
    const bool reading = stream.IsReading();
    if (!CheckLayout(stream, mNumVerts, mVertSize, mVertexComponents)) {
        if (reading)
            stream.SetError();
        return false;
    }
    // Nothing to move, so no buffer is created or locked. Past this point `bytes` is above 0, so a
    // `moved` of 0 counts as failure.
    if (mNumVerts == 0 || mVertSize == 0)
        return true;

    // The layout as it is in the stream. ConvertStream reads by it after the members have changed,
    // and the members return to it if the changed layout is refused.
    const Components stored = mVertexComponents;
    bool convert = false;
    if (reading && !PlatformViewServices::Get().IsGLES2Context()) {
        K3VertexComponent& color = mVertexComponents[kColorStream];
        // Without an ES 2 context, a colour stream must end up as four unsigned bytes; one that
        // already is, or is absent, needs no conversion.
        if (color.mType != K3VertexComponent::eVTypeNone &&
            !(color.mType == K3VertexComponent::eVTypeU8 && color.mCount == 4)) {
            color.mCount = 4;
            color.mType = K3VertexComponent::eVTypeU8;
            convert = true;
            // Checked again because the new colour may take more bytes at the same offset: four
            // bytes at offset 21 end at 25, past a 24-byte vertex.
            if (!CheckLayout(stream, mNumVerts, mVertSize, mVertexComponents)) {
                mVertexComponents = stored;
                stream.SetError();
                return false;
            }
        }
    }
    // Reading needs new storage before Lock, whereas writing locks the contents that are already
    // there.
    if (reading && !Create(mNumVerts, mVertSize, mType, mUsage))
        return false;
    if (!Lock())
        return false;

    const uint32_t bytes = uint32_t(mNumVerts) * uint32_t(mVertSize);
    uint32_t moved = 0;
    if (!reading) {
        moved = stream.WriteBytes(mpData, bytes);
    } else if (!convert) {
        moved = stream.ReadBytes(mpData, bytes);
    } else {
        // The stored layout goes to a separate block, since converting in place could overwrite
        // source scalars not yet read. All kinds are then converted, as the unchanged ones must
        // reach mpData too.
        auto* block = static_cast<uint8_t*>(EngineHeap::Alloc(bytes));
        if (block) {
            moved = stream.ReadBytes(block, bytes);
            // A short read is not converted; `moved` then differs from `bytes` and the result is
            // false, as it is when the allocation fails.
            if (moved == bytes) {
                for (int32_t kind = 0; kind < kStreamKindCount; ++kind)
                    ConvertStream(block, mpData, mNumVerts, mVertSize, stored[kind], mVertexComponents[kind]);
            }
            EngineHeap::Free(block);
        }
    }
    // Reached after a short transfer or failed allocation as well, so the buffer is not left
    // locked.
    Unlock();
    return moved == bytes;
}
