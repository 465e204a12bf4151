#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

// Page-based bump heap with one owner and no lock. Objects built in it may be
// registered for destruction; Reset destroys them (each once) and rewinds every
// page, keeping the pages; ReleaseAll also frees the pages.
class LinearHeap {
public:
    struct Page {
        int32_t mCapacity; // bytes of the data area
        int32_t mUsed;     // bytes taken
        Page* mpNext;
        char mPad[32 - 2 * sizeof(int32_t) - sizeof(Page*)];
        char* GetData() { return reinterpret_cast<char*>(this) + sizeof(Page); }
    };
    static_assert(sizeof(Page) == 32, "pages start with a 32-byte header");

    // A registered object's destroy operation and its link.
    class ObjWrapperBase {
    public:
        virtual void Destroy() = 0;
        ObjWrapperBase* mpNext = nullptr;

    protected:
        ~ObjWrapperBase() = default;
    };

    template <typename T>
    class ObjWrapper final : public ObjWrapperBase {
    public:
        template <typename... Args>
        explicit ObjWrapper(Args&&... args) : mObject(std::forward<Args>(args)...) {}
        void Destroy() override { this->~ObjWrapper(); }
        T mObject;
    };

    explicit LinearHeap(int32_t pageSize = 0x1000, int heapTag = -2);
    ~LinearHeap();

    LinearHeap(const LinearHeap&) = delete;
    LinearHeap& operator=(const LinearHeap&) = delete;

    // alignment is a power of two, at most 32. Null when no page can be had.
    void* Alloc(int32_t size, int32_t alignment);
    Page* AllocatePage(int32_t minimumBytes);
    void Reset();
    void ReleaseAll();

    // Builds a T in the heap and registers it for destruction at Reset.
    template <typename T, typename... Args>
    T* New(Args&&... args) {
        void* pMemory = Alloc(int32_t(sizeof(ObjWrapper<T>)), int32_t(alignof(ObjWrapper<T>)));
        if (!pMemory)
            return nullptr;
        ObjWrapper<T>* pWrapper = new (pMemory) ObjWrapper<T>(std::forward<Args>(args)...);
        Register(pWrapper);
        return &pWrapper->mObject;
    }
    void Register(ObjWrapperBase* pWrapper);

    int32_t GetPageCount() const { return mPageCount; }
    int32_t GetObjectCount() const { return mObjectCount; }
    int32_t GetTotalBytes() const { return mTotal; }

private:
    void DestroyObjects();

    Page* mpPages = nullptr;   // most recent first
    Page* mpCurrent = nullptr; // the page that served last: tried first, so filling pages in turn stays cheap
    ObjWrapperBase* mpObjects = nullptr;
    int32_t mPageCount = 0;
    int32_t mObjectCount = 0;
    int32_t mTotal = 0;
    int32_t mPageSize;
    int32_t mHeapTag;
};
