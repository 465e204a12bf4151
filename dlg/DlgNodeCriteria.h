#pragma once
// A node filter: class ids and class flags tested against a node, decided by the test type (the
// criteria required or forbidden), a default for nodes the criteria say nothing about, and
// thresholds (any or all). Stored with the nodes that carry one. Main thread only.
#include "core/Flags.h"
#include "core/Set.h"
#include "meta/EnumBase.h"
#include "meta/TypeName.h"
#include "core/TypeDescriptionFwd.h"

#include <cstdint>

class DlgNode;

class DlgNodeCriteria {
public:
    struct EnumTestT : EnumBase {
        int32_t mVal;
    };
    struct EnumThresholdT : EnumBase {
        int32_t mVal;
    };
    struct EnumDefaultResultT : EnumBase {
        int32_t mVal;
    };
    enum : int32_t { eRequired = 1, eForbidden = 2 };
    enum : int32_t { eAny = 1, eAll = 2 };
    enum : int32_t { eDefaultToPass = 1, eDefaultToNotPass = 2, eDefaultToNotPassUnlessTransparent = 3 };

    DlgNodeCriteria();

    void AddClassID(int32_t classID) { mClassIDs.insert(classID); }
    bool Test(const DlgNode* node) const;

    EnumTestT mTestType;
    EnumThresholdT mFlagsThreshold;
    EnumThresholdT mCriteriaThreshold;
    EnumDefaultResultT mDefaultResult;
    Flags mClassFlags;
    Set<int32_t> mClassIDs;
};

QV_TYPE_NAME(DlgNodeCriteria, "DlgNodeCriteria");
QV_TYPE_NAME(DlgNodeCriteria::EnumTestT, "DlgNodeCriteria::EnumTestT");
QV_TYPE_NAME(DlgNodeCriteria::EnumThresholdT, "DlgNodeCriteria::EnumThresholdT");
QV_TYPE_NAME(DlgNodeCriteria::EnumDefaultResultT, "DlgNodeCriteria::EnumDefaultResultT");
QV_DECLARE_TYPE_DESCRIPTION(DlgNodeCriteria);
QV_DECLARE_TYPE_DESCRIPTION(DlgNodeCriteria::EnumTestT);
QV_DECLARE_TYPE_DESCRIPTION(DlgNodeCriteria::EnumThresholdT);
QV_DECLARE_TYPE_DESCRIPTION(DlgNodeCriteria::EnumDefaultResultT);
