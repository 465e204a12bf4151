/*
 * Declares the elements behind one common base interface, so that collecting, counting, checking
 * and linking can begin at any level and carry on below it. Parents own only the order of their
 * child ids; the elements are reached through the resource, and removing a child through its
 * parent also asks the resource to remove it. After a branch has been read, FoldLegacyItems must
 * run before its lists are used, as the walks look at the lists and not at the single ids.
 * Effective style guides are a computed result stored on exchanges by CollectStyleGuides.
 */
#pragma once
// The six element kinds of an older dialog file: dialogs (named lists of branches), branches (choice,
// enter and exit item lists with scripts), items (exchanges played by a playback mode), exchanges
// (a chore or lines, with scripts, a link and an exit trigger), lines and display texts. Children are
// ids resolved through the owning resource on every access. Main thread only.
#include "core/NoteCollection.h"
#include "core/Symbol.h"
#include "dialog/DialogBase.h"
#include "language/LanguageDatabase.h"
#include "meta/EnumBase.h"

// Needed ahead of the definitions because each parent class returns pointers to a child class that
// is defined further down.
class DialogBranch;
class DialogItem;
class DialogExchange;
class DialogLine;
class K3Texture;

// Top of the tree. It has a name but no language text, so what it reports in the text id methods
// comes from its branches.
class DialogDialog : public DialogBase {
public:
    DialogDialog() = default;
    ~DialogDialog() override = default;

    // Null for an index outside the list and also for an id that does not resolve, so callers must
    // test the result.
    DialogBranch* GetBranchAt(int32_t index) const;
    // The first branch of that name (ASCII case ignored), unresolved ids skipped; null when none.
    DialogBranch* FindBranchByName(const String& name) const;
    // Searched by name on each call and not stored, so renaming or reordering branches takes
    // effect at once. Null if no branch is called start.
    DialogBranch* GetStartBranch() const { return FindBranchByName(String("start")); }
    // Looks for the id in the list only; a true result does not promise that the branch resolves.
    bool ContainsBranch(int32_t id) const { return DialogIndexOf(mBranches, id) >= 0; }
    // Gives -1 for null and for a branch that is not in this dialog.
    int32_t IndexOfBranch(const DialogBranch* branch) const;
    bool MoveBranch(const DialogBranch* branch, bool up);
    void RemoveBranchAt(int32_t index);

    Handle<PropertySet> GetDefaultPropertySet() override;
    void RemoveChildren() override;
    void CollectLanguageResourceIDs(DArray<int32_t>& ids, uint32_t flags, bool recurse) override;
    void CountLanguageResourceIDs(DialogLanguageIDCounts& counts, uint32_t flags, bool recurse) override;
    String GetDisplayName(bool refresh) override { return mName; }
    void UpdateStyleGuides(void* object, int32_t value, bool refreshAll) override;
    void CollectStyleGuides(const DialogStyleGuideMap& inherited) override;
    bool HasValidUIDs() override;
    bool MoveChild(int32_t id, bool up) override;
    int32_t GetID() override;
    void LinkChildren() override;
    TypeDescription* GetTypeDescription() override;
    // Returned as an untyped pointer to the most derived class, so it may only be cast back to
    // that class and not straight to DialogBase.
    void* GetConcreteObject() override { return this; }

    String mName;
    // Ids in display and search order: with two branches of the same name, the earlier one is
    // found.
    DArray<int32_t> mBranches;
};

class DialogBranch : public DialogBase {
public:
    // Selects one of the three id lists in GetList; eChoices stands for mItems.
    enum ItemList { eChoices = 0, eEnterItems = 1, eExitItems = 2 };

    DialogBranch() = default;
    ~DialogBranch() override = default;

    DArray<int32_t>& GetList(ItemList list);
    DialogItem* GetItemAt(int32_t index) const;
    DialogItem* GetEnterItemAt(int32_t index) const;
    DialogItem* GetExitItemAt(int32_t index) const;
    bool ContainsItem(int32_t id) const;
    int32_t IndexOfItem(ItemList list, const DialogItem* item);
    // True once a swap has succeeded in one of the lists, false if none did.
    bool MoveItem(const DialogItem* item, bool up);
    void RemoveItemAt(ItemList list, int32_t index);
    // Folds the single enter and exit ids of older files into the lists (after a read).
    void FoldLegacyItems();

    Handle<PropertySet> GetDefaultPropertySet() override;
    void RemoveChildren() override;
    void CollectLanguageResourceIDs(DArray<int32_t>& ids, uint32_t flags, bool recurse) override;
    void CountLanguageResourceIDs(DialogLanguageIDCounts& counts, uint32_t flags, bool recurse) override;
    String GetDisplayName(bool refresh) override { return mName; }
    void UpdateStyleGuides(void* object, int32_t value, bool refreshAll) override;
    void CollectStyleGuides(const DialogStyleGuideMap& inherited) override;
    bool HasValidUIDs() override;
    bool MoveChild(int32_t id, bool up) override;
    int32_t GetID() override;
    void LinkChildren() override;
    TypeDescription* GetTypeDescription() override;
    void* GetConcreteObject() override { return this; }

    String mName;
    DArray<int32_t> mItems;
    // Zero means no id. FoldLegacyItems moves a set value into mEnterItems and clears it; the same
    // holds for mExitItemID and mExitItems.
    int32_t mEnterItemID = 0;
    int32_t mExitItemID = 0;
    DArray<int32_t> mEnterItems;
    DArray<int32_t> mExitItems;
    String mEnterScript;
    String mExitScript;
    bool mPersistBGChore = false;
};

// The name shown for an item can come from its first exchange or that exchange's first line, so
// edits there may change what GetDisplayName returns here.
class DialogItem : public DialogBase {
public:
    // The chosen mode is held as a plain integer, so nothing in this type stops a value outside 0
    // to 6. A new item starts with sequential looping.
    struct EnumPlaybackMode : EnumBase {
        enum : int32_t {
            eSequentialLooping = 0,
            eSequentialRepeatFinal = 1,
            eSequentialDieOff = 2,
            eShuffleRepeatAll = 3,
            eShuffleRepeatFinal = 4,
            eShuffleDieOff = 5,
            eFirstThenShuffleRepeatRemaining = 6,
        };
        int32_t mVal = 0;
    };
    DialogItem() = default;
    ~DialogItem() override = default;

    DialogExchange* GetExchangeAt(int32_t index) const;
    bool ContainsExchange(int32_t id) const { return DialogIndexOf(mExchanges, id) >= 0; }
    int32_t IndexOfExchange(const DialogExchange* exchange) const;
    bool MoveExchange(const DialogExchange* exchange, bool up);
    void RemoveExchangeAt(int32_t index);
    // Whether the name counts as a default name ("item " and a digit 1-9, any case).
    static bool IsDefaultName(const String& name);

    Handle<PropertySet> GetDefaultPropertySet() override;
    void RemoveChildren() override;
    void CollectLanguageResourceIDs(DArray<int32_t>& ids, uint32_t flags, bool recurse) override;
    void CountLanguageResourceIDs(DialogLanguageIDCounts& counts, uint32_t flags, bool recurse) override;
    String GetDisplayName(bool refresh) override;
    // Deliberately empty body: the update that comes down from a branch ends here and does not
    // reach the exchanges.
    void UpdateStyleGuides(void*, int32_t, bool) override {}
    void CollectStyleGuides(const DialogStyleGuideMap& inherited) override;
    // Whether a short-lived item instance may play it (run state, exchange selection, rule; see
    // DialogItemInstance::CanPlay).
    bool IsPlayable() override;
    bool HasValidUIDs() override;
    bool MoveChild(int32_t id, bool up) override;
    int32_t GetID() override;
    void LinkChildren() override;
    TypeDescription* GetTypeDescription() override;
    void* GetConcreteObject() override { return this; }

    DArray<int32_t> mExchanges;
    String mName;
    LanguageResourceProxy mDispTextProxy;
    EnumPlaybackMode mPlaybackMode;
    String mEnterScript;
    String mExitScript;
    int32_t mExitTrigger = 0;
    String mBranchLink;
    bool mbSpoken = true;
    bool mbFallbackModeOn = false;
    int32_t mFallbackInput = 0;
    bool mbResetCurExchangeOnBranchReEntry = false;
    bool mbAllowAutoActing = true;
    bool mbCutscene = false;
    Handle<K3Texture> mhTexture;
    Symbol mUserData;
};

class DialogExchange : public DialogBase {
public:
    // The one element type this class resolves. Elements of other types keep their place in mElems
    // but are skipped by the line methods.
    static constexpr int32_t kElemLine = 1;
    // What mID refers to depends on mType, so the two must be read together. A default element has
    // type 0 and is not a line.
    struct ExchangeElem {
        int32_t mID = 0;
        int32_t mType = 0;
        // Compares both members, so equal ids with different types are different elements.
        friend bool operator==(const ExchangeElem&, const ExchangeElem&) = default;
    };

    DialogExchange() = default;
    ~DialogExchange() override = default;

    // Clears out first, then adds the matching ids in element order.
    void CollectElemIDs(int32_t type, DArray<int32_t>& out) const;
    int32_t GetNumLines() const;
    // The line of the index-th line element; null outside 0 ... GetNumLines-1 or unregistered.
    DialogLine* GetLineAt(int32_t index) const;
    bool HasLine(int32_t id) const;
    // False when no line is left, which is what ends the loop in RemoveChildren. Elements after
    // the removed line move down by one.
    bool RemoveLastLine();

    Handle<PropertySet> GetDefaultPropertySet() override;
    void RemoveChildren() override;
    void CollectLanguageResourceIDs(DArray<int32_t>& ids, uint32_t flags, bool recurse) override;
    void CountLanguageResourceIDs(DialogLanguageIDCounts& counts, uint32_t flags, bool recurse) override;
    String GetDisplayName(bool refresh) override;
    void UpdateStyleGuides(void*, int32_t, bool) override {}
    void CollectStyleGuides(const DialogStyleGuideMap& inherited) override;
    bool IsPlayable() override;
    bool HasValidUIDs() override;
    int32_t GetID() override;
    void LinkChildren() override;
    TypeDescription* GetTypeDescription() override;
    void* GetConcreteObject() override { return this; }

    DArray<ExchangeElem> mElems;
    String mBranchLink;
    String mEnterScript;
    String mExitScript;
    LanguageResourceProxy mDispTextProxy;
    int32_t mExitTrigger = 0;
    Handle<Chore> mhChore;
    Handle<K3Texture> mhTexture;
    NoteCollection mNotes;
    // Inherited guides merged with this exchange's own. It is rebuilt only by CollectStyleGuides,
    // so after a change to guides higher up it stays out of date until that runs again.
    DialogStyleGuideMap mEffectiveStyleGuides;
};

// A leaf of the tree: it carries one language text and overrides none of the methods that deal
// with children.
class DialogLine : public DialogBase {
public:
    DialogLine() = default;
    // The copy is tied to the same resource as the original and refers to the same language text.
    DialogLine(const DialogLine& other);
    ~DialogLine() override = default;

    void ReplaceLangID(int32_t oldID, int32_t newID);

    Handle<PropertySet> GetDefaultPropertySet() override;
    void CollectLanguageResourceIDs(DArray<int32_t>& ids, uint32_t flags, bool recurse) override;
    void CountLanguageResourceIDs(DialogLanguageIDCounts& counts, uint32_t flags, bool recurse) override;
    int32_t GetID() override;
    TypeDescription* GetTypeDescription() override;
    void* GetConcreteObject() override { return this; }

    LanguageResourceProxy mLangResProxy;
};

class DialogText : public DialogBase {
public:
    // mDialogElemType is inherited, so it has to be assigned in the body; a member initializer
    // list cannot set a base class member.
    DialogText() { mDialogElemType = 5; }
    ~DialogText() override = default;

    // Gives an empty handle where the other elements name a default set, so code working on all
    // kinds must cope with that.
    Handle<PropertySet> GetDefaultPropertySet() override { return Handle<PropertySet>(); }
    void CollectLanguageResourceIDs(DArray<int32_t>& ids, uint32_t flags, bool recurse) override;
    void CountLanguageResourceIDs(DialogLanguageIDCounts& counts, uint32_t flags, bool recurse) override;
    String GetDisplayName(bool refresh) override { return mName; }
    int32_t GetID() override;
    TypeDescription* GetTypeDescription() override;
    void* GetConcreteObject() override { return this; }

    // The reference is not const, so callers can change the text id through it.
    LanguageResourceProxy& GetLangResProxy() { return mLangResProxy; }

    String mName;
    LanguageResourceProxy mLangResProxy;
};

// Nested types are entered under their qualified names, separately from the classes that hold
// them.
QV_TYPE_NAME(DialogDialog, "DialogDialog");
QV_TYPE_NAME(DialogBranch, "DialogBranch");
QV_TYPE_NAME(DialogItem, "DialogItem");
QV_TYPE_NAME(DialogItem::EnumPlaybackMode, "DialogItem::EnumPlaybackMode");
QV_TYPE_NAME(DialogExchange, "DialogExchange");
QV_TYPE_NAME(DialogExchange::ExchangeElem, "DialogExchange::ExchangeElem");
QV_TYPE_NAME(DialogLine, "DialogLine");
QV_TYPE_NAME(DialogText, "DialogText");
QV_DECLARE_TYPE_DESCRIPTION(DialogDialog);
QV_DECLARE_TYPE_DESCRIPTION(DialogBranch);
QV_DECLARE_TYPE_DESCRIPTION(DialogItem);
QV_DECLARE_TYPE_DESCRIPTION(DialogItem::EnumPlaybackMode);
QV_DECLARE_TYPE_DESCRIPTION(DialogExchange);
QV_DECLARE_TYPE_DESCRIPTION(DialogExchange::ExchangeElem);
QV_DECLARE_TYPE_DESCRIPTION(DialogLine);
QV_DECLARE_TYPE_DESCRIPTION(DialogText);
