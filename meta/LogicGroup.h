#pragma once
// Conditions and actions of rules. A LogicGroup holds named LogicItems, or, when it has none, nested
// groups; a LogicItem is a property set whose own keys are the values to compare with, or to write
// into, its subject's keys, with per-key maps saying how.
//
// The subject of an item is the logic set handed down from the rule when the item's name is
// "Game Logic", else the property set of the agent of that name (GameLogicSeams).
//
// Values of different types: a test converts the item's value to the subject's type (the subject
// type's eMetaOpConvertFrom) and compares with the subject type's operations; arithmetic converts the
// subject's value to the item's type and adds or subtracts with the item type's eMetaOpArithmetic. Each
// works on temporaries; a conversion that fails makes the test false or the action fail unwritten.
//
// Main thread only.
#include "core/DCArray.h"
#include "core/Map.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "meta/PropertySet.h"
#include "meta/TypeName.h"
#include "meta/resource/Handle.h"

#include <cstddef>
#include <cstdint>
#include <new>

class LogicGroup {
public:
    enum Operator : int32_t {
        eOperatorAll = 1,
        eOperatorAny = 2,
    };
    enum GroupType : int32_t {
        eTypeCondition = 1,
        eTypeAction = 2,
    };
    // mKeyComparisonList codes (0 or absent: equality).
    enum Comparison : int32_t {
        eCompareEqual = 0,
        eCompareLess = 1,
        eCompareGreater = 2,
        eCompareLessOrEqual = 3,
        eCompareGreaterOrEqual = 4,
    };
    // mKeyActionList codes (0 or absent: set). Any other code fails the key, writing nothing.
    enum Action : int32_t {
        eActionSet = 0,
        eActionAdd = 1,
        eActionSubtract = 2,
    };
    static constexpr const char* kGameLogicSubject = "Game Logic";

    class LogicItem : public PropertySet {
    public:
        // Set flag 0x20 and the empty name.
        LogicItem();
        // Keys, parents, name and maps of the other item.
        LogicItem(const LogicItem& other);
        LogicItem& operator=(const LogicItem& other);
        ~LogicItem() = default;

        // Items live in blocks of their own size on the engine heap (not the property-set pool).
        static void* operator new(size_t size) noexcept;
        static void operator delete(void* block) noexcept;
        static void* operator new(size_t, void* place) noexcept { return place; }
        static void operator delete(void*, void*) noexcept {}

        // Tests the own keys in ascending Symbol order against the subject (LogicGroup operator:
        // 2 answers true at the first key that holds, 1 false at the first that fails). No own
        // keys, or a subject lacking a tested key: false.
        bool Evaluate(const Handle<PropertySet>& logicProps, int32_t groupOperator);
        // Writes every own key into the subject; false when any key failed (all are tried).
        bool Perform(const Handle<PropertySet>& logicProps);

        String mName;
        Map<Symbol, bool> mKeyNegateList;
        Map<Symbol, int> mKeyComparisonList;
        Map<Symbol, int> mKeyActionList;

    private:
        PropertySet* FindSubject(const Handle<PropertySet>& logicProps, Handle<PropertySet>& holder,
                                 bool& missingAgent) const;
        bool TestKey(const KeyInfo& key, PropertySet& subject, bool& lacksKey);
        bool PerformKey(const KeyInfo& key, PropertySet& subject);
    };

    // Operator 1, group operator 1, type 1, name "0".
    LogicGroup();
    LogicGroup(int32_t groupOperator, int32_t type);
    LogicGroup(const LogicGroup& other);
    LogicGroup(LogicGroup&& other) noexcept = default;
    // In member order; nested groups are copied as a whole tree.
    LogicGroup& operator=(const LogicGroup& other);
    ~LogicGroup() = default;

    // Operators and type back to 1; items and nested groups gone.
    void Reset();
    // No items, and every nested group empty.
    bool IsEmpty() const;
    // The "Game Logic" item (else every nested group's) gets the handle as its only parent.
    void SetLogicProps(const Handle<PropertySet>& logicProps);
    void ClearLogicProps();

    // False when the handle cannot be dereferenced; true for an empty group; else Evaluate.
    bool Test(const Handle<PropertySet>& logicProps);
    // Items when there are any (by mOperator), else the nested groups (by mGroupOperator); a group
    // with neither answers false.
    bool Evaluate(const Handle<PropertySet>& logicProps);
    // Every item (or, without items, every nested group); true when all succeeded.
    bool Perform(const Handle<PropertySet>& logicProps);
    // In this group and below (nested first): a group with items loses its nested groups, which
    // would never be evaluated. True when anything was dropped.
    bool DropUnreachableGroups();

    int32_t mOperator = eOperatorAll;
    Map<String, LogicItem> mItems;
    DCArray<LogicGroup> mLogicGroups;
    int32_t mGroupOperator = eOperatorAll;
    int32_t mType = eTypeCondition;
    String mName;

private:
    LogicItem* FindGameLogicItem();
};

QV_TYPE_NAME(LogicGroup, "LogicGroup");
QV_TYPE_NAME(LogicGroup::LogicItem, "LogicGroup::LogicItem");
// Members in declaration order; no operations of their own beyond the read-nesting bound on 20.
QV_DECLARE_TYPE_DESCRIPTION(LogicGroup);
// Base "Baseclass_PropertySet", then mName and the three maps.
QV_DECLARE_TYPE_DESCRIPTION(LogicGroup::LogicItem);
