#pragma once
// Descriptions of the designer notes (getters declared beside the classes in core/):
//   DateStamp       "mSec" .. "mIsdst"; default operations
//   Note::Entry     "Baseclass_UID::Owner", "mAuthor", "mStamp", "mCategory", "mText"; defaults
//   Note            extension "note"; "Baseclass_UID::Generator", "Baseclass_UID::Owner",
//                   "mEntries" (member flag 0x1), "mName"; serialised by Note::Serialize; eMetaOpReserved4, 32 answer 1
//   NoteCategory    "Baseclass_UID::Owner", "mName", "mColor"; defaults
//   NoteCollection  "Baseclass_UID::Generator", "mNotes" (member flag 0x1); eMetaOpSerialize is
//                   NoteCollection::Serialize
#include "core/DateStamp.h"
#include "core/Note.h"
#include "core/NoteCategory.h"
#include "core/NoteCollection.h"
#include "meta/TypeName.h"

QV_TYPE_NAME(DateStamp, "DateStamp");
QV_TYPE_NAME(Note, "Note");
QV_TYPE_NAME(Note::Entry, "Note::Entry");
QV_TYPE_NAME(NoteCategory, "NoteCategory");
QV_TYPE_NAME(NoteCollection, "NoteCollection");
QV_TYPE_NAME(Ptr<Note>, "Ptr<Note>");
QV_TYPE_NAME(Ptr<Note::Entry>, "Ptr<Note::Entry>");
