/*
 * Keeps the one process-wide seam table, which a reset empties in place.
 */
#include "engine/EngineSeams.h"

namespace {
EngineSeams sSeams;
} // namespace

EngineSeams& GetEngineSeams() { return sSeams; }

void ResetEngineSeams() { sSeams = EngineSeams(); }
