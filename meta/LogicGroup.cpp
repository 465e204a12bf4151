// LogicGroup and LogicItem: construction, copies, the tree operations and the descriptions. The
// evaluation of items and groups is in LogicGroup_Evaluate.cpp.
#include "meta/LogicGroup.h"

#include "core/EngineHeap.h"
#include "meta/ContainerReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaStream.h"
#include "meta/PropertySetKeys.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"

// ---- LogicItem -------------------------------------------------------------------------------------

LogicGroup::LogicItem::LogicItem() { mPropertyFlags.Set(eLogicItem); }

// The base starts as an empty PropertySet instead of a copy, because the assignment below brings
// in the keys and parents by its own rules.
LogicGroup::LogicItem::LogicItem(const LogicItem& other) : PropertySet() {
    mPropertyFlags.Set(eLogicItem);
    *this = other;
}

// Own keys (values copied), parents, name and maps. Link state stays this item's own.
LogicGroup::LogicItem& LogicGroup::LogicItem::operator=(const LogicItem& other) {
    // Without this test a self-assignment would clear the keys and parents before they could be
    // read.
    if (this == &other)
        return *this;
    ClearParents();
    ClearKeys(false);
    // Keys are copied while the parent list is still empty, so the lookup for writing cannot land
    // on a key that belongs to a parent. A key without a stored value is skipped and does not
    // exist in the copy.
    for (const KeyInfo& key : other.GetKeyMap()) {
        if (!key.mValue.GetAddress())
            continue;
        PropertySet* owner = nullptr;
        if (KeyInfo* mine = FindKeyInfo(key.mKeyName, &owner, eFindWrite))
            mine->SetValue(owner, key.mValue.GetAddress(), key.mValue.GetType());
    }
    // Parents are shared by handle, not cloned: a later change in a parent set is seen by both
    // items.
    for (const Handle<PropertySet>& parent : other.GetParentList())
        AddParent(parent, false);
    mPropVersion = other.mPropVersion;
    mName = other.mName;
    mKeyNegateList = other.mKeyNegateList;
    mKeyComparisonList = other.mKeyComparisonList;
    mKeyActionList = other.mKeyActionList;
    return *this;
}

// Since this operator is noexcept, a failed allocation makes the new expression yield null without
// running the constructor, so callers have to test the result.
void* LogicGroup::LogicItem::operator new(size_t size) noexcept { return ::operator new(size, std::nothrow); }

void LogicGroup::LogicItem::operator delete(void* block) noexcept { ::operator delete(block); }

// ---- LogicGroup ------------------------------------------------------------------------------------

LogicGroup::LogicGroup() : mName("0") { Reset(); }

// The single operator argument fills both operator fields, and neither argument is checked for
// range.
LogicGroup::LogicGroup(int32_t groupOperator, int32_t type)
    : mOperator(groupOperator), mGroupOperator(groupOperator), mType(type), mName("0") {}

// Items and subgroups are held by value, so this copies the whole tree below the group.
LogicGroup::LogicGroup(const LogicGroup& other)
    : mOperator(other.mOperator), mItems(other.mItems), mLogicGroups(other.mLogicGroups),
      mGroupOperator(other.mGroupOperator), mType(other.mType), mName(other.mName) {}

// Through a copy, so that assigning a group from its own subtree is safe.
LogicGroup& LogicGroup::operator=(const LogicGroup& other) {
    if (this == &other)
        return *this;
    LogicGroup copy(other);
    mOperator = copy.mOperator;
    // The old children move into the local copy and are destroyed with it at return. If the source
    // was one of them, it has been read in full by then.
    mItems.swap(copy.mItems);
    std::swap(mLogicGroups, copy.mLogicGroups);
    mGroupOperator = copy.mGroupOperator;
    mType = copy.mType;
    mName = copy.mName;
    return *this;
}

// The name is left alone: a group named "3" is still "3" after a reset.
void LogicGroup::Reset() {
    mOperator = eOperatorAll;
    mGroupOperator = eOperatorAll;
    mType = eTypeCondition;
    mItems.clear();
    mLogicGroups.Resize(0);
}

// Only items count. A root with two subgroups that hold no items is empty, whatever their
// operators, types or names.
bool LogicGroup::IsEmpty() const {
    if (!mItems.empty())
        return false;
    for (const LogicGroup& group : mLogicGroups) {
        if (!group.IsEmpty())
            return false;
    }
    return true;
}

// Looks in this group's own items, not in its subgroups. The pointer refers into mItems and is
// valid only while that item stays there.
LogicGroup::LogicItem* LogicGroup::FindGameLogicItem() {
    auto found = mItems.find(String(kGameLogicSubject));
    return found == mItems.end() ? nullptr : &found->second;
}

// The search ends at the first group on each branch that has the item, so groups below it are not
// visited. Clearing first makes the given set the item's only parent.
void LogicGroup::SetLogicProps(const Handle<PropertySet>& logicProps) {
    if (LogicItem* item = FindGameLogicItem()) {
        item->ClearParents();
        item->AddParent(logicProps, false);
        return;
    }
    for (LogicGroup& group : mLogicGroups)
        group.SetLogicProps(logicProps);
}

// Takes the same path as SetLogicProps; the item itself and its own keys stay.
void LogicGroup::ClearLogicProps() {
    if (LogicItem* item = FindGameLogicItem()) {
        item->ClearParents();
        return;
    }
    for (LogicGroup& group : mLogicGroups)
        group.ClearLogicProps();
}

bool LogicGroup::DropUnreachableGroups() {
    bool dropped = false;
    // The call stands left of the || so that each subgroup is visited; the other way round, the
    // first drop would short-circuit the rest.
    for (LogicGroup& group : mLogicGroups)
        dropped = group.DropUnreachableGroups() || dropped;
    // A group with items keeps no subgroups: one item and two subgroups become one item and none,
    // and the answer is true. A second call finds nothing to drop and answers false.
    if (!mItems.empty() && mLogicGroups.GetSize() > 0) {
        mLogicGroups.Resize(0);
        dropped = true;
    }
    return dropped;
}

// ---- Descriptions ----------------------------------------------------------------------------------

namespace {

// The default member walk, with reads of groups inside groups bounded like nested property sets.
int32_t SerializeGroup(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    auto& stream = *static_cast<MetaStream*>(userData);
    if (stream.IsWriting())
        return TypeRegistry::DefaultSerialize(object, description, member, userData);
    // The guard has to stay in scope during the member walk below, because nested groups are read
    // within that walk. Writing returns earlier and has no such bound.
    PropertySet::ReadNesting nesting(stream);
    if (!nesting.IsAllowed())
        return eOpFailed;
    return TypeRegistry::DefaultSerialize(object, description, member, userData);
}

} // namespace

TypeDescription* TypeDescriptionGetter<LogicGroup>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<LogicGroup> builder(sDescription);
    static MemberDescription sOperator, sItems, sGroups, sGroupOperator, sType, sName;
    // The member walk follows the order of linking, so moving one of these lines changes the
    // stored form of a group.
    QV_META_MEMBER(builder, sOperator, LogicGroup, mOperator);
    QV_META_MEMBER(builder, sItems, LogicGroup, mItems);
    QV_META_MEMBER(builder, sGroups, LogicGroup, mLogicGroups);
    QV_META_MEMBER(builder, sGroupOperator, LogicGroup, mGroupOperator);
    QV_META_MEMBER(builder, sType, LogicGroup, mType);
    QV_META_MEMBER(builder, sName, LogicGroup, mName);
    static OperationNode sSerialize;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &SerializeGroup);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<LogicGroup::LogicItem>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    using Item = LogicGroup::LogicItem;
    TypeDescriptionBuilder<Item> builder(sDescription);
    static MemberDescription sBase, sName, sNegate, sComparison, sAction;
    // The inherited set is linked as the first member, so its content comes ahead of the item's
    // name and the three per-key maps.
    builder.AddBase<PropertySet>(sBase, "Baseclass_PropertySet");
    QV_META_MEMBER(builder, sName, Item, mName);
    QV_META_MEMBER(builder, sNegate, Item, mKeyNegateList);
    QV_META_MEMBER(builder, sComparison, Item, mKeyComparisonList);
    QV_META_MEMBER(builder, sAction, Item, mKeyActionList);
    return builder.Get();
}
