/*
 * Keeps the process-wide tables that tie the id of a node or child kind to its name, flags,
 * factory and prototype. RegisterAll empties the two lists, fills the bit table, then fills one
 * fixed record per kind and appends its address to a list in registration order. Lookups by id
 * index the records directly and do not need the lists. Clear drops the lists alone, so record
 * addresses and prototypes carry over to the next RegisterAll. The lookup by script name uses a
 * constant table and works without registration.
 */
#include "dlg/DlgClassRegistry.h"

#include "dlg/DlgNode.h"
#include "dlg/DlgNodeChoices.h"
#include "dlg/DlgNodeChore.h"
#include "dlg/DlgNodeConditional.h"
#include "dlg/DlgNodeExchange.h"
#include "dlg/DlgNodeFlow.h"
#include "dlg/DlgNodeParallel.h"
#include "dlg/DlgNodeSequence.h"
#include "dlg/DlgNodeSteering.h"

namespace {

// T needs a default constructor and must derive from DlgNode. The caller owns the node it gets.
template <class T>
class DlgNodeFactoryOf : public DlgNodeFactory {
public:
    DlgNode* Create() const override {
        auto* node = new T();
        node->NormalizeState();
        return node;
    }
};

// Rows must stay sorted by id without gaps, because RegisterNodeClass finds a kind at row id - 1.
// The flags given here last only for a kind without a factory; otherwise a real node's flags
// replace them.
struct NodeKind {
    int32_t mClassID;
    const char* mName;
    const char* mScriptName;
    int32_t mClassFlags;
};

// By class id; the script names in the order DlgNodeClassIDFromName tries them follow below.
constexpr NodeKind kNodeKinds[DlgClassRegistry::kNodeClassCount] = {
    {1, "Choices", "choices", 0x61},
    {2, "Conditional", "conditional", 0x62},
    {3, "Chore", "chore", 0x01},
    {4, "Exchange", "exchange", 0x51},
    {5, "Exit", "exit", 0x01},
    {6, "Idle", "idle", 0x01},
    {7, "Jump", "jump", 0x02},
    {8, "Logic", "logic", 0x01},
    {9, "Script", "script", 0x01},
    {10, "Sequence", "sequence", 0x62},
    {11, "Start", "start", 0x42},
    {12, "Text", "text", 0x54},
    {13, "Wait", "wait", 0x01},
    {14, "Notes", "notes", 0x48},
    {15, "Cancel Choices", "cancel choices", 0x01},
    {16, "Parallel", "parallel", 0x62},
    {17, "Marker", "marker", 0x01},
};

// The manager's registration order.
constexpr int32_t kNodeOrder[DlgClassRegistry::kNodeClassCount] = {15, 1,  2, 3,  4,  5,  6,  7, 8,
                                                                   14, 17, 9, 10, 16, 11, 12, 13};

// mOwner is the class id of the node kind the child belongs to: Case has owner 2, which is
// Conditional.
struct ChildKind {
    int32_t mChildID;
    const char* mName;
    int32_t mOwner;
};

// The rows are registered in this order, with 104 ahead of 103. Ids 105 and 106 have no row, so
// their records keep their defaults; 105 is the class id of DlgFolderChild.
constexpr ChildKind kChildKinds[] = {{100, "Choice", 1}, {101, "Pre-Choice", 1}, {102, "Post-Choice", 1},
                                     {104, "Case", 2},   {103, "Element", 10},   {107, "PElement", 16}};

struct NameEntry {
    const char* mName;
    int32_t mID;
};

// Ids 21 and 22 stand for groups of children, not node kinds, so GetNodeClassInfo answers null and
// GetNodeTypeBit 0 for them.
constexpr NameEntry kScriptNames[] = {
    {"choices", 1},
    {"conditional", 2},
    {"chore", 3},
    {"exchange", 4},
    {"exit", 5},
    {"idle", 6},
    {"jump", 7},
    {"logic", 8},
    {"script", 9},
    {"sequence", 10},
    {"parallel", 16},
    {"start", 11},
    {"text", 12},
    {"wait", 13},
    {"cancel choices", 15},
    {"notes", 14},
    {"marker", 17},
    {"choices child", 21},
    {"conditional child", 22},
};

DlgNodeClassInfo gNodeInfos[DlgClassRegistry::kNodeClassCount];
DlgChildClassInfo gChildInfos[8]; // child ids 100 to 107
// Both lists point into the fixed arrays above and own nothing.
std::vector<DlgNodeClassInfo*> gNodeClasses;
std::vector<DlgChildClassInfo*> gChildClasses;
// One entry more than there are kinds, so that a class id can be the index without subtracting 1.
int32_t gNodeTypeBits[DlgClassRegistry::kNodeClassCount + 1] = {};

// The factories of the kinds built so far.
const DlgNodeFactory* FactoryFor(int32_t classID) {
    // Function statics are made on the first call and last until the process ends, so the factory
    // pointers kept in the records stay valid.
    static const DlgNodeFactoryOf<DlgNodeChore> sChore;
    static const DlgNodeFactoryOf<DlgNodeExchange> sExchange;
    static const DlgNodeFactoryOf<DlgNodeIdle> sIdle;
    static const DlgNodeFactoryOf<DlgNodeText> sText;
    static const DlgNodeFactoryOf<DlgNodeStart> sStart;
    static const DlgNodeFactoryOf<DlgNodeExit> sExit;
    static const DlgNodeFactoryOf<DlgNodeJump> sJump;
    static const DlgNodeFactoryOf<DlgNodeNotes> sNotes;
    static const DlgNodeFactoryOf<DlgNodeMarker> sMarker;
    static const DlgNodeFactoryOf<DlgNodeParallel> sParallel;
    static const DlgNodeFactoryOf<DlgNodeChoices> sChoices;
    static const DlgNodeFactoryOf<DlgNodeCancelChoices> sCancelChoices;
    static const DlgNodeFactoryOf<DlgNodeWait> sWait;
    static const DlgNodeFactoryOf<DlgNodeScript> sScript;
    static const DlgNodeFactoryOf<DlgNodeLogic> sLogic;
    static const DlgNodeFactoryOf<DlgNodeConditional> sConditional;
    static const DlgNodeFactoryOf<DlgNodeSequence> sSequence;
    switch (classID) {
    case DlgNodeSequence::kClassID:
        return &sSequence;
    case DlgNodeConditional::kClassID:
        return &sConditional;
    case DlgNodeWait::kClassID:
        return &sWait;
    case DlgNodeScript::kClassID:
        return &sScript;
    case DlgNodeLogic::kClassID:
        return &sLogic;
    case DlgNodeChoices::kClassID:
        return &sChoices;
    case DlgNodeCancelChoices::kClassID:
        return &sCancelChoices;
    case DlgNodeStart::kClassID:
        return &sStart;
    case DlgNodeExit::kClassID:
        return &sExit;
    case DlgNodeJump::kClassID:
        return &sJump;
    case DlgNodeNotes::kClassID:
        return &sNotes;
    case DlgNodeMarker::kClassID:
        return &sMarker;
    case DlgNodeParallel::kClassID:
        return &sParallel;
    case DlgNodeChore::kClassID:
        return &sChore;
    case DlgNodeExchange::kClassID:
        return &sExchange;
    case DlgNodeIdle::kClassID:
        return &sIdle;
    case DlgNodeText::kClassID:
        return &sText;
    // A kind without a case here keeps the flags from its table row and gets no prototype.
    default:
        return nullptr;
    }
}

// classID must lie in 1 to 17. For example, 15 fills gNodeInfos[14] from row 14, Cancel Choices.
void RegisterNodeClass(int32_t classID) {
    const NodeKind& kind = kNodeKinds[classID - 1];
    DlgNodeClassInfo& info = gNodeInfos[classID - 1];
    info.mName = Symbol(kind.mName);
    info.mClassID = classID;
    info.mpFactory = FactoryFor(classID);
    info.mClassFlags = kind.mClassFlags;
    if (info.mpFactory) {
        // The flags come from the kind itself; the prototype lives until the process ends.
        DlgNode* probe = info.mpFactory->Create();
        info.mClassFlags = int32_t(probe->GetClassFlags());
        // The probe serves only to answer for its flags. It is made anew at each registration,
        // whereas the prototype is kept.
        delete probe;
        // The record outlives Clear, so a second registration finds the prototype already there.
        // Making another would lose the first one and change the pointer that users of the record
        // may hold.
        if (!info.mpPrototype)
            info.mpPrototype = info.mpFactory->Create();
    }
    gNodeClasses.push_back(&info);
}

void RegisterChildClass(const ChildKind& kind) {
    // Child ids start at 100, so 107 lands in slot 7, the last of the eight.
    DlgChildClassInfo& info = gChildInfos[kind.mChildID - 100];
    info.mName = Symbol(kind.mName);
    info.mChildID = kind.mChildID;
    info.mOwningNodeClassID = kind.mOwner;
    // The prototypes of the kinds built so far; made once, kept until the process ends.
    if (!info.mpPrototype) {
        // Child prototypes come straight from new. Initialize is not called on them, and there is
        // no normalising step like the one in the node factory.
        switch (kind.mChildID) {
        case DlgNodeParallel::PElement::kClassID:
            info.mpPrototype = new DlgNodeParallel::PElement();
            break;
        case DlgChoice::kClassID:
            info.mpPrototype = new DlgChoice();
            break;
        case DlgChoicesChildPre::kClassID:
            info.mpPrototype = new DlgChoicesChildPre();
            break;
        case DlgChoicesChildPost::kClassID:
            info.mpPrototype = new DlgChoicesChildPost();
            break;
        case DlgConditionalCase::kClassID:
            info.mpPrototype = new DlgConditionalCase();
            break;
        case DlgNodeSequence::Element::kClassID:
            info.mpPrototype = new DlgNodeSequence::Element();
            break;
        default:
            break;
        }
    }
    gChildClasses.push_back(&info);
}

} // namespace

namespace DlgClassRegistry {

// Can be called again: the lists are emptied first, so no kind is listed twice, and the records
// are filled in place.
void RegisterAll() {
    Clear();
    gNodeTypeBits[0] = 0;
    // Class id n gets bit n - 1, so 1 gives 0x1, 5 gives 0x10 and 17 gives 0x10000. Masks for
    // several kinds can be made by combining these with |.
    for (int32_t i = 1; i <= kNodeClassCount; ++i)
        gNodeTypeBits[i] = int32_t(1u << (i - 1));
    // GetNodeClasses keeps this order, from Cancel Choices first to Wait last, so a position in
    // the list is not a class id.
    for (int32_t classID : kNodeOrder)
        RegisterNodeClass(classID);
    for (const ChildKind& kind : kChildKinds)
        RegisterChildClass(kind);
}

// The records and the bit table are left alone, so lookups by id go on answering after this.
void Clear() {
    gNodeClasses.clear();
    gChildClasses.clear();
}

const std::vector<DlgNodeClassInfo*>& GetNodeClasses() { return gNodeClasses; }
const std::vector<DlgChildClassInfo*>& GetChildClasses() { return gChildClasses; }

// Before registration this already answers the slot's address, with the record at its defaults. An
// mClassID of 0 marks such a record.
DlgNodeClassInfo* GetNodeClassInfo(int32_t classID) {
    return classID >= 1 && classID <= kNodeClassCount ? &gNodeInfos[classID - 1] : nullptr;
}

// Ids 105 and 106 pass the range test too and give records that RegisterAll does not fill.
DlgChildClassInfo* GetChildClassInfo(int32_t childID) {
    return childID >= 100 && childID <= 107 ? &gChildInfos[childID - 100] : nullptr;
}

int32_t GetNodeTypeBit(int32_t classID) {
    return classID >= 0 && classID <= kNodeClassCount ? gNodeTypeBits[classID] : 0;
}

} // namespace DlgClassRegistry

// The whole name has to match apart from case: "Jump" gives 7, while an unlisted name gives 19.
// That is no node class id either, so GetNodeClassInfo answers null for it.
int32_t DlgNodeClassIDFromName(const String& name) {
    for (const NameEntry& entry : kScriptNames) {
        if (name.EqualsIgnoreCase(entry.mName))
            return entry.mID;
    }
    return DlgClassRegistry::kNotATypeName;
}
