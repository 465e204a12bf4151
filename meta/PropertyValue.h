#pragma once
#include "meta/TypeDescription.h"

#include <cstdint>

// One value of any described type: the type followed by 24 bytes of storage. A value of at most 24
// bytes lives in the storage; a larger one lives in an engine-heap block whose address is the
// storage's first word. A value without a type is empty (address null).
class PropertyValue {
public:
    static constexpr int32_t kInlineSize = 24;

    PropertyValue() = default;
    PropertyValue(const PropertyValue& other);
    PropertyValue& operator=(const PropertyValue& other);
    ~PropertyValue() { Clear(); }

    // Replaces the value by a copy of the source (a default value for a null source) of the given
    // type. A source that lies inside the value being replaced is copied before that value goes.
    // False, leaving the value empty, when the type cannot make the value (no function table entry,
    // or no heap block).
    bool Set(const void* source, TypeDescription* type);
    // Destroys the value; type and storage are null afterwards.
    void Clear();

    TypeDescription* GetType() const { return mpType; }
    void* GetAddress() const {
        if (!mpType)
            return nullptr;
        if (IsInlineSize(mpType))
            return const_cast<unsigned char*>(mStorage);
        void* block;
        __builtin_memcpy(&block, mStorage, sizeof(block));
        return block;
    }
    bool IsInline() const;

    // Whether values of the type can be held: construct, copy and destroy entries and a size.
    static bool CanHoldType(const TypeDescription* type);

    // Raw construction for records made in pool memory.
    void ConstructEmpty();

private:
    static bool IsInlineSize(const TypeDescription* type) { return type->mSize >= 0 && type->mSize <= kInlineSize; }
    bool Place(const void* source, TypeDescription* type);

    TypeDescription* mpType = nullptr;
    alignas(8) unsigned char mStorage[kInlineSize] = {};
};

static_assert(sizeof(PropertyValue) == 32, "a value is its type and 24 bytes");
