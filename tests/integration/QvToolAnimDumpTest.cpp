// qvtool anim-dump run as a child process on the demo's lamp animation (written by the demo builder
// with the engine's writer into the staging folder): one keyed float of kind 5, two knots, 1.50
// half way. And on a file of packed tracks laid by tools/anim_encoders: their keys are decoded.
#include "EncodedAnimationValue.h"
#include "KeyStreamEncoder.h"
#include "animation/AnimatedValueRegistration.h"
#include "animation/Animation.h"
#include "meta/MetaOperations_Intrinsic.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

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

// Two knots about +z (0 and 90 degrees) and a position track, at 0 s and 1 s (frame times would put
// them 1/30 s apart, so the times are encoded).
TEST(QvToolAnimDumpTest, DecodesPackedTracks) {
    InstallIntrinsicOperations();
    RegisterAnimatedValueTypes();
    const float times[] = {0.0f, 1.0f};
    const int32_t modes[] = {2, 2};
    Quaternion turned;
    Quaternion::SetEuler(turned, 0.0f, 0.0f, 1.5707964f);
    const Transform transforms[] = {{Quaternion(), Vector3{1.0f, 0.0f, 0.0f}}, {turned, Vector3{1.0f, 0.0f, 0.0f}}};
    const Vector3 positions[] = {Vector3{0.0f, 2.0f, 0.0f}, Vector3{4.0f, 2.0f, 0.0f}};
    Animation animation;
    animation.mLength = 1.0f;
    animation.AddValue(MakeCompressedTransformValue(EncodeTransformKeys(times, modes, transforms, 2), Symbol("lower"),
                                                    int32_t(3) << 24));
    animation.AddValue(MakeCompressedVector3Value(EncodeVector3Keys(times, modes, positions, 2), Symbol("x"), 0));
    const std::vector<uint8_t> bytes = animation.WriteFileBytes();
    ASSERT_FALSE(bytes.empty());
    const std::string path = testing::TempDir() + "packed_" + std::to_string(getpid()) + ".anm";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    int status = 0;
    const std::string output = RunAnimDump(path + " --at 0.5", status);
    std::remove(path.c_str());
    ASSERT_EQ(status, 0) << output;
    EXPECT_NE(output.find("0: CompressedTransformKeys, name"), std::string::npos) << output;
    EXPECT_NE(output.find("kind 3,"), std::string::npos) << output;
    EXPECT_NE(output.find("keys (2, packed):"), std::string::npos) << output;
    EXPECT_NE(output.find("1: time 1.00, knot, rot (0.00, 0.00, 0.71, 0.71) trans (1.00, 0.00, 0.00)"),
              std::string::npos) << output;
    EXPECT_NE(output.find("at 0.50: rot (0.00, 0.00, 0.38, 0.92) trans (1.00, 0.00, 0.00)"), std::string::npos)
        << output;
    EXPECT_NE(output.find("1: CompressedVector3Keys2, name"), std::string::npos) << output;
    EXPECT_NE(output.find("at 0.50: (2.00, 2.00, 0.00)"), std::string::npos) << output;
}

TEST(QvToolAnimDumpTest, RefusesWhatIsNotAnAnimation) {
    int status = 0;
    const std::string output = RunAnimDump(std::string(DEMO_STAGING_DIR) + "/crate.d3dmesh", status);
    EXPECT_NE(status, 0) << output;
    EXPECT_NE(output.find("not a readable animation"), std::string::npos) << output;
}

} // namespace
