#pragma once

// Allocation strategy handed to code that must not care where its bytes come
// from (the renderer's vertex-buffer samples take one as a type parameter).
class IK3Allocator {
public:
    virtual void* Alloc(int size) = 0;
    virtual void Free(void* pBlock) = 0;

protected:
    ~IK3Allocator() = default;
};

// The engine heap. A negative size fails (null).
class K3HeapAllocator final : public IK3Allocator {
public:
    void* Alloc(int size) override;
    void Free(void* pBlock) override;
};

// Main-thread temporary memory: the scratch buffer, else the bump buffer
// (alignment 4). Free does nothing; users rewind the marks themselves.
class K3FastTempAllocator final : public IK3Allocator {
public:
    void* Alloc(int size) override;
    void Free(void* pBlock) override {}
};

// Never gives memory.
class K3NullAllocator final : public IK3Allocator {
public:
    void* Alloc(int size) override { return nullptr; }
    void Free(void* pBlock) override {}
};
