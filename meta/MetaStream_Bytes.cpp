// Bytes, strings, size blocks and the block transform.
//
// Reading keeps a window of bytes after the position: mReadBase is where mpReadBuffer starts in the
// file, mReadFill how many bytes it holds and mReadTaken how many of them were taken, so the file
// stands at mReadBase + mReadFill. A plain stream reads ahead into mStage; a transformed one decodes
// one block at a time into mBlockBuffer (less than a block only at the end of the file, and then
// stored plain). With nothing held the file position is the logical position.
#include "meta/MetaStream.h"

#include "core/ConsoleGuards.h"
#include "core/DebugString.h"
#include "core/FileInterface.h"
#include "meta/MetaStream_local.h"

#include <algorithm>
#include <cstring>

// ---- Transform ---------------------------------------------------------------------------------

namespace {

// Inverts size bytes (a multiple of 8) from source into destination, which is the same place or does
// not overlap it: 32 bytes a step as vector lanes, then words.
void InvertBytes(uint8_t* destination, const uint8_t* source, uint32_t size) {
    typedef uint64_t Lanes __attribute__((vector_size(32)));
    uint32_t i = 0;
    for (; i + 32 <= size; i += 32) {
        Lanes lanes;
        memcpy(&lanes, source + i, 32);
        lanes = ~lanes;
        memcpy(destination + i, &lanes, 32);
    }
    for (; i < size; i += 8) {
        uint64_t word;
        memcpy(&word, source + i, 8);
        word = ~word;
        memcpy(destination + i, &word, 8);
    }
}

} // namespace

void MetaStream::TransformBlock(uint8_t* block, const uint8_t* source, uint32_t index, bool encode) const {
    uint32_t size = mSettings.mBlockSize;
    if (index % mSettings.mCipherEvery == 0) {
        if (block != source)
            memcpy(block, source, size);
        if (encode)
            mCipher.Encrypt(block, size);
        else
            mCipher.Decrypt(block, size);
    } else if (index % mSettings.mPlainEvery != 0) {
        InvertBytes(block, source, size);
    } else if (block != source) {
        memcpy(block, source, size);
    }
}

void MetaStream::LoadNextBlock() {
    mReadBase = mpFile->Tell();
    int32_t got = mpFile->Read(mBlockBuffer, int32_t(mSettings.mBlockSize));
    mReadFill = std::max(got, 0);
    mReadTaken = 0;
    if (uint32_t(mReadFill) == mSettings.mBlockSize)
        TransformBlock(mBlockBuffer, uint32_t(mBlockIndex), false);
    ++mBlockIndex;
}

uint32_t MetaStream::ReadTransformed(uint8_t* destination, uint32_t count) {
    uint32_t delivered = 0;
    while (delivered < count) {
        if (mReadTaken == mReadFill) {
            if (mReadFill > 0 && mReadFill < int32_t(mSettings.mBlockSize))
                break; // the short last block is used up
            LoadNextBlock();
            if (mReadFill == 0)
                break;
        }
        uint32_t take = std::min(uint32_t(mReadFill - mReadTaken), count - delivered);
        memcpy(destination + delivered, mBlockBuffer + mReadTaken, take);
        delivered += take;
        mReadTaken += int32_t(take);
    }
    return delivered;
}

uint32_t MetaStream::WriteTransformed(const uint8_t* source, uint32_t count) {
    uint32_t taken = 0;
    uint32_t blockSize = mSettings.mBlockSize;
    while (taken < count) {
        uint32_t take = std::min(blockSize - uint32_t(mBlockFill), count - taken);
        memcpy(mBlockBuffer + mBlockFill, source + taken, take);
        mBlockFill += int32_t(take);
        taken += take;
        if (uint32_t(mBlockFill) < blockSize)
            break;
        TransformBlock(mBlockBuffer, uint32_t(mBlockIndex), true);
        if (!WriteExactly(mpFile, mBlockBuffer, int32_t(blockSize)))
            SetError();
        ++mBlockIndex;
        mBlockFill = 0;
    }
    return count;
}

void MetaStream::FlushBlockPlain() {
    if (mBlockFill > 0 && !WriteExactly(mpFile, mBlockBuffer, mBlockFill))
        SetError();
    mBlockFill = 0;
}

// ---- Raw bytes ---------------------------------------------------------------------------------

// ReadBytes serves what the window holds: it lies before the stream's end, so it needs no check.
uint32_t MetaStream::ReadBytesSlow(void* destination, uint32_t count) {
    if (count == 0)
        return 0;
    auto* bytes = static_cast<uint8_t*>(destination);
    uint32_t wanted = count;
    if (!mpFile || HasError())
        wanted = 0;
    else if (IsReading())
        wanted = std::min(count, GetBytesLeft());
    uint32_t got = 0;
    if (wanted > 0) {
        if (mbTransformed && IsReading())
            got = ReadTransformed(bytes, wanted);
        else if (IsReading())
            got = ReadPlain(bytes, wanted);
        else
            got = uint32_t(std::max(mpFile->Read(bytes, int32_t(std::min<uint32_t>(wanted, INT32_MAX))), 0));
    }
    if (got < count) {
        memset(bytes + got, 0, count - got);
        SetError();
    }
    return got;
}

// Plain reading, count within the bytes left: the read-ahead first, then a large rest straight from
// the file, a small one through a fresh read-ahead.
uint32_t MetaStream::ReadPlain(uint8_t* destination, uint32_t count) {
    uint32_t take = std::min(uint32_t(mReadFill - mReadTaken), count);
    memcpy(destination, mStage + mReadTaken, take);
    mReadFill = mReadTaken = 0; // used up: the file stands at the position
    uint32_t rest = count - take;
    if (rest == 0)
        return count;
    if (rest >= kStageLimit)
        return take +
               uint32_t(std::max(mpFile->Read(destination + take, int32_t(std::min<uint32_t>(rest, INT32_MAX))), 0));
    int32_t position = mpFile->Tell();
    int64_t room = std::clamp<int64_t>(int64_t(GetStreamEnd()) - position, 0, kStageSize);
    int32_t got = room > 0 ? std::max(mpFile->Read(mStage, int32_t(room)), 0) : 0;
    uint32_t more = std::min(rest, uint32_t(got));
    memcpy(destination + take, mStage, more);
    mReadBase = position;
    mReadFill = got;
    mReadTaken = int32_t(more);
    return take + more;
}

// Puts the file back at the logical position, for anything that moves or hands back the file.
// A transformed stream's file stays at the block's end.
void MetaStream::DropReadAhead() {
    if (mReadFill == 0)
        return;
    int32_t position = mReadBase + mReadTaken;
    mReadFill = mReadTaken = 0;
    if (mpFile && !mbTransformed)
        mpFile->Seek(position, FileInterface::kSeekStart);
}

uint32_t MetaStream::WriteBytesSlow(const void* source, uint32_t count) {
    if (count == 0 || !mpFile)
        return 0;
    if (mbTransformWrites)
        return WriteTransformed(static_cast<const uint8_t*>(source), count);
    if (IsWriting() && count < kStageLimit) {
        if (mStageFill + int32_t(count) > kStageSize)
            FlushStage();
        memcpy(mStage + mStageFill, source, count);
        mStageFill += int32_t(count);
        mStageRoom = kStageSize - mStageFill;
        return count;
    }
    FlushStage();
    int32_t written = mpFile->Write(source, int32_t(std::min<uint32_t>(count, INT32_MAX)));
    if (written != int32_t(count))
        SetError(); // the memory file ran out of heap: Close refuses to produce the file
    return uint32_t(std::max(written, 0));
}

void MetaStream::FlushStage() {
    if (mStageFill > 0 && mpFile && !WriteExactly(mpFile, mStage, mStageFill))
        SetError();
    if (mpFile)
        mStageFill = 0;
    mStageRoom = IsWriting() && mpFile ? kStageSize - mStageFill : 0;
}

void MetaStream::SerializeString(String& text) {
    if (IsWriting()) {
        uint32_t length = uint32_t(text.size());
        WriteBytes(&length, 4);
        WriteBytes(text.data(), length);
        return;
    }
    uint32_t length = 0;
    ReadBytes(&length, 4);
    if (!HasError() && length <= uint32_t(mReadFill - mReadTaken)) { // the window is within the bytes left
        text.assign(reinterpret_cast<const char*>(mpReadBuffer + mReadTaken), length);
        mReadTaken += int32_t(length);
        return;
    }
    if (HasError() || length > GetBytesLeft()) {
        SetError();
        text.clear();
        return;
    }
    text.resize(length);
    ReadBytes(text.data(), length);
}

void MetaStream::SerializeDebugString(DebugString& text) {
    if (IsWriting()) {
        uint32_t length = uint32_t(text.size());
        WriteBytes(&length, 4);
        WriteBytes(text.data(), length);
        return;
    }
    uint32_t length = 0;
    ReadBytes(&length, 4);
    if (length == 0 && !HasError()) { // the usual empty slot
        text.clear();
        return;
    }
    if (HasError() || length > GetBytesLeft()) {
        SetError();
        text.clear();
        return;
    }
    // A DebugString keeps 22 bytes at most; the rest is read and dropped.
    char kept[DebugString::kInlineCapacity];
    uint32_t keep = std::min<uint32_t>(length, sizeof(kept));
    ReadBytes(kept, keep);
    text.assign(kept, keep);
    if (length > keep)
        DiscardTo(GetPosition() + (length - keep));
}

// ---- Positions ---------------------------------------------------------------------------------

uint32_t MetaStream::GetPosition() {
    if (!mpFile)
        return 0;
    if (mReadFill > 0)
        return uint32_t(mReadBase + mReadTaken);
    return uint32_t(std::max(mpFile->Tell(), 0) + mStageFill);
}

uint32_t MetaStream::GetStreamEnd() {
    if (!mpFile)
        return 0;
    if (IsReading() && mStreamEnd >= 0)
        return uint32_t(mStreamEnd);
    return uint32_t(std::max(mpFile->GetSize(), 0));
}

uint32_t MetaStream::GetBytesLeft() {
    if (IsWriting())
        return 0xFFFFFFFFu;
    uint32_t end = GetStreamEnd();
    uint32_t position = GetPosition();
    return end > position ? end - position : 0;
}

bool MetaStream::SerializeCount(uint32_t& count, uint32_t leastBytesPerElement) {
    if (IsWriting()) {
        SerializeUInt32(count);
        return !HasError();
    }
    count = 0;
    SerializeUInt32(count);
    if (HasError()) {
        count = 0;
        return false;
    }
    if (int32_t(count) <= 0) {
        count = 0;
        return true;
    }
    const uint64_t least = uint64_t(count) * leastBytesPerElement;
    const uint32_t left = GetBytesLeft();
    if (least <= left)
        return true;
    ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem, "stream \"%s\": container count %u exceeds %u",
                  GetFullPath().c_str(), count, left);
    SetReportedError();
    count = 0;
    return false;
}

// Reads and drops bytes up to `end`; an end past the stream sets the error flag.
void MetaStream::DiscardTo(uint32_t end) {
    uint32_t position = GetPosition();
    if (end <= position)
        return;
    if (end > GetStreamEnd()) {
        SetError();
        return;
    }
    uint8_t scratch[512];
    for (uint32_t left = end - position; left > 0 && !HasError();) {
        uint32_t take = std::min<uint32_t>(left, sizeof(scratch));
        ReadBytes(scratch, take);
        left -= take;
    }
}

void MetaStream::Seek(int32_t offset, int32_t origin) {
    if (!mpFile || (mbTransformed && IsReading()))
        return;
    FlushStage();
    DropReadAhead();
    mpFile->Seek(offset, origin);
}

bool MetaStream::PeekBytes(void* destination, uint32_t count) {
    if (!mpFile || !IsReading() || HasError() || count == 0 || count > 8 || GetBytesLeft() < count)
        return false;
    auto* bytes = static_cast<uint8_t*>(destination);
    uint32_t held = uint32_t(mReadFill - mReadTaken);
    if (held >= count) {
        memcpy(bytes, mpReadBuffer + mReadTaken, count);
        return true;
    }
    if (!mbTransformed) {
        uint32_t position = GetPosition();
        uint32_t got = ReadBytes(bytes, count);
        Seek(int32_t(position), FileInterface::kSeekStart);
        return got == count;
    }
    // The rest lies in the next block: decode a copy of it and put the file back at the block end.
    memcpy(bytes, mpReadBuffer + mReadTaken, held);
    const int32_t fileAt = mpFile->Tell();
    uint8_t block[kMetaStreamMaxTransformBlock];
    int32_t got = std::max(mpFile->Read(block, int32_t(mSettings.mBlockSize)), 0);
    if (uint32_t(got) == mSettings.mBlockSize)
        TransformBlock(block, uint32_t(mBlockIndex), false);
    mpFile->Seek(fileAt, FileInterface::kSeekStart);
    if (uint32_t(got) < count - held)
        return false;
    memcpy(bytes + held, block, count - held);
    return true;
}

void MetaStream::Advance(int32_t count) {
    if (!mpFile)
        return;
    if (!(mbTransformed && IsReading())) {
        FlushStage();
        DropReadAhead();
        mpFile->Seek(count, FileInterface::kSeekCurrent);
        return;
    }
    if (count > 0)
        DiscardTo(uint32_t(std::min<uint64_t>(uint64_t(GetPosition()) + uint32_t(count), UINT32_MAX)));
}

// ---- Size blocks -------------------------------------------------------------------------------

void MetaStream::BeginBlockSlow() {
    uint32_t start = GetPosition();
    if (IsWriting()) {
        uint32_t placeholder = 0;
        if (!mBlockStack.Push(start))
            SetError();
        WriteBytes(&placeholder, 4);
        return;
    }
    uint32_t size = 0;
    ReadBytes(&size, 4);
    uint64_t end = uint64_t(start) + size;
    if (!HasError() && (size < 4 || end > GetStreamEnd()))
        SetError();
    // A refused block ends where it stands, so closing it moves nothing.
    if (!mBlockStack.Push(HasError() ? GetPosition() : uint32_t(end)))
        SetError();
}

// Reading: moves to the innermost block's end. A transformed stream cannot go back, so a reader that
// overran its block there leaves the error flag.
void MetaStream::SkipToBlockEnd() {
    if (!IsReading() || mBlockStack.mCount == 0 || !mpFile)
        return;
    uint32_t end = mBlockStack.mpItems[mBlockStack.mCount - 1];
    uint32_t position = GetPosition();
    if (position == end)
        return;
    if (!mbTransformed && mReadFill > 0 && end >= uint32_t(mReadBase) && end <= uint32_t(mReadBase + mReadFill)) {
        mReadTaken = int32_t(end - uint32_t(mReadBase)); // the end is inside the read-ahead
    } else if (!mbTransformed) {
        mReadFill = mReadTaken = 0;
        mpFile->Seek(int32_t(end), FileInterface::kSeekStart);
    } else if (position < end)
        DiscardTo(end);
    else
        SetError();
}

void MetaStream::EndBlockSlow() {
    if (mBlockStack.mCount == 0)
        return;
    if (IsReading()) {
        SkipToBlockEnd();
        --mBlockStack.mCount;
        return;
    }
    uint32_t start = mBlockStack.mpItems[--mBlockStack.mCount];
    if (!mpFile)
        return;
    uint32_t size = GetPosition() - start;
    int32_t staged = mpFile->Tell();
    if (start >= uint32_t(staged) && start + 4 <= uint32_t(staged + mStageFill)) {
        memcpy(mStage + (start - uint32_t(staged)), &size, 4); // the count is still gathered here
        return;
    }
    FlushStage();
    int32_t here = mpFile->Tell();
    mpFile->Seek(int32_t(start), FileInterface::kSeekStart);
    if (!WriteExactly(mpFile, &size, 4))
        SetError();
    mpFile->Seek(here, FileInterface::kSeekStart);
}
