#pragma once
#include "core/Map.h"
#include "core/Note.h"
#include "core/Ptr.h"
#include "core/Set.h"
#include "core/TypeDescriptionFwd.h"
#include "core/UID.h"

#include <cstdint>

class MemberDescription;

// The notes of one owner (a dialog exchange) by note id. The collection owns its notes.
// Every virtual operation is inline (see Note.h).
class NoteCollection : public UID::Generator {
public:
    using NoteMap = Map<int, Ptr<Note>>;

    NoteCollection() = default;
    // A fresh copy of every note.
    NoteCollection(const NoteCollection& other);
    NoteCollection& operator=(const NoteCollection& other);
    ~NoteCollection() override { Clear(); }

    inline TypeDescription* GetTypeDescription() const override;
    void* GetThis() override { return this; }

    // Deletes every note, empties the map and numbers from 1 again.
    void Clear();
    // Takes ownership and stores the note under its own id; a note already stored under that id is
    // deleted.
    void AddNote(Note* note);
    // Null when no note has that id.
    Note* GetNote(int32_t id) const;
    // Adds every note id, after emptying the set when asked.
    void CollectNoteIds(Set<int>& ids, bool clearFirst) const;
    int32_t GetNoteCount() const { return int32_t(mNotes.size()); }

    // eMetaOpSerialize (meta/NoteReflection.cpp): the generator, the note count (u32), then each note
    // in ascending id order through Note::Serialize. Reading refuses a count above the stream's
    // bytes left (error flag) and stops at the error flag.
    static int32_t Serialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);

    NoteMap mNotes; // owned; not serialised by the default rules
};

// Described by meta/ (NoteReflection.cpp).
QV_DECLARE_TYPE_DESCRIPTION(NoteCollection);

inline TypeDescription* NoteCollection::GetTypeDescription() const { return ::GetTypeDescription<NoteCollection>(); }
