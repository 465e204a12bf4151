/*
 * Copies and deletes a note's entries, which the note owns although it holds them through Ptr.
 */
#include "core/Note.h"

void Note::DeleteEntries() {
    for (Ptr<Entry>& entry : mEntries) {
        Entry* doomed = entry.Get();
        // Cleared first, so the slot no longer refers to the entry while it is destroyed.
        entry = nullptr;
        delete doomed;
    }
    mEntries.ClearElements();
}

bool Note::AddEntry(Entry* entry) {
    if (mEntries.Add(Ptr<Entry>(entry)))
        return true;
    delete entry;
    return false;
}

void Note::Assign(const Note& other) {
    if (&other != this) {
        DeleteEntries();
        mName = other.mName;
        for (const Ptr<Entry>& entry : other.mEntries) {
            // Null slots are skipped, so the copy can be shorter.
            if (Entry* copy = entry ? new Entry(*entry) : nullptr)
                AddEntry(copy);
        }
    }
    miNextUniqueID = other.miNextUniqueID;
    miUniqueID = other.miUniqueID;
}
