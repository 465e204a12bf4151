/*
 * Owns notes through a map of id to pointer, deleting them by hand and copying them deeply.
 */
#include "core/NoteCollection.h"

#include "core/Note.h"

NoteCollection::NoteCollection(const NoteCollection& other) : UID::Generator(other) {
    for (const auto& [id, note] : other.mNotes) {
        if (note)
            mNotes[id] = new Note(*note);
    }
}

NoteCollection& NoteCollection::operator=(const NoteCollection& other) {
    if (&other == this)
        return *this;
    Clear();
    // Must follow Clear, which resets the generator; copied earlier, the next id would be lost.
    miNextUniqueID = other.miNextUniqueID;
    for (const auto& [id, note] : other.mNotes) {
        if (note)
            mNotes[id] = new Note(*note);
    }
    return *this;
}

void NoteCollection::Clear() {
    for (auto& [id, note] : mNotes) {
        Note* doomed = note.Get();
        // The slot lets go first, so no Ptr is left pointing at a deleted note.
        note = nullptr;
        delete doomed;
    }
    mNotes.clear();
    Reset();
}

void NoteCollection::AddNote(Note* note) {
    if (!note)
        return;
    // A new id creates an empty slot here, so the delete below gets null and does nothing.
    Ptr<Note>& slot = mNotes[note->miUniqueID];
    Note* replaced = slot.Get();
    slot = note;
    // Adding the stored note again must not delete it.
    if (replaced != note)
        delete replaced;
}

Note* NoteCollection::GetNote(int32_t id) const {
    auto found = mNotes.find(id);
    return found == mNotes.end() ? nullptr : found->second.Get();
}

void NoteCollection::CollectNoteIds(Set<int>& ids, bool clearFirst) const {
    if (clearFirst)
        ids.clear();
    for (const auto& entry : mNotes)
        ids.insert(entry.first);
}
