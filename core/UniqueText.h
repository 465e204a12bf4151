#pragma once
// Texts that differ from every other text this process has handed out (a counter); new object ids
// are made from them. Main thread only.
#include "core/String.h"

String GenerateUniqueText();
