// Evaluation and actions of logic items and groups.
#include "meta/LogicGroup.h"

#include "core/ConsoleGuards.h"
#include "meta/GameLogic.h"
#include "meta/MetaOperation.h"
#include "meta/PropertySet_local.h"
#include "meta/TypeDescription.h"

namespace {

// An object made through a type's function table for the length of one test or action.
class TemporaryValue {
public:
    TemporaryValue() = default;
    TemporaryValue(const TemporaryValue&) = delete;
    TemporaryValue& operator=(const TemporaryValue&) = delete;
    ~TemporaryValue() {
        if (mpObject)
            mpType->Delete(mpObject);
    }

    // A new default value of the type; false when the type cannot make one.
    bool Make(TypeDescription* type) {
        mpType = type;
        mpObject = type ? type->New() : nullptr;
        return mpObject != nullptr;
    }
    // A value of the type converted from the source by the type's eMetaOpConvertFrom; false unless the
    // conversion was done.
    bool Convert(TypeDescription* type, const void* source, TypeDescription* sourceType) {
        if (!source || !Make(type))
            return false;
        MetaConvertFromData data;
        data.mpSource = source;
        data.mpSourceDescription = sourceType;
        return PerformMetaOperation(mpObject, type, nullptr, eMetaOpConvertFrom, &data) == eOpDone;
    }
    void* Get() const { return mpObject; }

private:
    TypeDescription* mpType = nullptr;
    void* mpObject = nullptr;
};

template <class V>
V FindOr(const Map<Symbol, V>& map, const Symbol& key, V fallback) {
    auto found = map.find(key);
    return found == map.end() ? fallback : found->second;
}

bool CompareByCode(int32_t code, const MetaComparisonData& data) {
    switch (code) {
    case LogicGroup::eCompareEqual:
        return data.mbEqual;
    case LogicGroup::eCompareLess:
        return data.mbLess;
    case LogicGroup::eCompareGreater:
        return data.mbGreater;
    case LogicGroup::eCompareLessOrEqual:
        return data.mbEqual || data.mbLess;
    case LogicGroup::eCompareGreaterOrEqual:
        return data.mbEqual || data.mbGreater;
    default:
        return false;
    }
}

bool ValuesEqual(const void* value, const void* other, TypeDescription* type) {
    MetaEquivalenceData data;
    data.mpOther = other;
    PerformMetaOperation(const_cast<void*>(value), type, nullptr, eMetaOpEquivalence, &data);
    return data.mbEqual;
}

} // namespace

// ---- LogicItem -------------------------------------------------------------------------------------

// The logic set for "Game Logic", else the named agent's own set. missingAgent tells an unknown
// agent from a logic set that cannot be had.
PropertySet* LogicGroup::LogicItem::FindSubject(const Handle<PropertySet>& logicProps, Handle<PropertySet>& holder,
                                                bool& missingAgent) const {
    missingAgent = false;
    if (mName == kGameLogicSubject) {
        holder = logicProps;
        return DerefPropertySet(holder);
    }
    Agent* agent = GameLogicFindAgent(Symbol::FromString(mName));
    if (!agent) {
        missingAgent = true;
        return nullptr;
    }
    holder = GameLogicGetAgentProperties(agent);
    return DerefPropertySet(holder);
}

// The item's value, converted to the subject's type when the types differ, against the subject's
// value by the subject type's comparison (a comparison code) or equivalence.
bool LogicGroup::LogicItem::TestKey(const KeyInfo& key, PropertySet& subject, bool& lacksKey) {
    KeyInfo* subjectKey = subject.FindKeyInfo(key.mKeyName, nullptr, eFindRead);
    void* subjectValue = subjectKey ? subjectKey->mValue.GetAddress() : nullptr;
    lacksKey = subjectValue == nullptr;
    if (lacksKey)
        return false;
    TypeDescription* subjectType = subjectKey->mValue.GetType();
    const void* itemValue = key.mValue.GetAddress();
    TemporaryValue converted;
    if (key.mValue.GetType() != subjectType) {
        if (!converted.Convert(subjectType, itemValue, key.mValue.GetType()))
            return false;
        itemValue = converted.Get();
    }
    if (!itemValue)
        return false;
    const bool negated = FindOr(mKeyNegateList, key.mKeyName, false);
    const int32_t comparison = FindOr(mKeyComparisonList, key.mKeyName, 0);
    if (comparison != eCompareEqual) {
        const bool flips = negated && comparison >= eCompareLess && comparison <= eCompareGreaterOrEqual;
        MetaComparisonData data;
        data.mpOther = itemValue;
        PerformMetaOperation(subjectValue, subjectType, nullptr, eMetaOpComparison, &data);
        return CompareByCode(flips ? 5 - comparison : comparison, data);
    }
    const bool equal = ValuesEqual(itemValue, subjectValue, subjectType);
    return negated ? !equal : equal;
}

bool LogicGroup::LogicItem::Evaluate(const Handle<PropertySet>& logicProps, int32_t groupOperator) {
    if (GetKeyMap().empty())
        return false;
    Handle<PropertySet> holder;
    bool missingAgent = false;
    PropertySet* subject = FindSubject(logicProps, holder, missingAgent);
    bool result = false;
    for (const KeyInfo& key : GetKeyMap()) {
        if (!subject)
            continue; // every key passes over a missing subject
        bool lacksKey = false;
        result = TestKey(key, *subject, lacksKey);
        if (lacksKey)
            return false;
        if (groupOperator == eOperatorAny && result)
            return true;
        if (groupOperator == eOperatorAll && !result)
            return false;
    }
    return result;
}

// The value to write: the item's own, or the subject's value (converted to the item's type) plus
// or minus it. Written as the item's type unless the subject already holds an equal value of it.
bool LogicGroup::LogicItem::PerformKey(const KeyInfo& key, PropertySet& subject) {
    KeyInfo* subjectKey = subject.FindKeyInfo(key.mKeyName, nullptr, eFindRead);
    void* subjectValue = subjectKey ? subjectKey->mValue.GetAddress() : nullptr;
    const void* value = key.mValue.GetAddress();
    TypeDescription* type = key.mValue.GetType();
    if (!subjectValue || !value)
        return false;
    TypeDescription* subjectType = subjectKey->mValue.GetType();
    const int32_t action = FindOr(mKeyActionList, key.mKeyName, 0);
    TemporaryValue converted, result;
    if (action == eActionAdd || action == eActionSubtract) {
        const void* left = subjectValue;
        if (subjectType != type) {
            if (!converted.Convert(type, subjectValue, subjectType))
                return false;
            left = converted.Get();
        }
        if (!result.Make(type))
            return false;
        MetaArithmeticData data;
        data.mOperation = action == eActionAdd ? eArithmeticAdd : eArithmeticSubtract;
        data.mpOperand = value;
        data.mpResult = result.Get();
        if (PerformMetaOperation(const_cast<void*>(left), type, nullptr, eMetaOpArithmetic, &data) != eOpDone)
            return false;
        value = result.Get();
    } else if (action != eActionSet) {
        ConsoleReport(kConsoleLevelWarning, nullptr, "logic item \"%s\": unknown action code %d", mName.c_str(),
                      action);
        return false;
    }
    if (subjectType == type && ValuesEqual(value, subjectValue, type))
        return true;
    PropertySet* owner = nullptr;
    KeyInfo* target = subject.FindKeyInfo(key.mKeyName, &owner, eFindWrite);
    return target && target->SetValue(owner, value, type);
}

// Keys are re-found one by one: writes into the subject notify its children, this item among them.
bool LogicGroup::LogicItem::Perform(const Handle<PropertySet>& logicProps) {
    DCArray<Symbol> names;
    for (const KeyInfo& key : GetKeyMap())
        names.Add(key.mKeyName);
    Handle<PropertySet> holder;
    bool missingAgent = false;
    PropertySet* subject = FindSubject(logicProps, holder, missingAgent);
    bool result = true;
    for (const Symbol& name : names) {
        const KeyInfo* key = FindOwnKey(name);
        if (!key)
            continue;
        if (!subject) {
            result = result && !missingAgent;
            continue;
        }
        result = PerformKey(*key, *subject) && result;
    }
    return result;
}

// ---- LogicGroup ------------------------------------------------------------------------------------

bool LogicGroup::Test(const Handle<PropertySet>& logicProps) {
    if (!DerefPropertySet(logicProps))
        return false;
    return IsEmpty() || Evaluate(logicProps);
}

bool LogicGroup::Evaluate(const Handle<PropertySet>& logicProps) {
    bool result = false;
    if (!mItems.empty()) {
        for (auto& [name, item] : mItems) {
            result = item.Evaluate(logicProps, mOperator);
            if (result && mOperator == eOperatorAny)
                return true;
            if (!result && mOperator == eOperatorAll)
                return false;
        }
        return result;
    }
    for (LogicGroup& group : mLogicGroups) {
        result = group.Evaluate(logicProps);
        if (result && mGroupOperator == eOperatorAny)
            return true;
        if (!result && mGroupOperator == eOperatorAll)
            return false;
    }
    return result;
}

bool LogicGroup::Perform(const Handle<PropertySet>& logicProps) {
    bool result = true;
    if (!mItems.empty()) {
        for (auto& [name, item] : mItems)
            result = item.Perform(logicProps) && result;
        return result;
    }
    for (LogicGroup& group : mLogicGroups)
        result = group.Perform(logicProps) && result;
    return result;
}
