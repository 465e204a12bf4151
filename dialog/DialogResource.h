#pragma once
// One older dialog file (".dlg"): the six element registries by id, the id counters carried from
// file to file, and the top-level lists of dialogs, solo items and display texts. The resource owns
// its elements; lookups hand out plain pointers. Loading is strict: a damaged file fails whole with a
// "Dialog System" line and registers nothing; it loads only where script files load, as it carries
// script source. Main thread only.
#include "core/DArray.h"
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "dialog/DialogElements.h"
#include "meta/RegisteredTypes.h"

#include <cstdint>
#include <map>
#include <vector>

class MetaStream;

class DialogResource {
public:
    static constexpr const char* kExtension = "dlg";
    // A registry owns its elements; its Ptr counts nothing.
    template <class T>
    using Registry = Map<int32_t, Ptr<T>>;

    DialogResource() = default;
    DialogResource(const DialogResource&) = delete;
    DialogResource& operator=(const DialogResource&) = delete;
    ~DialogResource();

    DialogDialog* GetDialog(int32_t id) const { return Find(mResDialogs, id); }
    DialogBranch* GetBranch(int32_t id) const { return Find(mResBranches, id); }
    DialogItem* GetItem(int32_t id) const { return Find(mResItems, id); }
    DialogExchange* GetExchange(int32_t id) const { return Find(mResExchanges, id); }
    DialogLine* GetLine(int32_t id) const { return Find(mResLines, id); }
    DialogText* GetText(int32_t id) const { return Find(mResTexts, id); }
    // Null for an index outside the list.
    DialogDialog* GetDialogAt(int32_t index) const;
    DialogItem* GetSoloItemAt(int32_t index) const;
    DialogText* GetTextAt(int32_t index) const;
    // First of the top-level list whose name matches ignoring case; null when none.
    DialogDialog* FindDialogByName(const String& name) const;
    DialogItem* FindItemByName(const String& name, bool playableOnly) const;
    DialogText* FindTextByName(const String& name) const;
    DialogBase* GetElementByUID(uint32_t uid) const;
    // Registry keys of these very elements; 0 when not registered.
    int32_t FindDialogID(const DialogDialog* element) const { return KeyOf(mResDialogs, element); }
    int32_t FindBranchID(const DialogBranch* element) const { return KeyOf(mResBranches, element); }
    int32_t FindItemID(const DialogItem* element) const { return KeyOf(mResItems, element); }
    int32_t FindExchangeID(const DialogExchange* element) const { return KeyOf(mResExchanges, element); }
    int32_t FindLineID(const DialogLine* element) const { return KeyOf(mResLines, element); }
    int32_t FindTextID(const DialogText* element) const { return KeyOf(mResTexts, element); }

    // Remove one element with everything below it; unregistered ids do nothing.
    void RemoveResDialog(int32_t id);
    void RemoveResBranch(int32_t id);
    void RemoveResItem(int32_t id);
    void RemoveResExchange(int32_t id);
    void RemoveResLine(int32_t id);
    void RemoveResText(int32_t id);
    // Removes every element nothing reaches (reported); answers how many were removed.
    int32_t RemoveOrphans();

    bool MoveDialog(const DialogDialog* element, bool up);
    bool MoveSoloItem(const DialogItem* element, bool up);
    bool MoveText(const DialogText* element, bool up);
    bool MoveTopLevelElement(uint32_t uid, bool up);
    void RefreshStyleGuides();
    bool SanityCheckAll() { return true; }

    const String& GetName() const { return mName; }
    void SetName(const String& name) { mName = name; }

    // The serialise operation: the members, six counts, six blocks of ids and bodies. A failed read empties the
    // resource and fails (reported); a failed write fails.
    static int32_t Serialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);
    // The file's bytes (empty when writing fails); reading answers false on a damaged file (the
    // resource is then empty).
    std::vector<uint8_t> WriteFileBytes();
    bool ReadFileBytes(const uint8_t* data, size_t size, const char* name);
    // Deletes every element and empties the lists.
    void Clear();

    // Test and tool access to registration (the runtime never adds elements): takes ownership;
    // a repeated id replaces (and deletes) the element held.
    void Register(int32_t id, DialogDialog* element);
    void Register(int32_t id, DialogBranch* element);
    void Register(int32_t id, DialogItem* element);
    void Register(int32_t id, DialogExchange* element);
    void Register(int32_t id, DialogLine* element);
    void Register(int32_t id, DialogText* element);
    // Parent UIDs for every element below the top-level dialogs and solo items.
    void LinkAll();

    const Registry<DialogDialog>& GetDialogs() const { return mResDialogs; }
    const Registry<DialogBranch>& GetBranches() const { return mResBranches; }
    const Registry<DialogItem>& GetItems() const { return mResItems; }
    const Registry<DialogExchange>& GetExchanges() const { return mResExchanges; }
    const Registry<DialogLine>& GetLines() const { return mResLines; }
    const Registry<DialogText>& GetTexts() const { return mResTexts; }

    int32_t miNextDialogID = 1;
    int32_t miNextBranchID = 1;
    int32_t miNextItemID = 1;
    int32_t miNextExchangeID = 1;
    int32_t miNextLineID = 1;
    int32_t miNextTextID = 1;
    int32_t miNextChoreID = 1;
    uint32_t mTaskID = 0;
    int32_t mProjectID = -1;
    String mResourcePath;
    DArray<int32_t> mDialogs;
    DArray<int32_t> mSoloItems;
    DArray<int32_t> mTexts;

private:
    template <class T>
    static T* Find(const Registry<T>& registry, int32_t id) {
        auto found = registry.find(id);
        return found == registry.end() ? nullptr : found->second;
    }
    template <class T>
    static int32_t KeyOf(const Registry<T>& registry, const T* element) {
        for (const auto& entry : registry) {
            if (entry.second == element)
                return entry.first;
        }
        return 0;
    }
    template <class T>
    void Put(Registry<T>& registry, int32_t id, T* element);
    template <class T>
    void Remove(Registry<T>& registry, int32_t id);
    bool Write(MetaStream& stream);
    bool Read(MetaStream& stream);

    Registry<DialogDialog> mResDialogs;
    Registry<DialogBranch> mResBranches;
    Registry<DialogItem> mResItems;
    Registry<DialogExchange> mResExchanges;
    Registry<DialogLine> mResLines;
    Registry<DialogText> mResTexts;
    String mName;

    friend TypeDescription* GetDialogResourceDescription();
};

// The description of DialogResource (meta's external entry "DialogResource"): extension "dlg",
// serialise, set-name, and a load that opens the file only where script files open.
TypeDescription* GetDialogResourceDescription();
// The playback-mode enumeration's description (meta's external entry).
TypeDescription* GetDialogPlaybackModeDescription();
