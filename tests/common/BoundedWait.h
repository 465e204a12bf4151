#pragma once
// Waits for a condition another thread makes true. The bound is not a timing assumption: it only
// turns a hang into a failure with a message, far beyond what any run needs.
#include <chrono>
#include <thread>

constexpr std::chrono::seconds kBoundedWaitLimit{60};

// True once `condition()` holds; false when the bound passes first (ASSERT_TRUE it with a message).
template <class Condition>
bool WaitUntil(Condition condition, std::chrono::steady_clock::duration limit = kBoundedWaitLimit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::yield();
    }
    return true;
}
