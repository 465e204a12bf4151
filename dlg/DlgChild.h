#pragma once
// Chain heads that belong to a node or a folder. A child names the first node of its chain through
// its link; its set owns it. Folders hold the children that head the graph's top-level chains.
//
// A child set's stored form: a 4-byte element count (0 or less reads as none, as every stored count
// does), then per child its class's type Symbol and its body
// through that class's description. Reading appends after the children already held; a Symbol that
// names no child class fails the read (one level-0 "Dlg System" line). Children, sets and folders
// cannot be copied. Main thread only.
#include "core/String.h"
#include "core/Symbol.h"
#include "dlg/DlgObjID.h"
#include "dlg/DlgObjectProps.h"
#include "dlg/DlgVisibilityConditions.h"
#include "core/TypeDescriptionFwd.h"
#include "core/Ptr.h"
#include "meta/RegisteredTypes.h"
#include "meta/TypeName.h"
#include "meta/resource/Handle.h"

#include <cstdint>
#include <vector>

class DlgChildInstance;
class DlgContext;
class DlgNode;
class MetaStream;
struct DlgChildClassInfo;

class DlgChild : public DlgChainHead,
                 public DlgObjectPropsOwner,
                 public DlgVisibilityConditionsOwner,
                 public DlgStatePropKeyOwner {
public:
    DlgChild() = default;
    DlgChild(const DlgChild&) = delete;
    DlgChild& operator=(const DlgChild&) = delete;
    ~DlgChild() override = default;

    virtual TypeDescription* GetTypeDescription() const = 0;
    // With newID a generated own id; then the group parents of kinds 1 and 2.
    virtual void Initialize(bool newID);
    // The group sets of the dialog-system settings that apply to the child's class.
    void CollectGroupParents(int32_t kind, Set<Handle<PropertySet>>& parents) override;
    virtual int32_t GetClassID() const = 0;
    // The kind's record in the class registry (none for folder children).
    virtual DlgChildClassInfo* GetClassInfo() const = 0;
    // The child's run-time instance in the node's run (none for folder children).
    virtual Ptr<DlgChildInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, DlgNode* node,
                                                 const DlgObjID& childID) = 0;
    virtual String GetLabel() const = 0;

    // eMetaOpGetDlgObjID: the child's own id into the caller's DlgObjID.
    static int32_t MetaGetDlgObjID(void* object, TypeDescription* description, MemberDescription* member,
                                   void* userData);

    Symbol mName;
};

class DlgChildSet {
public:
    DlgChildSet() = default;
    DlgChildSet(const DlgChildSet&) = delete;
    DlgChildSet& operator=(const DlgChildSet&) = delete;
    // Deletes the children.
    virtual ~DlgChildSet();

    // The description of the child class the set holds.
    virtual TypeDescription* GetChildTypeDescription() const = 0;

    // The first child with that own id; index out its position or -1.
    DlgChild* FindChild(const DlgObjID& id, int32_t* index = nullptr) const;
    // Takes ownership, appended.
    DlgChild* AddChild(DlgChild* child);
    void ClearChildren();
    int32_t GetChildCount() const { return int32_t(mChildren.size()); }
    DlgChild* GetChild(int32_t index) const {
        return index >= 0 && index < int32_t(mChildren.size()) ? mChildren[size_t(index)] : nullptr;
    }
    const std::vector<DlgChild*>& GetChildren() const { return mChildren; }

    static int32_t MetaSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);
    static int32_t MetaRegenerateIDs(void* object, TypeDescription* description, MemberDescription* member,
                                     void* userData);
    // eMetaOpCollectTyped: the set's members, then each child through its own type.
    static int32_t MetaCollectTyped(void* object, TypeDescription* description, MemberDescription* member,
                                    void* userData);
    // eMetaOpStateChecksum: each child through its own type; nothing of the set's own members.
    static int32_t MetaStateChecksum(void* object, TypeDescription* description, MemberDescription* member,
                                     void* userData);

protected:
    std::vector<DlgChild*> mChildren; // owned, in order
};

class DlgFolderChild : public DlgChild {
public:
    static constexpr int32_t kClassID = 105;

    TypeDescription* GetTypeDescription() const override;
    int32_t GetClassID() const override { return kClassID; }
    DlgChildClassInfo* GetClassInfo() const override { return nullptr; }
    // A folder child never runs.
    Ptr<DlgChildInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, DlgNode* node,
                                         const DlgObjID& childID) override;
    String GetLabel() const override { return String("Chain:"); }
};

class DlgFolder : public DlgObjIDOwner, public DlgChildSet, public TaskOwner {
public:
    DlgFolder() = default;
    TypeDescription* GetChildTypeDescription() const override;

    Symbol mName;
};

QV_TYPE_NAME(DlgChild, "DlgChild");
QV_TYPE_NAME(DlgChildSet, "DlgChildSet");
QV_TYPE_NAME(DlgFolderChild, "DlgFolderChild");
QV_TYPE_NAME(DlgFolder, "DlgFolder");
QV_DECLARE_TYPE_DESCRIPTION(DlgChild);
QV_DECLARE_TYPE_DESCRIPTION(DlgChildSet);
QV_DECLARE_TYPE_DESCRIPTION(DlgFolderChild);
QV_DECLARE_TYPE_DESCRIPTION(DlgFolder);

// Reads one polymorphic object: its type Symbol, then its body through that type, answering the
// part of the wanted base class. Null (the stream left in error, one level-0 "Dlg System" line
// naming the stream and Symbol) for a Symbol that names no type derived from the base; the object
// made is then deleted.
void* ReadDlgPolymorphic(MetaStream& stream, TypeDescription* base, void** whole, TypeDescription** type);
// Writes an object's type Symbol, then its body through its own type's serialise operation.
bool WriteDlgPolymorphic(MetaStream& stream, void* object, TypeDescription* type);
