/*
 * Holds one value of a type known only at run time, building, copying and destroying it through
 * that type's description. Copies and assignments of a non-empty value go through Set, which
 * empties the old value with Clear and builds the new one with Place. A null type pointer marks
 * the value as empty.
 */
#include "meta/PropertyValue.h"

#include "meta/TypeDescription.h"

#include <cstring>
#include <new>

bool PropertyValue::CanHoldType(const TypeDescription* type) {
    const TypeFunctionTable* functions = type ? type->mpFunctions : nullptr;
    return functions && type->mSize >= 0 && functions->mpConstruct && functions->mpCopyConstruct &&
           functions->mpDestroy;
}

PropertyValue::PropertyValue(const PropertyValue& other) {
    if (other.mpType)
        Set(other.GetAddress(), other.mpType);
}

PropertyValue& PropertyValue::operator=(const PropertyValue& other) {
    if (this == &other)
        return *this;
    if (other.mpType)
        Set(other.GetAddress(), other.mpType);
    else
        Clear();
    return *this;
}

// Runs no destructor, so calling it on a live value would leak what that value owns.
void PropertyValue::ConstructEmpty() {
    mpType = nullptr;
    memset(mStorage, 0, sizeof(mStorage));
}

bool PropertyValue::IsInline() const { return mpType && IsInlineSize(mpType); }

void PropertyValue::Clear() {
    if (!mpType)
        return;
    void* address = GetAddress();
    TypeDescription* type = mpType;
    // With the type already null, a nested Clear during Destroy returns at once.
    mpType = nullptr;
    if (address) {
        type->Destroy(address);
        if (!IsInlineSize(type))
            ::operator delete[](address);
    }
    memset(mStorage, 0, sizeof(mStorage));
}

bool PropertyValue::Set(const void* source, TypeDescription* type) {
    const unsigned char* bytes = static_cast<const unsigned char*>(source);
    const unsigned char* start = static_cast<const unsigned char*>(GetAddress());
    // A non-null start implies a type, so mpType is readable here. For a 40-byte value, a source
    // at start + 8 overlaps and one at start + 40 does not.
    bool overlaps = source && start && bytes >= start && bytes < start + (mpType->mSize > 0 ? mpType->mSize : 1);
    if (!overlaps) {
        Clear();
        return Place(source, type);
    }
    // The source is a part of the value about to be destroyed: copy it out first.
    PropertyValue saved;
    if (!saved.Place(source, type)) {
        Clear();
        return false;
    }
    Clear();
    return Place(saved.GetAddress(), type);
}

// Expects an empty value, since it overwrites the storage without destroying anything.
bool PropertyValue::Place(const void* source, TypeDescription* type) {
    if (!CanHoldType(type))
        return false;
    void* address = mStorage;
    if (!IsInlineSize(type)) {
        address = ::operator new[](size_t(type->mSize), std::nothrow);
        if (!address)
            return false;
        memcpy(mStorage, &address, sizeof(address));
    }
    if (source)
        type->CopyConstruct(address, source);
    else
        type->Construct(address);
    // Set last, so both failure returns above leave the value empty.
    mpType = type;
    return true;
}
