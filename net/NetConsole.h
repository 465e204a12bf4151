#pragma once
// Console lines from the networking code. The engine console is main-thread only, while transfers and
// cloud refreshes run on the default thread pool's worker: a line written there is formatted at once
// and handed to the main thread as a deferred call, which prints it in the next script step (it is
// dropped when no script manager takes deferred calls). On the main thread the line is printed at
// once. Header lines, logins and bodies are never passed here.
#include <cstdint>

void NetReport(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
