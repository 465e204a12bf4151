#pragma once
// The node and child kinds' constants: class id, name, class flags, a factory that makes an empty
// node of the kind and a default node (the prototype). One record per kind lives for the whole
// process; the manager's start registers them in a fixed order and its shutdown empties the two
// registries (the records keep their contents). Kinds not built yet keep their slots: name, id and
// flags, without factory or prototype.
//
// Script type names turn into class ids through DlgNodeClassIDFromName; class ids turn into bits of
// a node-type mask through the bit table. Main thread only.
#include "core/String.h"
#include "core/Symbol.h"

#include <cstdint>
#include <vector>

class DlgChild;
class DlgNode;

class DlgNodeFactory {
public:
    virtual ~DlgNodeFactory() = default;
    // A new node of the kind with its defaults, its state normalised.
    virtual DlgNode* Create() const = 0;
};

struct DlgNodeClassInfo {
    Symbol mName;
    int32_t mClassID = 0;
    int32_t mClassFlags = 0;
    const DlgNodeFactory* mpFactory = nullptr;
    DlgNode* mpPrototype = nullptr;
};

struct DlgChildClassInfo {
    DlgChild* mpPrototype = nullptr;
    Symbol mName;
    int32_t mChildID = 0;
    int32_t mOwningNodeClassID = 0;
};

namespace DlgClassRegistry {

constexpr int32_t kNodeClassCount = 17;
constexpr int32_t kAllNodeKinds = 20;
constexpr int32_t kNotATypeName = 19;
constexpr int32_t kChoicesChild = 21;
constexpr int32_t kConditionalChild = 22;

// Fills both registries in the manager's order (emptied first) and the bit table.
void RegisterAll();
// Empties both registries; the records stay as they are.
void Clear();

const std::vector<DlgNodeClassInfo*>& GetNodeClasses();
const std::vector<DlgChildClassInfo*>& GetChildClasses();
// The kind's record (filled or not), null for an id outside 1 to 17 / 100 to 107.
DlgNodeClassInfo* GetNodeClassInfo(int32_t classID);
DlgChildClassInfo* GetChildClassInfo(int32_t childID);
// Entry i of the node-type bit table (0 outside 1 to 17 or before registration).
int32_t GetNodeTypeBit(int32_t classID);

} // namespace DlgClassRegistry

// The class id of a script type name (case ignored), 21 and 22 for the child groups, 19 for none.
int32_t DlgNodeClassIDFromName(const String& name);
