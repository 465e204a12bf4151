#include "chore/LipSync2.h"

namespace {
bool gbEnabled = false;
} // namespace

bool LipSync2::IsEnabled() { return gbEnabled; }

void LipSync2::SetEnabled(bool enabled) { gbEnabled = enabled; }
