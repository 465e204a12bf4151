// Least bodies of resource's service groups that need more than their header can say.
#include "core/FrameClock.h"
#include "meta/resource/EngineServices.h"

int32_t EngineServices::GetFrameNumber() { return FrameClock::GetFrameNumber(); }
