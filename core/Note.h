#pragma once
#include "core/DCArray.h"
#include "core/DateStamp.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/TypeDescriptionFwd.h"
#include "core/UID.h"

#include <cstdint>

class MemberDescription;

// A designer's note: a named list of timestamped entries (author, category, text). The note owns
// its entries and numbers them with its own generator; its owner id is the note's id within its
// collection. Notes are read-only at run time: they are loaded with the resources that hold them.
//
// Every virtual operation is inline, so the tables (which name the descriptions meta/ builds) are
// emitted only where the classes are used.
class Note : public UID::Generator, public UID::Owner {
public:
    class Entry : public UID::Owner {
    public:
        // Id -1, empty texts, stamped now.
        Entry() = default;
        Entry(const Entry&) = default;
        Entry& operator=(const Entry&) = default;
        ~Entry() override = default;
        inline TypeDescription* GetTypeDescription() const override;
        void* GetThis() override { return this; }

        String mAuthor;
        DateStamp mStamp;
        String mCategory;
        String mText;
    };

    Note() = default;
    // A fresh copy of every entry of the other note (see Assign).
    Note(const Note& other) : UID::Generator(), UID::Owner() { Assign(other); }
    Note& operator=(const Note& other) {
        Assign(other);
        return *this;
    }
    ~Note() override { DeleteEntries(); }

    inline TypeDescription* GetTypeDescription() const override;
    void* GetThis() override { return this; }

    // Unless other is this note: drops the own entries, copies the name and a fresh copy of each of
    // other's entries. Always copies both ids.
    void Assign(const Note& other);
    // Deletes the entries from the front and empties the array.
    void DeleteEntries();
    // Takes ownership; false (the entry deleted) when the array cannot grow.
    bool AddEntry(Entry* entry);
    int32_t GetEntryCount() const { return mEntries.GetSize(); }
    Entry* GetEntry(int32_t index) const {
        return index >= 0 && index < mEntries.GetSize() ? mEntries[index].Get() : nullptr;
    }

    // eMetaOpSerialize (defined with the descriptions, meta/NoteReflection.cpp): the default members
    // (both ids, the name), the entry count (u32), each entry by the default rules. Reading keeps
    // the stored ids and next id, refuses a count above the stream's bytes left (error flag), stops
    // at the error flag, and renames a note read from a ".note" file after the file.
    static int32_t Serialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);

    DCArray<Ptr<Entry>> mEntries; // owned; not serialised by the default rules
    String mName;
};

// Described by meta/ (NoteReflection.cpp).
QV_DECLARE_TYPE_DESCRIPTION(Note);
QV_DECLARE_TYPE_DESCRIPTION(Note::Entry);

inline TypeDescription* Note::Entry::GetTypeDescription() const { return ::GetTypeDescription<Note::Entry>(); }
inline TypeDescription* Note::GetTypeDescription() const { return ::GetTypeDescription<Note>(); }
