#pragma once
#include "core/TypeDescriptionFwd.h"

#include <cstdint>

// A fixed ring of the most recent console lines: Line records (a 32-byte header, then the
// NUL-terminated text) lie one after another in one heap block.
//
// Chain invariant: starting from the record at the storage start, mpNext links records in rising
// address order; each record's header and text lie inside the storage and end at or before the
// next record; the chain ends with null. The current line is always on that chain. Text that runs
// into the following record drops it from the chain; a line that reaches the end of the storage is
// moved to the storage start, and the record it left is marked kAbandoned.
class TextBuffer {
public:
    struct Line {
        static constexpr int32_t kAbandoned = 0x1000;

        int32_t mLength; // characters plus the terminating NUL; 1 for an empty line
        int32_t mFlags;
        const char* mpCategory;
        int32_t mLevel;
        Line* mpNext; // the record physically after this one, or null

        char* GetText() { return reinterpret_cast<char*>(this + 1); }
        const char* GetText() const { return reinterpret_cast<const char*>(this + 1); }

        // The line's description, from the reflection layer (MetaServices); null before it exists.
        static TypeDescription* GetTypeDescription();
    };
    static_assert(sizeof(Line) == 32, "line records have a 32-byte header");

    static constexpr int32_t kMinRecordRoom = 40;

    explicit TextBuffer(int32_t size);
    ~TextBuffer();
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    void PutChar(char c);
    void EndLine();

    Line* GetCurrentLine() const { return mpCurrentLine; }
    Line* GetFirstRecord() const { return reinterpret_cast<Line*>(mpStorageStart); }
    char* GetStorageStart() const { return mpStorageStart; }
    char* GetStorageEnd() const { return mpStorageEnd; }
    int32_t GetSize() const { return mSize; }

    // Walks the chain from the storage start and checks the invariant above; for tests and fuzzing.
    bool CheckChain() const;

private:
    Line* StartLineAt(char* address, int32_t flags);
    void MoveLineToStart(char c);
    void KeepTail();

    char* mpStorageStart;
    char* mpStorageEnd;
    int32_t mSize;
    Line* mpCurrentLine;
};

template <>
struct TypeDescriptionGetter<TextBuffer::Line> {
    static TypeDescription* Get() { return TextBuffer::Line::GetTypeDescription(); }
};
