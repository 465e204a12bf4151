#pragma once
// A sequence node plays the chain of one element per pass, walking its elements in cycles: in node
// order or shuffled, some pinned first or last, each up to six times in a row or without limit;
// at a cycle's end a new cycle, the end, or the final element for ever. Progress lives between
// passes in the context's state set under keys made from the node's id. Main thread only.
#include "dlg/DlgIdTable.h"
#include "dlg/DlgInstance.h"
#include "dlg/DlgNode.h"
#include "dlg/DlgNodeCriteria.h"

#include <cstdint>
#include <utility>
#include <vector>

class DlgNodeSequence : public DlgNode {
public:
    static constexpr int32_t kClassID = 10;
    static constexpr uint32_t kClassFlags = 0x62;
    enum PlaybackMode : int32_t { eSequential = 1, eShuffle = 2 };
    enum LifetimeMode : int32_t { eLooping = 1, eSingleSequence = 2, eSingleSequenceRepeatFinal = 3 };

    class Element : public DlgChild {
    public:
        static constexpr int32_t kClassID = 103;
        enum Repeat : int32_t {
            eIndefinitely = 1,
            eOne = 2,
            eTwo = 3,
            eThree = 4,
            eFour = 5,
            eFive = 6,
            eSix = 7,
            eMaxPlusOne = 8
        };
        enum PlayPosition : int32_t { eUnspecified = 1, eFirst = 2, eLast = 3 };

        TypeDescription* GetTypeDescription() const override;
        int32_t GetClassID() const override { return kClassID; }
        DlgChildClassInfo* GetClassInfo() const override;
        Ptr<DlgChildInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, DlgNode* node,
                                             const DlgObjID& childID) override;
        String GetLabel() const override { return String("Element:"); }

        int32_t mRepeat = eOne;
        int32_t mPlayPosition = eUnspecified;
    };

    class DlgChildSetElement : public DlgChildSet {
    public:
        TypeDescription* GetChildTypeDescription() const override;
    };

    DlgNodeSequence();
    ~DlgNodeSequence() override;

    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) override;
    int32_t GetClassID() const override { return kClassID; }
    uint32_t GetClassFlags() const override { return kClassFlags; }
    const char* GetClassName() const override { return "Sequence"; }
    TypeDescription* GetTypeDescription() const override;
    int32_t GetChildSets(std::vector<DlgChildSet*>& sets) override;
    DlgChildSet* GetDefaultChildSet() override { return &mElements; }

    DlgChildSetElement mElements;
    int32_t mPlaybackMode = eSequential;
    int32_t mLifetimeMode = eSingleSequenceRepeatFinal;
    // Stored with the node; the running node does not consult it.
    DlgNodeCriteria mElemUseCriteria;
};

class DlgNodeInstanceSequence : public DlgNodeInstance, public DlgNodeInstanceOrganizer {
public:
    struct ElemInstanceData {
        DlgObjID mElemID;
        int32_t miCurNumUsesRemaining = 0;
    };

    class ElemInstance : public DlgChildInstance {
    public:
        ElemInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, DlgNode* node, const DlgObjID& elemID,
                     int32_t usesRemaining);
        // With the element already found.
        ElemInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, DlgNode* node,
                     DlgNodeSequence::Element* element, int32_t usesRemaining);

        DlgNodeSequence::Element* GetElement() const { return dynamic_cast<DlgNodeSequence::Element*>(GetChild()); }
        bool IsPlayable();
        // Whether a play was taken; usable says whether one is left.
        bool UseOnce(bool& usable);

        ElemInstanceData mData;
    };

    // The state keys' indexes with the node's key owner.
    enum StateKey : int32_t {
        eKeyCompleteCycles = 1,
        eKeyCurElemIndex = 2,
        eKeyFinished = 4,
        eKeyFinalShuffle = 5,
        eKeyElemData = 6,
        eKeyElemUsesInCycle = 7
    };

    using DlgNodeInstance::DlgNodeInstance;
    ~DlgNodeInstanceSequence() override;

    void Accept(DlgContextVisitor* visitor) override;
    void Reset() override;
    int32_t Update() override;
    Ptr<DlgNodeInstance> GetActiveNodeInstance() override;
    Ptr<DlgChildInstance> CreateChildInstance(const DlgObjID& childID) override;
    void Stop() override;
    Ptr<DlgInstance> GetInnerInstance() override;
    bool GetActiveChildID(DlgObjID& out) override;
    // The node's visibility, and not finished.
    bool EvaluateVisibility(DlgStatePropKeyOwner* owner, DlgContext* context) override;

    DlgObjID ChooseNextElement(int32_t mode, DlgObjID& elemID, bool visit, bool markDiedOff, Handle<Dlg>* dlg);
    DlgObjID ChooseChild(int32_t mode, DlgObjID& childID, bool visit, bool execute, Handle<Dlg>& dlg) override {
        return ChooseNextElement(mode, childID, visit, execute, &dlg);
    }

    void RegisterStateKeys();
    bool HasSavedState();
    void LoadState();
    void SaveState();

    int32_t miCurElemIndex = 0;
    int32_t miCompleteCycles = 0;
    bool mbFinished = false;
    int32_t miElemUsesInCycle = 0;
    DlgObjID mFinalShuffleElemID;
    // Element instances (ElemInstance), in play order.
    std::vector<Ptr<DlgChildInstance>> mElemInstances;

private:
    DlgNodeSequence* GetSequence() const { return dynamic_cast<DlgNodeSequence*>(GetNode()); }
    ElemInstance* GetCurrent() const;
    void BuildCycle();
    void NewCycle();
    bool AdvanceToPlayableElem();
    bool UseCurrentElem(bool markDiedOff);
    // `element` (when known) is the child with that id: its died-off key is registered without a
    // search.
    Ptr<DlgChildInstance> MakeElemInstance(const DlgObjID& id, int32_t usesRemaining,
                                           DlgNodeSequence::Element* element = nullptr);
    static ElemInstance* AsElem(const Ptr<DlgChildInstance>& instance) {
        return static_cast<ElemInstance*>(instance.Get());
    }
    // The node's elements by id (the first of equal ids, as FindChild answers), remade only when
    // the element list or an element's id differs from the one it was made from: a pass loads its
    // records in play order, and sorting afresh each pass was most of a load.
    void IndexElements(DlgNodeSequence& node);
    DlgNodeSequence::Element* FindIndexedElement(uint64_t id) const;

    // A child of the elements' set that is no element is indexed as null, so that it still hides
    // a later element of its id.
    struct IndexedElement {
        DlgNodeSequence::Element* mpElement = nullptr;
    };
    std::vector<std::pair<DlgChild*, uint64_t>> mIndexedFrom;
    DlgIdTable<IndexedElement> mElemsByID;
};

QV_TYPE_NAME(DlgNodeSequence, "DlgNodeSequence");
QV_TYPE_NAME(DlgNodeSequence::Element, "DlgNodeSequence::Element");
QV_TYPE_NAME(DlgNodeSequence::DlgChildSetElement, "DlgNodeSequence::DlgChildSetElement");
QV_TYPE_NAME(DlgNodeInstanceSequence::ElemInstanceData, "DlgNodeInstanceSequence::ElemInstanceData");
QV_DECLARE_TYPE_DESCRIPTION(DlgNodeSequence);
QV_DECLARE_TYPE_DESCRIPTION(DlgNodeSequence::Element);
QV_DECLARE_TYPE_DESCRIPTION(DlgNodeSequence::DlgChildSetElement);
QV_DECLARE_TYPE_DESCRIPTION(DlgNodeInstanceSequence::ElemInstanceData);
