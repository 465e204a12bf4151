/*
 * Gives the designer notes their type descriptions and their stream format. A note is stored as
 * its described members, then an entry count, then the entries; a collection is stored the same
 * way, with whole notes in place of entries. The two containers are therefore flagged out of the
 * default member pass, and the Serialize operations that the descriptions install handle them in
 * both directions. A read that fails part way leaves what it has read so far in the object.
 */
#include "meta/NoteReflection.h"

#include "core/ConsoleGuards.h"
#include "meta/ContainerReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MemberDescription.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"
#include "meta/UIDReflection.h"
#include "meta/ValueTypeReflection.h"

namespace {

// A stored count is refused when it exceeds the bytes left: every note and entry takes bytes.
bool ReadCount(MetaStream& stream, uint32_t& count, const char* what) {
    stream.SerializeUInt32(count);
    if (stream.HasError())
        return false;
    // With 12 bytes left a count of 12 passes and 13 is refused, so a damaged count cannot start a
    // loop that allocates billions of objects. A count of 0 passes even at the end of the stream.
    const uint32_t left = stream.GetBytesLeft();
    if (count <= left)
        return true;
    stream.SetReportedError();
    ConsoleReport(kConsoleLevelError, nullptr, "\"%s\": %u %s with %u bytes left", stream.GetName().c_str(), count,
                  what, left);
    return false;
}

// A note read from a ".note" file is named after the file.
void NameAfterNoteFile(Note& note, MetaStream& stream) {
    // For a stream named "dir/intro.note" the base name is "intro": a note stored as "Old" becomes
    // "intro", while one stored as "Intro" keeps its spelling because the comparison ignores case.
    const String fileName = stream.GetName().GetFileName();
    const String extension = fileName.GetExtension();
    String baseName = fileName;
    baseName.RemoveExtension();
    if (baseName.EqualsIgnoreCase(note.mName) || !extension.EqualsIgnoreCase("note"))
        return;
    note.mName = baseName;
    ConsoleSetLevel(kConsoleLevelError, nullptr);
    stream.NoteProblem();
}

// An entry that fails without putting the stream in error only turns the result into eOpFailed and
// the loop goes on; a stream error ends it. Each entry joins the note before its content is read,
// so one that fails stays in the note.
int32_t ReadEntries(Note& note, MetaStream& stream, uint32_t count) {
    bool ok = true;
    TypeDescription* entryType = ::GetTypeDescription<Note::Entry>();
    for (uint32_t i = 0; i < count && !stream.HasError(); ++i) {
        Note::Entry* entry = new Note::Entry();
        entry->miUniqueID = note.UID::Generator::GetNextUniqueID(true); // replaced by the stored id
        if (!note.AddEntry(entry)) {
            stream.SetError();
            break;
        }
        ok &= PerformMetaOperation(entry, entryType, nullptr, eMetaOpSerialize, &stream) != eOpFailed;
    }
    return ok && !stream.HasError() ? eOpDone : eOpFailed;
}

} // namespace

// Runs the default member pass first and goes on only when that pass applies. If it fails, a write
// still puts out the count and entries and reports eOpFailed at the end, while a read stops before
// the count, since the bytes that follow may not be the count.
int32_t Note::Serialize(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    Note& note = *static_cast<Note*>(object);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    const int32_t members = TypeRegistry::DefaultSerialize(object, description, member, userData);
    if (members == eOpNotApplicable)
        return members;
    if (stream.IsWriting()) {
        uint32_t count = uint32_t(note.mEntries.GetSize());
        stream.SerializeUInt32(count);
        TypeDescription* entryType = ::GetTypeDescription<Note::Entry>();
        bool ok = members != eOpFailed;
        for (const Ptr<Entry>& entry : note.mEntries)
            ok &= PerformMetaOperation(entry.Get(), entryType, nullptr, eMetaOpSerialize, &stream) != eOpFailed;
        return ok ? eOpDone : eOpFailed;
    }
    uint32_t count = 0;
    if (members == eOpFailed || !ReadCount(stream, count, "note entries"))
        return eOpFailed;
    // ReadEntries draws temporary ids from this same generator. Taking the next id once the
    // members are read, and putting it back after the entries, keeps those temporary ids from
    // moving the note's counter.
    const int32_t storedNextId = note.UID::Generator::GetNextUniqueID(true);
    const int32_t entries = ReadEntries(note, stream, count);
    note.miNextUniqueID = storedNextId;
    NameAfterNoteFile(note, stream);
    return entries;
}

int32_t NoteCollection::Serialize(void* object, TypeDescription* description, MemberDescription* member,
                                  void* userData) {
    NoteCollection& collection = *static_cast<NoteCollection*>(object);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    const int32_t members = TypeRegistry::DefaultSerialize(object, description, member, userData);
    if (members == eOpNotApplicable)
        return members;
    TypeDescription* noteType = ::GetTypeDescription<Note>();
    bool ok = members != eOpFailed;
    if (stream.IsWriting()) {
        uint32_t count = uint32_t(collection.mNotes.size());
        stream.SerializeUInt32(count);
        for (auto& [id, note] : collection.mNotes) // ascending ids
            ok &= Note::Serialize(note.Get(), noteType, nullptr, &stream) != eOpFailed;
        return ok ? eOpDone : eOpFailed;
    }
    uint32_t count = 0;
    if (!ok || !ReadCount(stream, count, "notes"))
        return eOpFailed;
    for (uint32_t i = 0; i < count && !stream.HasError(); ++i) {
        // The note is read before it is added because the collection files it by its id, which
        // arrives with the note's members. A note that failed to read is added as well, so it
        // still has an owner.
        Note* note = new Note();
        ok &= Note::Serialize(note, noteType, nullptr, &stream) != eOpFailed;
        collection.AddNote(note); // a note stored under the same id before is deleted
    }
    return ok && !stream.HasError() ? eOpDone : eOpFailed;
}

// ---- Descriptions ----

TypeDescription* TypeDescriptionGetter<DateStamp>::Get() {
    static TypeDescription sDescription;
    // Not yet filled on the first call, and again after an engine shutdown has cleared the
    // descriptions. The same static object is then filled anew, so its address stays the same for
    // the whole process.
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DateStamp> builder(sDescription);
    static MemberDescription sSec, sMin, sHour, sMday, sMon, sYear, sWday, sYday, sIsdst;
    QV_META_MEMBER(builder, sSec, DateStamp, mSec);
    QV_META_MEMBER(builder, sMin, DateStamp, mMin);
    QV_META_MEMBER(builder, sHour, DateStamp, mHour);
    QV_META_MEMBER(builder, sMday, DateStamp, mMday);
    QV_META_MEMBER(builder, sMon, DateStamp, mMon);
    QV_META_MEMBER(builder, sYear, DateStamp, mYear);
    QV_META_MEMBER(builder, sWday, DateStamp, mWday);
    QV_META_MEMBER(builder, sYday, DateStamp, mYday);
    QV_META_MEMBER(builder, sIsdst, DateStamp, mIsdst);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<Note::Entry>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Note::Entry> builder(sDescription);
    static MemberDescription sBase, sAuthor, sStamp, sCategory, sText;
    builder.AddBase<UID::Owner>(sBase, "Baseclass_UID::Owner");
    QV_META_MEMBER(builder, sAuthor, Note::Entry, mAuthor);
    QV_META_MEMBER(builder, sStamp, Note::Entry, mStamp);
    QV_META_MEMBER(builder, sCategory, Note::Entry, mCategory);
    QV_META_MEMBER(builder, sText, Note::Entry, mText);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<Note>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Note> builder(sDescription);
    // NameAfterNoteFile compares a file's extension with this same text, so the two must change
    // together.
    builder.SetExtension("note");
    static MemberDescription sGenerator, sOwner, sEntries, sName;
    builder.AddBase<UID::Generator>(sGenerator, "Baseclass_UID::Generator");
    builder.AddBase<UID::Owner>(sOwner, "Baseclass_UID::Owner");
    // Note::Serialize writes the entries itself after the default pass; without the flag that pass
    // would handle them too.
    QV_META_MEMBER(builder, sEntries, Note, mEntries, kMemberNotSerialized);
    QV_META_MEMBER(builder, sName, Note, mName);
    static OperationNode sSerialize, sReserved4, sReserved32;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &Note::Serialize);
    builder.InstallOperation(sReserved4, eMetaOpReserved4, &MetaOperation_AnswerDone);
    builder.InstallOperation(sReserved32, eMetaOpReserved32, &MetaOperation_AnswerDone);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<NoteCategory>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<NoteCategory> builder(sDescription);
    static MemberDescription sBase, sName, sColor;
    builder.AddBase<UID::Owner>(sBase, "Baseclass_UID::Owner");
    QV_META_MEMBER(builder, sName, NoteCategory, mName);
    QV_META_MEMBER(builder, sColor, NoteCategory, mColor);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<NoteCollection>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<NoteCollection> builder(sDescription);
    static MemberDescription sBase, sNotes;
    builder.AddBase<UID::Generator>(sBase, "Baseclass_UID::Generator");
    QV_META_MEMBER(builder, sNotes, NoteCollection, mNotes, kMemberNotSerialized);
    static OperationNode sSerialize;
    // Since mNotes is flagged out of the default pass, a collection would be stored without its
    // notes if this operation were not installed.
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &NoteCollection::Serialize);
    return builder.Get();
}
