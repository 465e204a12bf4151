/*
 * Stores console characters in a ring of line records inside one block, overwriting the oldest
 * lines as new ones arrive. PutChar appends to the current line and hands '\n' to EndLine, which
 * opens the next record behind it or wraps to the storage start. When a line reaches the storage
 * end, MoveLineToStart replays it through PutChar from the start, or KeepTail shortens it if it
 * already lies there.
 */
#include "core/TextBuffer.h"

#include "core/MetaServices.h"

#include <cassert>
#include <cstring>
#include <memory>

TypeDescription* TextBuffer::Line::GetTypeDescription() { return MetaServices::Get().GetTextBufferLineDescription(); }

namespace {

// Records start on 8-byte boundaries so that their pointer fields are aligned.
char* AlignUp(char* address) {
    auto value = reinterpret_cast<uintptr_t>(address);
    return reinterpret_cast<char*>((value + 7) & ~uintptr_t(7));
}

char* TextEnd(TextBuffer::Line* line) { return line->GetText() + line->mLength; }

} // namespace

TextBuffer::TextBuffer(int32_t size) : mSize(size) {
    assert(size >= 2 * kMinRecordRoom);
    // The trailing () zeroes the block, so the first record begins with zero flags and level and a
    // null category.
    mpStorageStart = new char[size]();
    mpStorageEnd = mpStorageStart + size;
    mpCurrentLine = GetFirstRecord();
    mpCurrentLine->mLength = 1;
    mpCurrentLine->mpNext = nullptr;
}

TextBuffer::~TextBuffer() { delete[] mpStorageStart; }

// Leaves mpNext untouched: callers that restart at the storage start need the old link to the
// surviving lines, while EndLine sets it afterwards for any other place.
TextBuffer::Line* TextBuffer::StartLineAt(char* address, int32_t flags) {
    Line* line = reinterpret_cast<Line*>(address);
    line->mLength = 1;
    line->mFlags = flags;
    line->GetText()[0] = '\0';
    return line;
}

void TextBuffer::PutChar(char c) {
    if (c == '\n') {
        EndLine();
        return;
    }
    Line* line = mpCurrentLine;
    Line* next = line->mpNext;
    char* end = TextEnd(line);
    if (next) {
        // Writing into the following record's header drops it (and only it: records are >= 40 apart).
        if (end >= reinterpret_cast<char*>(next))
            line->mpNext = next->mpNext;
    } else if (end >= mpStorageEnd) {
        MoveLineToStart(c);
        return;
    }
    // The character replaces the old NUL, and the new NUL lands on end, the byte checked against
    // the next record and the storage end above.
    line->GetText()[line->mLength - 1] = c;
    ++line->mLength;
    line->GetText()[line->mLength - 1] = '\0';
}

// The current line has reached the end of the storage: its text continues at the storage start.
void TextBuffer::MoveLineToStart(char c) {
    Line* line = mpCurrentLine;
    if (line == GetFirstRecord()) {
        // Longer than the whole ring: keep the newest half and go on.
        KeepTail();
        PutChar(c);
        return;
    }
    // The replay may overwrite this very record, so its text and flags are copied out first. It
    // fits without moving again, because the storage start lies at least one record lower.
    int32_t count = line->mLength - 1;
    std::unique_ptr<char[]> saved(new char[count]);
    memcpy(saved.get(), line->GetText(), count);
    int32_t flags = line->mFlags;
    line->mFlags |= Line::kAbandoned;
    mpCurrentLine = StartLineAt(mpStorageStart, flags);
    for (int32_t i = 0; i < count; ++i)
        PutChar(saved[i]);
    PutChar(c);
}

void TextBuffer::KeepTail() {
    Line* line = mpCurrentLine;
    int32_t count = line->mLength - 1;
    // With 47 characters, keep is 23: bytes 24 to 46 move to the front and mLength becomes 24,
    // counting the NUL.
    int32_t keep = count / 2;
    memmove(line->GetText(), line->GetText() + (count - keep), keep);
    line->mLength = keep + 1;
    line->GetText()[keep] = '\0';
}

void TextBuffer::EndLine() {
    Line* line = mpCurrentLine;
    char* place = AlignUp(TextEnd(line));
    ptrdiff_t room = mpStorageEnd - place;
    Line* next = line->mpNext;
    if (room < kMinRecordRoom || (room == kMinRecordRoom && !next)) {
        // Wrap: the record at the storage start keeps its link to the oldest line after it.
        line->mpNext = nullptr;
        mpCurrentLine = StartLineAt(mpStorageStart, 0);
        return;
    }
    // A record closer than 40 bytes would be overlapped by the new one. Its link must be read
    // before StartLineAt writes there, and skipping one is enough since its successor starts at
    // least 40 bytes further on.
    if (next && reinterpret_cast<char*>(next) - place < kMinRecordRoom)
        next = next->mpNext;
    line->mpNext = reinterpret_cast<Line*>(place);
    mpCurrentLine = StartLineAt(place, 0);
    mpCurrentLine->mpNext = next;
}

bool TextBuffer::CheckChain() const {
    const char* limit = mpStorageEnd;
    bool sawCurrent = false;
    int32_t steps = 0;
    for (const Line* line = GetFirstRecord(); line; line = line->mpNext) {
        const char* at = reinterpret_cast<const char*>(line);
        if (at < mpStorageStart || at + sizeof(Line) + 1 > limit)
            return false;
        if (reinterpret_cast<uintptr_t>(at) % 8 != 0 || line->mLength < 1)
            return false;
        const char* end = line->GetText() + line->mLength;
        if (end > limit || line->GetText()[line->mLength - 1] != '\0')
            return false;
        if (line->mpNext && reinterpret_cast<const char*>(line->mpNext) < end)
            return false;
        sawCurrent |= line == mpCurrentLine;
        if (++steps > mSize / int32_t(sizeof(Line)))
            return false;
    }
    // An otherwise sound chain still fails if the current line is not on it.
    return sawCurrent;
}
