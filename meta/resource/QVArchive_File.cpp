/*
 * Presents one entry of an archive as a file of its own, as a window of mSize bytes starting at
 * mStart, with a private position. It has no stream: a read moves the archive's shared position to
 * the window's start plus its own position and then reads through the archive. The archive's mutex
 * guards both positions, and the archive must outlive its files.
 */
#include "meta/resource/QVArchive_File.h"

#include "meta/resource/QVArchive.h"

bool QVArchive_File::Open(const String& name, int32_t mode, int32_t flags) {
    SetName(name);
    SetFlags(flags);
    mFlags |= kFlagInArchive | kOpenForRead;
    return true;
}

// The copy begins at the same position but moves independently from then on.
FileInterface* QVArchive_File::Clone() {
    MutexLock lock(mpArchive->GetMutex());
    QVArchive_File* copy = new QVArchive_File(mpArchive, mStart, mSize);
    copy->mFlags = mFlags;
    copy->mName = mName;
    copy->mPosition = mPosition;
    copy->SetDirectory(GetDirectory());
    return copy;
}

// Seeking from the end counts backwards: size 100 and offset 10 give position 90. An unknown
// whence leaves the position alone.
int32_t QVArchive_File::Seek(int32_t offset, int32_t whence) {
    MutexLock lock(mpArchive->GetMutex());
    // Wrapping arithmetic: a wild offset gives a wild position, which Read then refuses.
    if (whence == kSeekStart)
        mPosition = offset;
    else if (whence == kSeekCurrent)
        mPosition = int32_t(uint32_t(mPosition) + uint32_t(offset));
    else if (whence == kSeekEnd)
        mPosition = int32_t(uint32_t(mSize) - uint32_t(offset));
    return mPosition;
}

int32_t QVArchive_File::Tell() {
    MutexLock lock(mpArchive->GetMutex());
    return mPosition;
}

int32_t QVArchive_File::Prefetch(int32_t offset, int32_t size, float timeLimit) {
    MutexLock lock(mpArchive->GetMutex());
    if (offset < 0 || offset >= mSize)
        return 0;
    const int32_t left = mSize - offset;
    return mpArchive->PrefetchData(mStart + offset, size < left ? size : left, timeLimit);
}

int32_t QVArchive_File::Read(void* destination, int32_t count) {
    MutexLock lock(mpArchive->GetMutex());
    if (mPosition < 0 || mPosition >= mSize || count <= 0 || !destination)
        return 0;
    const int32_t left = mSize - mPosition;
    if (count > left)
        count = left;
    // The lock must span both calls, or another file of this archive could move the shared
    // position between them.
    const int32_t target = mStart + mPosition;
    if (mpArchive->SetStreamPosition(target, kSeekStart) != target)
        return 0;
    const int32_t read = mpArchive->ReadData(destination, count);
    // Advances by the bytes really read, so a failed read can be repeated from the same place.
    if (read > 0)
        mPosition += read;
    return read > 0 ? read : 0;
}

bool QVArchive_File::HasSymbolText() const { return !mpArchive->HasNoSymbolText(); }
bool QVArchive_File::HasSizeBlocks() const { return !mpArchive->HasNoSizeBlocks(); }
HuffmanTree* QVArchive_File::GetHuffmanTree() const { return mpArchive->GetCodeTree(); }
