// The setup entry of the tests that read the whole demo: it plays the demo once into the build's
// folder of recordings (QvgameDemoRecording.h), and the readers wait for it.
#include "QvgameDemoRecording.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(QvgameDemoRecordings, SmallViewWithFramesAndSound) {
    std::string error;
    ASSERT_TRUE(RecordDemo(error)) << error;
}

} // namespace
