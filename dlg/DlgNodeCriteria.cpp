/*
 * Decides whether a node passes a filter made of up to two criteria, class ids and class flags.
 * Test counts how many criteria are set and how many the node meets, then combines the two counts
 * with the test type, the criteria threshold and the default result. The remaining functions
 * describe the enums and the filter for reflection.
 */
#include "dlg/DlgNodeCriteria.h"

#include "dlg/DlgNode.h"
#include "dlg/DlgNodeFlow.h"
#include "meta/ContainerReflection.h"
#include "meta/EnumReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/ValueTypeReflection.h"

// A new filter has no criteria and defaults to not passing, so it rejects every node. After
// AddClassID(3) it accepts nodes of class 3: one criterion tested, one passed.
DlgNodeCriteria::DlgNodeCriteria() {
    mTestType.mVal = eRequired;
    mFlagsThreshold.mVal = eAny;
    mCriteriaThreshold.mVal = eAny;
    mDefaultResult.mVal = eDefaultToNotPass;
}

bool DlgNodeCriteria::Test(const DlgNode* node) const {
    if (!node)
        return false;
    int32_t tested = 0;
    int32_t passed = 0;
    // An empty id set is not a failed criterion; it is left out of both counts.
    if (!mClassIDs.empty()) {
        ++tested;
        if (mClassIDs.count(node->GetClassID()))
            ++passed;
    }
    const uint32_t wanted = uint32_t(mClassFlags.mFlags);
    if (wanted != 0) {
        ++tested;
        const uint32_t flags = node->GetClassFlags();
        // With wanted flags 0x03 and a node of flags 0x01, eAny passes and eAll does not. A
        // threshold that is neither still counts as tested, but not as passed.
        if ((mFlagsThreshold.mVal == eAll && (flags & wanted) == wanted) ||
            (mFlagsThreshold.mVal == eAny && (flags & wanted) != 0))
            ++passed;
    }
    const int32_t threshold = mCriteriaThreshold.mVal;
    // An unknown criteria threshold makes the counts meaningless, so the default alone decides.
    if (threshold != eAny && threshold != eAll)
        return mDefaultResult.mVal == eDefaultToPass;
    const bool any = threshold == eAny;
    if (mTestType.mVal == eRequired) {
        switch (mDefaultResult.mVal) {
        case eDefaultToPass:
            return tested == 0 || (any ? passed >= 1 : passed == tested);
        case eDefaultToNotPassUnlessTransparent:
            if (auto* jump = dynamic_cast<const DlgNodeJump*>(node); jump && jump->mChoiceTransparency != 0)
                return false;
            [[fallthrough]];
        case eDefaultToNotPass:
            // Under eAll, zero tested would equal zero passed and let the node through, hence the
            // explicit check for at least one criterion.
            return any ? passed >= 1 : (tested >= 1 && passed == tested);
        default:
            return false;
        }
    }
    // Forbidden mirrors required: a node meeting one of two criteria is rejected under eAny, where
    // none may match, but accepted under eAll, where only a full match is forbidden.
    if (mTestType.mVal == eForbidden) {
        switch (mDefaultResult.mVal) {
        case eDefaultToPass:
            // With no criteria, passed < tested is 0 < 0 and false, so the empty filter needs its
            // own test to pass by default.
            return any ? passed == 0 : (tested == 0 || passed < tested);
        case eDefaultToNotPass:
            return tested >= 1 && (any ? passed == 0 : passed < tested);
        default:
            return false;
        }
    }
    return false;
}

namespace {
// The numbers repeat the header's enum constants by hand, so a change there must be made in these
// tables too.
constexpr EnumName kTestNames[] = {{"eRequired", 1}, {"eForbidden", 2}};
constexpr EnumName kThresholdNames[] = {{"eAny", 1}, {"eAll", 2}};
constexpr EnumName kDefaultNames[] = {
    {"eDefaultToPass", 1}, {"eDefaultToNotPass", 2}, {"eDefaultToNotPassUnlessTransparent", 3}};
} // namespace

TypeDescription* TypeDescriptionGetter<DlgNodeCriteria::EnumTestT>::Get() {
    static TypeDescription sDescription;
    return sDescription.IsInitialized() ? &sDescription
                                        : DescribeEnum<DlgNodeCriteria::EnumTestT>(sDescription, kTestNames);
}

TypeDescription* TypeDescriptionGetter<DlgNodeCriteria::EnumThresholdT>::Get() {
    static TypeDescription sDescription;
    return sDescription.IsInitialized() ? &sDescription
                                        : DescribeEnum<DlgNodeCriteria::EnumThresholdT>(sDescription, kThresholdNames);
}

TypeDescription* TypeDescriptionGetter<DlgNodeCriteria::EnumDefaultResultT>::Get() {
    static TypeDescription sDescription;
    return sDescription.IsInitialized()
               ? &sDescription
               : DescribeEnum<DlgNodeCriteria::EnumDefaultResultT>(sDescription, kDefaultNames);
}

TypeDescription* TypeDescriptionGetter<DlgNodeCriteria>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgNodeCriteria> builder(sDescription);
    static MemberDescription sTest, sFlagsThreshold, sCriteriaThreshold, sDefault, sFlags, sIDs;
    QV_META_MEMBER(builder, sTest, DlgNodeCriteria, mTestType);
    QV_META_MEMBER(builder, sFlagsThreshold, DlgNodeCriteria, mFlagsThreshold);
    QV_META_MEMBER(builder, sCriteriaThreshold, DlgNodeCriteria, mCriteriaThreshold);
    QV_META_MEMBER(builder, sDefault, DlgNodeCriteria, mDefaultResult);
    QV_META_MEMBER(builder, sFlags, DlgNodeCriteria, mClassFlags);
    QV_META_MEMBER(builder, sIDs, DlgNodeCriteria, mClassIDs);
    return builder.Get();
}
