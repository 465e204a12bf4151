/*
 * Stores a growing file as separately allocated pages, so growth copies page pointers but never
 * file bytes. Read and Write split a request at page boundaries and move the shared position.
 * Write goes through GetOrMakePage, which grows the table with ReservePages before it allocates
 * the page. Seek, Read and Write keep the position within [0, size], so a write can append but
 * leaves no gap.
 */
#include "core/FileMemory.h"

#include "core/EngineHeap.h"

#include <cstring>

FileMemory::FileMemory() { mFlags = kOpenForRead | kOpenForWrite; }

FileMemory::~FileMemory() {
    Close();
    // Close still reads the table, so it is freed last.
    EngineHeap::Free(mppPages);
}

bool FileMemory::Close() {
    for (int32_t i = 0; i < mPageCount; ++i) {
        EngineHeap::Free(mppPages[i]);
        mppPages[i] = nullptr;
    }
    // With a count of 0, HasPage answers false for every index although the table memory stays for
    // reuse.
    mPageCount = 0;
    mPosition = 0;
    mSize = 0;
    return true;
}

int32_t FileMemory::Seek(int32_t offset, int32_t whence) {
    int64_t position = mPosition;
    if (whence == kSeekStart)
        position = offset;
    else if (whence == kSeekCurrent)
        position = int64_t(mPosition) + offset;
    else if (whence == kSeekEnd)
        position = int64_t(mSize) - offset;
    if (position < 0)
        position = 0;
    if (position > mSize)
        position = mSize;
    mPosition = int32_t(position);
    return mPosition;
}

int32_t FileMemory::Read(void* destination, int32_t count) {
    char* out = static_cast<char*>(destination);
    int32_t done = 0;
    // A read of 10 bytes at position 65530 takes 6 from page 0 and 4 from page 1, if the size
    // reaches that far. A negative count copies nothing.
    while (count > done && mPosition < mSize) {
        const int32_t page = mPosition / kPageSize;
        const int32_t inPage = mPosition % kPageSize;
        int32_t n = kPageSize - inPage;
        if (n > count - done)
            n = count - done;
        if (n > mSize - mPosition)
            n = mSize - mPosition;
        if (HasPage(page))
            std::memcpy(out + done, mppPages[page] + inPage, size_t(n));
        else
            std::memset(out + done, 0, size_t(n));
        done += n;
        mPosition += n;
    }
    return done;
}

std::vector<uint8_t> FileMemory::GetBytes() {
    std::vector<uint8_t> bytes(static_cast<size_t>(mSize));
    // Read moves the shared position, so it is saved here and put back.
    const int32_t position = mPosition;
    mPosition = 0;
    Read(bytes.data(), mSize);
    mPosition = position;
    return bytes;
}

bool FileMemory::ReservePages(int32_t count) {
    if (count <= mPageCount)
        return true;
    // The table itself is kept at its largest size; Close only empties it.
    const size_t bytes = size_t(count) * sizeof(char*);
    if (!mppPages || EngineHeap::GetSize(mppPages) < bytes) {
        size_t capacity = mppPages ? EngineHeap::GetSize(mppPages) / sizeof(char*) : 0;
        // Doubling spares repeated appends a table copy for each page: with room for 16 entries, a
        // count of 17 asks for 32 and a count of 40 asks for 40.
        size_t wanted = capacity * 2 > size_t(count) ? capacity * 2 : size_t(count);
        char** table = static_cast<char**>(EngineHeap::Alloc(wanted * sizeof(char*)));
        if (!table)
            return false;
        if (mPageCount > 0)
            std::memcpy(table, mppPages, size_t(mPageCount) * sizeof(char*));
        // The old table goes only after the copy, so a failed allocation above leaves the file as
        // it was.
        EngineHeap::Free(mppPages);
        mppPages = table;
    }
    // The copy does not set these entries, and a stray non-null value would pass for a page.
    for (int32_t i = mPageCount; i < count; ++i)
        mppPages[i] = nullptr;
    mPageCount = count;
    return true;
}

char* FileMemory::GetOrMakePage(int32_t index) {
    if (!ReservePages(index + 1))
        return nullptr;
    if (!mppPages[index]) {
        mppPages[index] = static_cast<char*>(EngineHeap::AllocAligned(kPageSize, 32));
        // Positions never pass the size, so bytes at or past it are written before they can be
        // read; only the part below the size (a dropped page's) must read as zeros.
        const int64_t below = int64_t(mSize) - int64_t(index) * kPageSize;
        // At size 70000, a remade page 1 gets 70000 - 65536 = 4464 zero bytes.
        if (mppPages[index] && below > 0)
            std::memset(mppPages[index], 0, size_t(below < kPageSize ? below : kPageSize));
    }
    return mppPages[index];
}

void FileMemory::DropPage(int32_t index) {
    if (!HasPage(index))
        return;
    EngineHeap::Free(mppPages[index]);
    mppPages[index] = nullptr;
}

int32_t FileMemory::Write(const void* source, int32_t count) {
    if (count <= 0)
        return 0;
    // Keeps position plus count within int32_t, so the additions below cannot overflow.
    if (count > INT32_MAX - mPosition)
        count = INT32_MAX - mPosition;
    const char* in = static_cast<const char*>(source);
    int32_t done = 0;
    while (done < count) {
        const int32_t page = mPosition / kPageSize;
        const int32_t inPage = mPosition % kPageSize;
        char* block = GetOrMakePage(page);
        // The bytes stored before the heap ran out still count, and the size below takes them in.
        if (!block)
            break;
        int32_t n = kPageSize - inPage;
        if (n > count - done)
            n = count - done;
        std::memcpy(block + inPage, in + done, size_t(n));
        done += n;
        mPosition += n;
    }
    if (mPosition > mSize)
        mSize = mPosition;
    return done;
}

int32_t FileMemory::CopyTo(FileInterface* other) {
    if (!other || mSize <= 0)
        return 0;
    // Size 65536 gives last page 0 with a full tail of 65536 bytes; size 65537 gives last page 1
    // with a tail of 1.
    const int32_t lastPage = (mSize - 1) / kPageSize;
    int32_t moved = 0;
    for (int32_t page = 0; page < lastPage; ++page) {
        if (HasPage(page)) {
            const int32_t put = other->Write(mppPages[page], kPageSize);
            moved += put > 0 ? put : 0;
            // A short write ends the copy, since the pages after it would land at the wrong
            // offsets.
            if (put != kPageSize)
                return moved;
        } else {
            other->Seek(kPageSize, kSeekCurrent);
            moved += kPageSize;
        }
    }
    const int32_t tail = mSize - lastPage * kPageSize;
    if (HasPage(lastPage)) {
        const int32_t put = other->Write(mppPages[lastPage], tail);
        moved += put > 0 ? put : 0;
    }
    return moved;
}
