// The sweep's full cross product over every group (label slow): each value also at each position
// alone, behind nils.
#include "script_api/ScriptApiSweep.h"

namespace script_api_sweep_full_test {

class SweepFull : public ScriptApiSweepTest {};

TEST_F(SweepFull, EveryGroupWithEveryPosition) {
    for (int32_t group = 0; group < kScriptGroupCount && !HasFatalFailure(); ++group) {
        SCOPED_TRACE(GetScriptFunctionGroupName(ScriptFunctionGroupId(group)));
        SweepGroup(ScriptFunctionGroupId(group), true);
    }
}

} // namespace script_api_sweep_full_test
