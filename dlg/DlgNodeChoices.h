#pragma once
// Choices nodes offer the player choices; the offered choices wait in their run's lists until one's
// conditions hold (it is taken: a jump through the pre-choice, choice and post-choice chains), the
// node runs again, a cancel-choices node empties the lists, or the run ends. A choices node itself
// completes at once. Main thread only.
#include "dlg/DlgCondition.h"
#include "dlg/DlgInstance.h"
#include "dlg/DlgManager.h"
#include "dlg/DlgNode.h"
#include "meta/PropertySet.h"

#include <cstdint>
#include <map>
#include <vector>

class CallbackList;
class DlgChoiceInstance;
class DlgNodeChoices;
class DlgVisitorPropCollector;

class DlgChoice : public DlgConditionSet, public DlgChild {
public:
    static constexpr int32_t kClassID = 100;

    TypeDescription* GetTypeDescription() const override;
    int32_t GetClassID() const override { return kClassID; }
    DlgChildClassInfo* GetClassInfo() const override;
    Ptr<DlgChildInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, DlgNode* node,
                                         const DlgObjID& childID) override;
    String GetLabel() const override { return String("Choice:"); }
};

class DlgChoicesChildPre : public DlgChild {
public:
    static constexpr int32_t kClassID = 101;

    TypeDescription* GetTypeDescription() const override;
    int32_t GetClassID() const override { return kClassID; }
    DlgChildClassInfo* GetClassInfo() const override;
    Ptr<DlgChildInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, DlgNode* node,
                                         const DlgObjID& childID) override;
    String GetLabel() const override { return String("Pre Choice:"); }
};

class DlgChoicesChildPost : public DlgChild {
public:
    static constexpr int32_t kClassID = 102;

    TypeDescription* GetTypeDescription() const override;
    int32_t GetClassID() const override { return kClassID; }
    DlgChildClassInfo* GetClassInfo() const override;
    Ptr<DlgChildInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, DlgNode* node,
                                         const DlgObjID& childID) override;
    String GetLabel() const override { return String("Post Choice:"); }
};

class DlgChildSetChoice : public DlgChildSet {
public:
    TypeDescription* GetChildTypeDescription() const override;
};
class DlgChildSetChoicesChildPre : public DlgChildSet {
public:
    TypeDescription* GetChildTypeDescription() const override;
};
class DlgChildSetChoicesChildPost : public DlgChildSet {
public:
    TypeDescription* GetChildTypeDescription() const override;
};

class DlgNodeChoices : public DlgNode {
public:
    static constexpr int32_t kClassID = 1;
    static constexpr uint32_t kClassFlags = 0x61;
    static constexpr const char* kPresentationSetName = "module_dlg_choice_presentation.prop";
    static constexpr const char* kPresentationPreference = "Choice Presentation Properties";

    DlgNodeChoices();
    ~DlgNodeChoices() override;

    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) override;
    int32_t GetClassID() const override { return kClassID; }
    uint32_t GetClassFlags() const override { return kClassFlags; }
    const char* GetClassName() const override { return "Choices"; }
    TypeDescription* GetTypeDescription() const override;
    // Pre-choice set, choices, post-choice set.
    int32_t GetChildSets(std::vector<DlgChildSet*>& sets) override;
    DlgChildSet* GetDefaultChildSet() override { return &mChoices; }

    // The first child of the pre- or post-choice set, or null.
    DlgChild* GetPreChoice() const { return mPreChoice.GetChild(0); }
    DlgChild* GetPostChoice() const { return mPostChoice.GetChild(0); }

    static Handle<PropertySet> GetPresentationProperties();
    // A choice's presentation scan, ready to run from the choices node through the choice: an
    // evaluation-mode copy of the context with a collector of the presentation set's keys (every
    // key without a set), which `collector` is given, and a finder stopping at the first opaque jump.
    static Ptr<DlgContext> MakePresentationScan(const DlgContext& parent, PropertySet* presentation,
                                                DlgVisitorPropCollector*& collector);
    // The preference names the presentation set's one parent.
    static void OnChoicePresentationPreference();
    // Told (with the dialog-instance id) when a node offers a choice that can be picked.
    static CallbackList& GetChoicesAvailableCallbacks();

    DlgChildSetChoice mChoices;
    DlgChildSetChoicesChildPre mPreChoice;
    DlgChildSetChoicesChildPost mPostChoice;
};

class DlgNodeInstanceChoices : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;

    void Accept(DlgContextVisitor* visitor) override;
    int32_t Update() override;
    // A choice's, the pre-choice's or the post-choice's instance by child id; null for others.
    Ptr<DlgChildInstance> CreateChildInstance(const DlgObjID& childID) override;
    DlgNodeChoices* GetChoicesNode() const;

    // The ids of the choices whose visibility conditions pass, in order.
    void GatherVisibleChoices(std::vector<DlgObjID>& ids);
    // Whether the child of that id would show as visible to its own instance.
    bool IsCandidateVisible(const DlgObjID& id);
    // Lists the choices that lead to an action node; tells the scripts when one can be picked.
    void PresentChoices(const std::vector<DlgObjID>& ids);

    DlgExecutor mExecutor;
};

class DlgChoiceInstance : public DlgConditionSetInstance, public DlgChildInstance {
public:
    DlgChoiceInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, DlgNode* node, const DlgObjID& childID,
                      DlgConditionSet* conditions);
    ~DlgChoiceInstance() override;

    // Looked up by id through the owner's dialog; null when any of them is gone.
    DlgNodeChoices* GetChoicesNode() const;
    DlgChoice* GetChoice() const;
    // Keys and parents replaced by the collected set's keys (its parents' included) and its parents;
    // the collected set may be left without keys (PropertySet::TakeKeysFrom).
    void TakePresentationProperties(PropertySet& collected);
    // The text of the first line the choice leads to; empty when none.
    String GetFirstLineText();

    DlgObjID mChoicesNodeID;
    DlgObjID mChoiceID;
    PropertySet mPresentationProps;
    Ptr<DlgContext> mpOwner;
};

class DlgNodeCancelChoices : public DlgNode {
public:
    static constexpr int32_t kClassID = 15;
    static constexpr uint32_t kClassFlags = 0x01;

    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) override;
    int32_t GetClassID() const override { return kClassID; }
    uint32_t GetClassFlags() const override { return kClassFlags; }
    const char* GetClassName() const override { return "Cancel Choices"; }
    TypeDescription* GetTypeDescription() const override;

    // Stored; cancelling empties every list whatever it says.
    int32_t mCancelGroup = 1;
};

class DlgNodeInstanceCancelChoices : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;

    void Accept(DlgContextVisitor* visitor) override;
    int32_t Update() override;
};

// A run's offered choices by choices-node id (ascending), each node's in offer order. The second
// list is kept beside the first and never filled.
struct DlgChoiceLists {
    using List = std::map<uint64_t, std::vector<Ptr<DlgChoiceInstance>>>;
    List mActive;
    List mPending;
};

namespace DlgChoiceList {
enum Which : int32_t { eActive = 0, ePending = 1 };

// The run's list (made when missing); null without a context.
DlgChoiceLists::List* Get(DlgContext* context, int32_t which);
void Add(DlgNodeInstanceChoices* choices, const Ptr<DlgChoiceInstance>& choice, int32_t which);
void RemoveNode(DlgContext* context, const DlgObjID& nodeID, int32_t which);
// Both lists emptied and dropped (the run's end).
void ClearAll(DlgContext* context);
// Both lists emptied, then the choices-changed callbacks told.
void Cancel(DlgContext* context);
void GetChoices(DlgContext* context, std::vector<Ptr<DlgChoiceInstance>>& out);
// Takes the first choices whose conditions hold (once per frame, before the run steps).
void Update(const Ptr<DlgInstance>& instance);
void PauseAll(DlgContext* context);
void ResumeAll(DlgContext* context);
// Told (with the dialog-instance id) when a cancel-choices node empties the lists.
CallbackList& GetChoicesChangedCallbacks();
} // namespace DlgChoiceList

QV_TYPE_NAME(DlgChoice, "DlgChoice");
QV_TYPE_NAME(DlgChoicesChildPre, "DlgChoicesChildPre");
QV_TYPE_NAME(DlgChoicesChildPost, "DlgChoicesChildPost");
QV_TYPE_NAME(DlgChildSetChoice, "DlgChildSetChoice");
QV_TYPE_NAME(DlgChildSetChoicesChildPre, "DlgChildSetChoicesChildPre");
QV_TYPE_NAME(DlgChildSetChoicesChildPost, "DlgChildSetChoicesChildPost");
QV_TYPE_NAME(DlgNodeChoices, "DlgNodeChoices");
QV_TYPE_NAME(DlgNodeCancelChoices, "DlgNodeCancelChoices");
QV_DECLARE_TYPE_DESCRIPTION(DlgChoice);
QV_DECLARE_TYPE_DESCRIPTION(DlgChoicesChildPre);
QV_DECLARE_TYPE_DESCRIPTION(DlgChoicesChildPost);
QV_DECLARE_TYPE_DESCRIPTION(DlgChildSetChoice);
QV_DECLARE_TYPE_DESCRIPTION(DlgChildSetChoicesChildPre);
QV_DECLARE_TYPE_DESCRIPTION(DlgChildSetChoicesChildPost);
QV_DECLARE_TYPE_DESCRIPTION(DlgNodeChoices);
QV_DECLARE_TYPE_DESCRIPTION(DlgNodeCancelChoices);
