// qvtool anim-dump run as a child process on the demo's lamp animation (written by the demo builder
// with the engine's writer into the staging folder): one keyed float of kind 5, two knots, 1.50
// half way. And on files of packed tracks laid by tools/anim_encoders: their keys are decoded; and
// whole-skeleton values and packed constants.
#include "EncodedAnimationValue.h"
#include "common/TypeRegistrationForTests.h"
#include "KeyStreamEncoder.h"
#include "SkeletonPoseEncoder.h"
#include "animation/AnimatedValueRegistration.h"
#include "animation/Animation.h"
#include "animation/CompressedSkeletonPoseKeys.h"
#include "animation/ConstantValues.h"
#include "animation/SkeletonPoseValue.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Runs the tool through the shell and returns all it prints. Spaces split the arguments, which is
// how one string carries a path and several --at options. 2>&1 joins the error stream to the
// output, so a refusal's message can be searched for like any other text. The status is the raw
// wait status from pclose, not the bare exit code, so callers compare it with zero and nothing
// else.
std::string RunAnimDump(const std::string& arguments, int& status) {
    const std::string command = std::string(QVTOOL_PATH) + " anim-dump " + arguments + " 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    // Without a pipe the status is -1 and the text empty, so a test that expects success stops at
    // its status check, and one that expects a refusal still fails on the missing message.
    if (!pipe) {
        status = -1;
        return output;
    }
    char buffer[4096];
    size_t got;
    // Reads until the child closes its end. A child with much to print would otherwise block on a
    // full pipe while pclose waits for it. The count is passed on because the buffer has no
    // terminating zero.
    while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, got);
    status = pclose(pipe);
    return output;
}

TEST(QvToolAnimDumpTest, DemoLampHasOneKeyedFloatOfKindFive) {
    int status = 0;
    // Time 0.5 falls between the knots, 1.00 + 0.5 * (2.00 - 1.00) = 1.50, while time 1 lands
    // exactly on the last knot.
    const std::string output = RunAnimDump(std::string(DEMO_STAGING_DIR) + "/demo_lamp.anm --at 0.5 --at 1", status);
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
    // The archive lies in the Pack folder beside the staging folder, hence the step up.
    const std::string archive = std::string(DEMO_STAGING_DIR) + "/../Pack/default/global/global_demo.qvarch";
    const std::string output = RunAnimDump("--archive " + archive + " demo_lamp.anm --at 0.25", status);
    ASSERT_EQ(status, 0) << output;
    EXPECT_NE(output.find("0: KeyframedValue<float>, name"), std::string::npos) << output;
    // A quarter of the way from 1.00 to 2.00.
    EXPECT_NE(output.find("at 0.25: 1.25"), std::string::npos) << output;
}

// Two knots about +z (0 and 90 degrees) and a position track, at 0 s and 1 s (frame times would put
// them 1/30 s apart, so the times are encoded).
TEST(QvToolAnimDumpTest, DecodesPackedTracks) {
    RegisterTypesForTests();
    const float times[] = {0.0f, 1.0f};
    // One mode for each key; the dump prints mode 2 as "knot".
    const int32_t modes[] = {2, 2};
    Quaternion turned;
    // The angle is in radians, a quarter turn. As a quaternion it is (0, 0, sin 45°, cos 45°),
    // printed as 0.71 and 0.71.
    Quaternion::SetEuler(turned, 0.0f, 0.0f, 1.5707964f);
    // Both keys share one translation, so any change in it between them would come from the
    // decoding.
    const Transform transforms[] = {{Quaternion(), Vector3{1.0f, 0.0f, 0.0f}}, {turned, Vector3{1.0f, 0.0f, 0.0f}}};
    const Vector3 positions[] = {Vector3{0.0f, 2.0f, 0.0f}, Vector3{4.0f, 2.0f, 0.0f}};
    Animation animation;
    animation.mLength = 1.0f;
    // The last argument carries the value kind in its top byte: 3 << 24 is 0x03000000, which the
    // dump shows as "kind 3,".
    animation.AddValue(MakeCompressedTransformValue(EncodeTransformKeys(times, modes, transforms, 2), Symbol("lower"),
                                                    int32_t(3) << 24));
    animation.AddValue(MakeCompressedVector3Value(EncodeVector3Keys(times, modes, positions, 2), Symbol("x"), 0));
    // The values are written in the order they were added, so the transform track is value 0 in
    // the dump and the position track value 1.
    const std::vector<uint8_t> bytes = animation.WriteFileBytes();
    ASSERT_FALSE(bytes.empty());
    // The process id keeps test processes running side by side from sharing a file, and the prefix
    // differs from that of the pose test.
    const std::string path = testing::TempDir() + "packed_" + std::to_string(getpid()) + ".anm";
    // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
    // and the file closed before the child opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    int status = 0;
    const std::string output = RunAnimDump(path + " --at 0.5", status);
    // The child has ended by now. Removing the file before the assertions means a failed one
    // leaves nothing behind.
    std::remove(path.c_str());
    ASSERT_EQ(status, 0) << output;
    EXPECT_NE(output.find("0: CompressedTransformKeys, name"), std::string::npos) << output;
    EXPECT_NE(output.find("kind 3,"), std::string::npos) << output;
    EXPECT_NE(output.find("keys (2, packed):"), std::string::npos) << output;
    EXPECT_NE(output.find("1: time 1.00, knot, rot (0.00, 0.00, 0.71, 0.71) trans (1.00, 0.00, 0.00)"),
              std::string::npos)
        << output;
    // Half of the 90 degree turn is 45 degrees: sin 22.5° = 0.38 and cos 22.5° = 0.92.
    EXPECT_NE(output.find("at 0.50: rot (0.00, 0.00, 0.38, 0.92) trans (1.00, 0.00, 0.00)"), std::string::npos)
        << output;
    EXPECT_NE(output.find("1: CompressedVector3Keys2, name"), std::string::npos) << output;
    // x is half way from 0 to 4, y is 2 in both keys.
    EXPECT_NE(output.find("at 0.50: (2.00, 2.00, 0.00)"), std::string::npos) << output;
}

// Whole-skeleton values and the packed constants: a keyed pose of two bones (the second turning
// 90 degrees about +z between 0 s and 1 s), a packed pose of one bone (two absolute frames: moving
// along x and making the same turn), a constant rotation and a constant position.
TEST(QvToolAnimDumpTest, DecodesPosesAndPackedConstants) {
    RegisterTypesForTests();
    Quaternion turned;
    Quaternion::SetEuler(turned, 0.0f, 0.0f, 1.5707964f);
    Animation animation;
    animation.mLength = 1.0f;

    auto* keyed = new SkeletonPoseValue();
    keyed->mName = Symbol("legs");
    keyed->SetValueKind(eValueKindSkeletonPose);
    // The order of the bones sets their index: each sample below adds its values and tangents in
    // the same order, hip as bone 0 and knee as bone 1.
    for (const char* bone : {"hip", "knee"}) {
        SkeletonPoseValue::BoneEntry entry;
        entry.mName = Symbol(bone);
        keyed->mBones.Add(entry);
    }
    for (int32_t s = 0; s < 2; ++s) {
        SkeletonPoseValue::Sample sample;
        sample.mTime = float(s);
        // One over the seconds to the next sample, here 1 / 1. The last sample has no next one but
        // holds 1 as well, and the dump prints it for both.
        sample.mRecipTimeToNextSample = 1.0f;
        sample.mValues.Add(Transform{Quaternion(), Vector3{0.0f, 1.0f, 0.0f}});
        sample.mValues.Add(Transform{s == 0 ? Quaternion() : turned, Vector3{0.0f, 2.0f, 0.0f}});
        sample.mTangents.Add(2);
        sample.mTangents.Add(2);
        keyed->mSamples.Add(sample);
    }
    animation.AddValue(keyed);

    // One bone is named, yet the dump counts 4 and prints slot 1 with a zero name as unused.
    SkeletonPoseBlockEncoder encoder({Symbol("root")}, SkeletonPoseBlockEncoder::Ranges());
    encoder.AddAbsoluteFrame(0.0f, {Transform{Quaternion(), Vector3{0.0f, 0.0f, 0.0f}}});
    // Half way to this frame the bone stands at x = 0.25, turned by 45 degrees.
    encoder.AddAbsoluteFrame(1.0f, {Transform{turned, Vector3{0.5f, 0.0f, 0.0f}}});
    const std::vector<uint8_t> block = encoder.Build();
    auto* packed = new CompressedSkeletonPoseKeys();
    packed->mName = Symbol("body");
    packed->SetValueKind(eValueKindSkeletonPose);
    ASSERT_TRUE(packed->SetData(block.data(), int32_t(block.size())));
    animation.AddValue(packed);

    auto* rotation = new SingleQuaternionValue();
    rotation->mName = Symbol("turn");
    rotation->mValue = turned;
    animation.AddValue(rotation);
    auto* position = new SingleVector3Value();
    position->mName = Symbol("place");
    // These numbers are exact in two decimals, so the expected text needs no rounding.
    position->mValue = {1.25f, -3.0f, 0.5f};
    animation.AddValue(position);

    const std::vector<uint8_t> bytes = animation.WriteFileBytes();
    ASSERT_FALSE(bytes.empty());
    const std::string path = testing::TempDir() + "poses_" + std::to_string(getpid()) + ".anm";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    int status = 0;
    const std::string output = RunAnimDump(path + " --at 0.5", status);
    std::remove(path.c_str());
    ASSERT_EQ(status, 0) << output;
    char hip[24], root[24], turn[64];
    // The dump names bones by their 64-bit hash, padded with zeros to 16 digits, not by their
    // text.
    std::snprintf(hip, sizeof(hip), "%016" PRIx64, Symbol("hip").mCrc64);
    std::snprintf(root, sizeof(root), "%016" PRIx64, Symbol("root").mCrc64);
    // The constant rotation is stored in 32 bits: the dump shows what the packed word gives back.
    const Quaternion stored = Quaternion::Unpack32(Quaternion::Pack32(turned));
    // Formatted from the unpacked value, so the precision lost in packing cannot make the
    // comparison fail.
    std::snprintf(turn, sizeof(turn), "(%.2f, %.2f, %.2f, %.2f)", double(stored.x), double(stored.y), double(stored.z),
                  double(stored.w));
    // Entries spanning several lines also fix which lines follow each other. The short ones stop
    // before the name and the other fields whose values are not checked.
    const std::string expected[] = {
        "0: SkeletonPoseValue, name",
        "kind 8,",
        "    bones (2):\n      0: name " + std::string(hip) + ", flags 0x0\n",
        "    samples (2):\n      0: time 0.00, recip 1.00\n",
        "      1: time 1.00, recip 1.00\n        bone 0: knot, rot (0.00, 0.00, 0.00, 1.00) trans (0.00, 1.00, 0.00)\n"
        "        bone 1: knot, rot (0.00, 0.00, 0.71, 0.71) trans (0.00, 2.00, 0.00)\n",
        "    at 0.50:\n      bone 0: rot (0.00, 0.00, 0.00, 1.00) trans (0.00, 1.00, 0.00)\n"
        "      bone 1: rot (0.00, 0.00, 0.38, 0.92) trans (0.00, 2.00, 0.00)\n",
        "1: CompressedSkeletonPoseKeys, name",
        "    packed pose (4 bones, 2 frames, 2 absolute, 3 runs, " + std::to_string(block.size()) + " bytes)\n",
        "      0: name " + std::string(root) + "\n      1: name 0000000000000000 (unused)\n",
        "    frame times: 0.00 1.00\n",
        "    at 0.50:\n      bone 0: rot (0.00, 0.00, 0.38, 0.92) trans (0.25, 0.00, 0.00)\n",
        "2: SingleQuaternionValue, name",
        "    constant " + std::string(turn) + " (packed)\n    at 0.50: " + std::string(turn) + "\n",
        "3: SingleVector3Value, name",
        "    constant (1.25, -3.00, 0.50) (packed)\n    at 0.50: (1.25, -3.00, 0.50)\n",
    };
    // Each entry is searched from the start of the output, so the order of the entries is not
    // tested. EXPECT lets one run report all that are missing.
    for (const std::string& line : expected)
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n--- in ---\n" << output;
}

// A mesh file has to give a nonzero status and a message naming the file without its folder. The
// text check matters too, since a pipe that never opened also gives a nonzero status.
TEST(QvToolAnimDumpTest, RefusesWhatIsNotAnAnimation) {
    int status = 0;
    const std::string output = RunAnimDump(std::string(DEMO_STAGING_DIR) + "/crate.d3dmesh", status);
    EXPECT_NE(status, 0) << output;
    EXPECT_NE(output.find("qvtool anim-dump: \"crate.d3dmesh\" cannot be loaded"), std::string::npos) << output;
}

} // namespace
