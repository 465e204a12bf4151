/*
 * Runs InitializeMainThread before any test, then returns googletest's result.
 */
#include "core/Thread.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    InitializeMainThread();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
