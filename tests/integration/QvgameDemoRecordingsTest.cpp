// The setup entries of the tests that read the whole demo: each plays it once into the build's
// folder of recordings (QvgameDemoRecording.h), and the readers wait for them.
#include "QvgameDemoRecording.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(QvgameDemoRecordings, SmallViewWithFramesAndSound) {
    std::string error;
    ASSERT_TRUE(RecordDemo(DemoView::kSmall, error)) << error;
}

TEST(QvgameDemoRecordings, DefaultViewWithSound) {
    std::string error;
    ASSERT_TRUE(RecordDemo(DemoView::kDefault, error)) << error;
}

} // namespace
