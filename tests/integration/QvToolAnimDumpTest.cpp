// qvtool anim-dump run as a child process on the demo's lamp animation (written by the demo builder
// with the engine's writer into the staging folder): one keyed float of kind 5, two knots, 1.50
// half way.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string RunAnimDump(const std::string& arguments, int& status) {
    const std::string command = std::string(QVTOOL_PATH) + " anim-dump " + arguments + " 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return output;
    }
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, got);
    status = pclose(pipe);
    return output;
}

TEST(QvToolAnimDumpTest, DemoLampHasOneKeyedFloatOfKindFive) {
    int status = 0;
    const std::string output =
        RunAnimDump(std::string(DEMO_STAGING_DIR) + "/demo_lamp.anm --at 0.5 --at 1", status);
    ASSERT_EQ(status, 0) << output;
    EXPECT_NE(output.find("mVersion      4"), std::string::npos) << output;
    EXPECT_NE(output.find("values (1):"), std::string::npos) << output;
    EXPECT_NE(output.find("0: KeyframedValue<float>, name"), std::string::npos) << output;
    EXPECT_NE(output.find("kind 5,"), std::string::npos) << output;
    EXPECT_NE(output.find("keys (2):"), std::string::npos) << output;
    EXPECT_NE(output.find("0: time 0.00, knot, 1.00"), std::string::npos) << output;
    EXPECT_NE(output.find("1: time 1.00, knot, 2.00"), std::string::npos) << output;
    EXPECT_NE(output.find("at 0.50: 1.50"), std::string::npos) << output;
    EXPECT_NE(output.find("at 1.00: 2.00"), std::string::npos) << output;
}

// The same file as packed into the demo archive, read with the archive's name tree.
TEST(QvToolAnimDumpTest, ReadsTheLampFromTheDemoArchive) {
    int status = 0;
    const std::string archive = std::string(DEMO_STAGING_DIR) + "/../Pack/default/global/global_demo.qvarch";
    const std::string output = RunAnimDump("--archive " + archive + " demo_lamp.anm --at 0.25", status);
    ASSERT_EQ(status, 0) << output;
    EXPECT_NE(output.find("0: KeyframedValue<float>, name"), std::string::npos) << output;
    EXPECT_NE(output.find("at 0.25: 1.25"), std::string::npos) << output;
}

TEST(QvToolAnimDumpTest, RefusesWhatIsNotAnAnimation) {
    int status = 0;
    const std::string output = RunAnimDump(std::string(DEMO_STAGING_DIR) + "/crate.d3dmesh", status);
    EXPECT_NE(status, 0) << output;
    EXPECT_NE(output.find("not a readable animation"), std::string::npos) << output;
}

} // namespace
