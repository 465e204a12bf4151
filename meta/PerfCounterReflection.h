#pragma once
// Descriptions of PerfCounter (no create or construct: counters are not made through reflection)
// and PerfCounter::ChildCallInfo (made as {now, 0}); getters declared in core/PerfCounter.h.
#include "core/PerfCounter.h"
#include "meta/TypeName.h"

QV_TYPE_NAME(PerfCounter, "PerfCounter");
QV_TYPE_NAME(PerfCounter::ChildCallInfo, "PerfCounter::ChildCallInfo");
