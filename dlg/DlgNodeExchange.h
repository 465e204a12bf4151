#pragma once
// The spoken nodes. An exchange holds an ordered list of entries, each naming a line or a designer
// note of its own collections, and an optional authored chore that acts it out; running, it plays
// the authored chore when that loads, else a chore it generates (empty: the lines add no resources),
// and waits until the controller ends. A text node holds one line (a narration or caption) and
// finishes at once; its text is read by whoever asks.
//
// Collections: made on first request, their existence recorded in the node's flags (0x1 notes,
// 0x2 lines); an empty collection is never written. A copied exchange starts without collections.
//
// Stored form of an exchange: "mPriority", "mhChore", "Baseclass_DlgNode" (the flags among it),
// "mEntries", then the notes when flag 0x1 and the lines when flag 0x2. Reading replaces the whole
// node; counts are checked against the bytes left. Main thread only.
#include "core/DCArray.h"
#include "core/Map.h"
#include "core/NoteCollection.h"
#include "core/String.h"
#include "dlg/DlgLine.h"
#include "dlg/DlgNodeChore.h"
#include "language/LanguageRes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class DlgNodeExchange : public DlgNode {
public:
    static constexpr int32_t kClassID = 4;
    static constexpr uint32_t kClassFlags = 0x51;
    static constexpr float kDefaultPriority = 9900.0f;
    static constexpr const char* kGeneratedChoreName = "Exchange-generated chore";

    struct Entry {
        enum Type : int32_t { eLine = 1, eNote = 2 };
        int32_t mID = 0;
        int32_t mType = eLine;
    };

    DlgNodeExchange() = default;
    // The handle, priority, entries and node part; no collections (their flags cleared).
    DlgNodeExchange(const DlgNodeExchange& other);
    DlgNodeExchange& operator=(const DlgNodeExchange&) = delete;
    ~DlgNodeExchange() override;

    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) override;
    int32_t GetClassID() const override { return kClassID; }
    uint32_t GetClassFlags() const override { return kClassFlags; }
    const char* GetClassName() const override { return "Exchange"; }
    TypeDescription* GetTypeDescription() const override;
    // The lines' proxies in line-id order; the number of lines.
    int32_t CollectLanguageResProxies(Set<LanguageResProxy*>& proxies) override;

    // Appends the ids of the entries of that type, in order; answers how many.
    int32_t GetEntryIDs(int32_t type, DCArray<int32_t>& ids) const;
    // The line (the collection made when missing), or null.
    DlgLine* GetLine(int32_t id);
    DlgLineCollection& GetLines();
    NoteCollection& GetNotes();
    bool HasLines() const { return mpLines != nullptr; }
    bool HasNotes() const { return mpNotes != nullptr; }
    // With destroy the collection is deleted (its flag cleared), else emptied; then the entries that
    // no longer resolve go.
    void ClearLines(bool destroy);
    void ClearNotes(bool destroy);
    void RemoveUnresolvedEntries();
    // A new line with the next id of the collection, appended as an entry (writers and tests).
    int32_t AddLine(uint32_t languageResID);

    // The generated chore (none without line entries), recorded on its own unnamed cache record.
    Handle<Chore> BuildGeneratedChore();

    // The process-wide actor-to-agent remap of authored exchange chores.
    static void SetChoreAgentRemap(const Map<String, String>& remap);
    static const Map<String, String>& GetChoreAgentRemap();
    static void ClearChoreAgentRemap();

    // eMetaOpSerialize of the exchange (the stored form above).
    static int32_t MetaSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);
    std::vector<uint8_t> WriteFileBytes();
    bool ReadFileBytes(const uint8_t* data, size_t size, const char* name);

    float mPriority = kDefaultPriority;
    Handle<Chore> mhChore;
    DCArray<Entry> mEntries;

private:
    NoteCollection* mpNotes = nullptr;
    DlgLineCollection* mpLines = nullptr;
};

class DlgNodeInstanceExchange : public DlgNodeInstanceChorePlayer {
public:
    using DlgNodeInstanceChorePlayer::DlgNodeInstanceChorePlayer;
    void Accept(DlgContextVisitor* visitor) override;
    int32_t Update() override;
    // Also lets the object cache free a generated chore.
    void Cleanup() override;
    Handle<Chore> GetChoreHandle() const override;
};

class DlgNodeText : public DlgNode {
public:
    static constexpr int32_t kClassID = 12;
    static constexpr uint32_t kClassFlags = 0x54;

    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) override;
    int32_t GetClassID() const override { return kClassID; }
    uint32_t GetClassFlags() const override { return kClassFlags; }
    const char* GetClassName() const override { return "Text"; }
    TypeDescription* GetTypeDescription() const override;
    int32_t CollectLanguageResProxies(Set<LanguageResProxy*>& proxies) override;

    LanguageResProxy mLangResProxy;
};

class DlgNodeInstanceText : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;
    void Accept(DlgContextVisitor* visitor) override;
    // Done in its first update, in every mode.
    int32_t Update() override;
};

QV_TYPE_NAME(DlgNodeExchange, "DlgNodeExchange");
QV_TYPE_NAME(DlgNodeExchange::Entry, "DlgNodeExchange::Entry");
QV_TYPE_NAME(DlgNodeText, "DlgNodeText");
QV_DECLARE_TYPE_DESCRIPTION(DlgNodeExchange);
QV_DECLARE_TYPE_DESCRIPTION(DlgNodeExchange::Entry);
QV_DECLARE_TYPE_DESCRIPTION(DlgNodeText);
