// qvtool run as a child process on the demo's waving arm, as the demo builder packed it: chore-play
// plays "wave.chore" with its part "default" remapped to "Hero" on a headless engine and prints
// every frame; skl-dump and chore-dump print "arm.skl" and "wave.chore".
#include "QvgameChild.h"
#include "core/Symbol.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace qvtool_chore_test {

Outcome RunQvtool(const std::vector<std::string>& args) {
    Child child(args, QVTOOL_PATH);
    return child.Finish();
}

std::string PackDir() { return std::string(DEMO_STAGING_DIR) + "/../Pack"; }

struct JointState {
    float mRot[4] = {};
    float mDegrees = 0.0f;
    float mAxis[3] = {};
    float mTrans[3] = {};
    float mWorld[3] = {};
};

struct FrameState {
    int mFrame = 0;
    float mTime = 0.0f;
    float mContribution = -1.0f;
    bool mbHasRoot = false;
    bool mbHasLower = false;
    JointState mRoot;
    JointState mLower;
};

std::string SymbolHex(const char* name) {
    char text[24];
    std::snprintf(text, sizeof(text), "%016" PRIx64, Symbol(name).mCrc64);
    return text;
}

bool ParseJoint(const std::string& line, JointState& joint) {
    const size_t rot = line.find(" rot (");
    if (rot == std::string::npos)
        return false;
    return std::sscanf(line.c_str() + rot,
                       " rot (%f, %f, %f, %f) %f deg about (%f, %f, %f) trans (%f, %f, %f) world (%f, %f, %f)",
                       &joint.mRot[0], &joint.mRot[1], &joint.mRot[2], &joint.mRot[3], &joint.mDegrees, &joint.mAxis[0],
                       &joint.mAxis[1], &joint.mAxis[2], &joint.mTrans[0], &joint.mTrans[1], &joint.mTrans[2],
                       &joint.mWorld[0], &joint.mWorld[1], &joint.mWorld[2]) == 14;
}

// The frames chore-play printed while the chore lived ("... ended" frames left out).
std::vector<FrameState> ParseFrames(const std::string& out) {
    const std::string root = " " + SymbolHex("root") + " ";
    const std::string lower = " " + SymbolHex("arm_lower") + " ";
    std::vector<FrameState> frames;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        FrameState frame;
        if (std::sscanf(line.c_str(), "frame %d time %f", &frame.mFrame, &frame.mTime) == 2) {
            if (line.find("ended") == std::string::npos)
                frames.push_back(frame);
            continue;
        }
        if (frames.empty())
            continue;
        FrameState& last = frames.back();
        float contribution = 0.0f;
        if (std::sscanf(line.c_str(), "  resource wave.anm contribution %f", &contribution) == 1)
            last.mContribution = contribution;
        else if (line.rfind("  joint Hero ", 0) == 0 && line.find(root) != std::string::npos)
            last.mbHasRoot = ParseJoint(line, last.mRoot);
        else if (line.rfind("  joint Hero ", 0) == 0 && line.find(lower) != std::string::npos)
            last.mbHasLower = ParseJoint(line, last.mLower);
    }
    return frames;
}

const FrameState* FrameAt(const std::vector<FrameState>& frames, float time) {
    for (const FrameState& frame : frames) {
        if (std::fabs(frame.mTime - time) < 1e-4f)
            return &frame;
    }
    return nullptr;
}

// The knot keys make the track's rotation turn evenly: 90 degrees a second up to 1 s, back to 0 at
// 2 s. The contribution rises from 0 to 1 over the first half second, so the joint lags the track
// until then; at 0.5, 1.0 and 1.5 s it is the track's.
TEST(QvToolChoreTest, ChorePlayBendsTheElbowAboutZAndEndsWithTheRenderDelay) {
    const Outcome outcome =
        RunQvtool({"chore-play", "--home", PackDir(), "--scene", "demo", "--remap", "default=Hero", "wave.chore"});
    ASSERT_EQ(outcome.mStatus, 0) << outcome.mErr << outcome.mOut;
    EXPECT_NE(outcome.mOut.find("agent default -> Hero: 1 resource controller(s), 5 joint(s)"), std::string::npos)
        << outcome.mOut;
    const std::vector<FrameState> frames = ParseFrames(outcome.mOut);
    ASSERT_GE(frames.size(), 110u) << outcome.mOut;
    for (const FrameState& frame : frames) {
        ASSERT_TRUE(frame.mbHasRoot && frame.mbHasLower) << "frame " << frame.mFrame << "\n" << outcome.mOut;
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(frame.mRoot.mRot[i], 0.0f, 1e-6f) << "root turned in frame " << frame.mFrame;
            EXPECT_NEAR(frame.mRoot.mTrans[i], 0.0f, 1e-6f) << "root moved in frame " << frame.mFrame;
        }
        EXPECT_NEAR(frame.mRoot.mRot[3], 1.0f, 1e-6f) << "frame " << frame.mFrame;
        EXPECT_NEAR(frame.mLower.mTrans[0], 1.0f, 1e-5f) << "frame " << frame.mFrame;
        EXPECT_NEAR(frame.mLower.mTrans[1], 0.0f, 1e-5f) << "frame " << frame.mFrame;
        EXPECT_NEAR(frame.mLower.mTrans[2], 0.0f, 1e-5f) << "frame " << frame.mFrame;
    }
    const struct {
        float mTime;
        float mDegrees;
    } kPeaks[] = {{0.5f, 45.0f}, {1.0f, 90.0f}, {1.5f, 45.0f}};
    for (const auto& peak : kPeaks) {
        const FrameState* frame = FrameAt(frames, peak.mTime);
        ASSERT_NE(frame, nullptr) << "no frame at " << peak.mTime << "\n" << outcome.mOut;
        EXPECT_NEAR(frame->mLower.mDegrees, peak.mDegrees, 0.05f) << "at " << peak.mTime;
        EXPECT_NEAR(frame->mLower.mAxis[0], 0.0f, 1e-3f) << "at " << peak.mTime;
        EXPECT_NEAR(frame->mLower.mAxis[1], 0.0f, 1e-3f) << "at " << peak.mTime;
        EXPECT_NEAR(frame->mLower.mAxis[2], 1.0f, 1e-3f) << "about +z at " << peak.mTime;
        EXPECT_NEAR(frame->mContribution, 1.0f, 1e-4f) << "at " << peak.mTime;
    }
    // Rising before 0.5 s, always below the track's own angle.
    float previous = -1.0f;
    for (const FrameState& frame : frames) {
        if (frame.mTime <= 0.0f || frame.mTime >= 0.5f - 1e-4f)
            continue;
        EXPECT_GT(frame.mLower.mDegrees, previous) << "at " << frame.mTime;
        EXPECT_LT(frame.mLower.mDegrees, 90.0f * frame.mTime - 1e-3f) << "at " << frame.mTime;
        previous = frame.mLower.mDegrees;
    }
    EXPECT_GT(previous, 0.0f) << "no frame before 0.5 s";
    // Hero's lip sync keeps its phoneme table's chore ("mouth_fv.chore") live: one instance beside the
    // ended wave.
    EXPECT_NE(outcome.mOut.find("ended\nlive chore instances 1\nrender delay 2\n"), std::string::npos) << outcome.mOut;
}

// Without the remap the part "default" finds no agent: nothing is bound, the chore still plays to its
// end. --frames cuts the play short. Bad arguments print the usage; a chore that does not load fails.
TEST(QvToolChoreTest, ChorePlayWithoutABindingAndItsFailures) {
    const Outcome unbound =
        RunQvtool({"chore-play", "--home", PackDir(), "--scene", "demo", "--fps", "10", "wave.chore"});
    ASSERT_EQ(unbound.mStatus, 0) << unbound.mErr << unbound.mOut;
    EXPECT_EQ(unbound.mOut.find("agent default ->"), std::string::npos) << unbound.mOut;
    EXPECT_NE(unbound.mOut.find(" time 2.000000\n"), std::string::npos) << unbound.mOut;
    EXPECT_NE(unbound.mOut.find(" ended\nlive chore instances 1\nrender delay 2\n"), std::string::npos) << unbound.mOut;

    // Cut short, the chore is still live beside the lip sync's and has not raised the render delay.
    const Outcome cut = RunQvtool({"chore-play", "--home", PackDir(), "--scene", "demo", "--remap", "default=Hero",
                                   "--frames", "5", "wave.chore"});
    ASSERT_EQ(cut.mStatus, 0) << cut.mErr << cut.mOut;
    EXPECT_NE(cut.mOut.find("frame 5 time "), std::string::npos) << cut.mOut;
    EXPECT_EQ(cut.mOut.find("frame 6 "), std::string::npos) << cut.mOut;
    EXPECT_NE(cut.mOut.find("live chore instances 2\nrender delay 0\n"), std::string::npos) << cut.mOut;

    const Outcome missing = RunQvtool({"chore-play", "--home", PackDir(), "--scene", "demo", "nothing.chore"});
    EXPECT_EQ(missing.mStatus, 1) << missing.mOut;
    EXPECT_NE(missing.mErr.find("qvtool chore-play: cannot load \"nothing.chore\""), std::string::npos) << missing.mErr;
    const std::vector<std::vector<std::string>> bad = {
        {"chore-play", "--scene", "demo", "wave.chore"},
        {"chore-play", "--home", PackDir(), "wave.chore"},
        {"chore-play", "--home", PackDir(), "--scene", "demo"},
        {"chore-play", "--home", PackDir(), "--scene", "demo", "--fps", "0", "wave.chore"},
        {"chore-play", "--home", PackDir(), "--scene", "demo", "--remap", "=Hero", "wave.chore"},
        {"chore-play", "--home", PackDir(), "--scene", "demo", "wave.chore", "extra.chore"},
    };
    for (const std::vector<std::string>& args : bad) {
        const Outcome outcome = RunQvtool(args);
        EXPECT_EQ(outcome.mStatus, 2) << args.back();
        EXPECT_NE(outcome.mErr.find("usage: qvtool chore-play"), std::string::npos) << outcome.mErr;
    }
}

// The chore as the builder wrote it: one resource with its block and its contribution knots, no
// "time" track, one agent playing it.
TEST(QvToolChoreTest, ChoreDumpShowsTheWave) {
    const Outcome dump = RunQvtool({"chore-dump", std::string(DEMO_STAGING_DIR) + "/wave.chore"});
    ASSERT_EQ(dump.mStatus, 0) << dump.mErr << dump.mOut;
    for (const char* text :
         {"  mName           \"wave.chore\"\n", "  mLength         2.000\n", "  mRenderDelay    2\n",
          "resources (1):\n  0: \"wave.anm\"\n", "    version 1, length 2.000, priority 1,",
          "    blocks (1):\n      0.000 to 2.000, scale 1.000",
          "    control tracks (1):\n      \"contribution\": KeyframedValue<float>, kind 2,",
          "        key 0: time 0.000, value 0.000, knot\n", "        key 1: time 0.500, value 1.000, knot\n",
          "agents (1):\n  0: \"default\", flags 0x0, resources 0\n"})
        EXPECT_NE(dump.mOut.find(text), std::string::npos) << text << "\n" << dump.mOut;
    EXPECT_EQ(dump.mOut.find("\"time\""), std::string::npos) << dump.mOut;
    // The same file from the packed archive.
    const Outcome packed =
        RunQvtool({"chore-dump", "--archive", PackDir() + "/default/global/global_demo.qvarch", "wave.chore"});
    ASSERT_EQ(packed.mStatus, 0) << packed.mErr;
    EXPECT_NE(packed.mOut.find("agents (1):\n  0: \"default\""), std::string::npos) << packed.mOut;
}

// The skeleton as the builder wrote it: "root", the upper joint at the origin under it, the lower
// joint 1 unit along +x under that, then the head under "root" and the jaw under the head;
// --prepared adds the derived data.
TEST(QvToolChoreTest, SklDumpShowsTheArmAndHeadJoints) {
    const std::string path = std::string(DEMO_STAGING_DIR) + "/arm.skl";
    const Outcome dump = RunQvtool({"skl-dump", path, "--prepared"});
    ASSERT_EQ(dump.mStatus, 0) << dump.mErr << dump.mOut;
    EXPECT_NE(dump.mOut.find("joints (5):\n"), std::string::npos) << dump.mOut;
    const size_t root = dump.mOut.find("  0: ");
    const size_t upper = dump.mOut.find("  1: ");
    const size_t lower = dump.mOut.find("  2: ");
    const size_t head = dump.mOut.find("  3: ");
    const size_t jaw = dump.mOut.find("  4: ");
    ASSERT_TRUE(root != std::string::npos && upper != std::string::npos && lower != std::string::npos &&
                head != std::string::npos && jaw != std::string::npos)
        << dump.mOut;
    ASSERT_LT(root, upper);
    ASSERT_LT(upper, lower);
    ASSERT_LT(lower, head);
    ASSERT_LT(head, jaw);
    EXPECT_NE(dump.mOut.find(", parent -1", root), std::string::npos) << dump.mOut;
    EXPECT_LT(dump.mOut.find(", parent 0", upper), lower) << dump.mOut;
    EXPECT_LT(dump.mOut.find(", parent 1", lower), head) << dump.mOut;
    EXPECT_LT(dump.mOut.find(", parent 0", head), jaw) << dump.mOut;
    EXPECT_NE(dump.mOut.find(", parent 3", jaw), std::string::npos) << dump.mOut;
    const std::string atOrigin = "(0.0000, 0.0000, 0.0000)\n";
    const std::string alongX = "(1.0000, 0.0000, 0.0000)\n";
    EXPECT_LT(dump.mOut.find("local position           " + atOrigin, upper), lower) << dump.mOut;
    EXPECT_LT(dump.mOut.find("rest translation         " + atOrigin, upper), lower) << dump.mOut;
    EXPECT_NE(dump.mOut.find("local position           " + alongX, lower), std::string::npos) << dump.mOut;
    EXPECT_NE(dump.mOut.find("rest translation         " + alongX, lower), std::string::npos) << dump.mOut;
    EXPECT_NE(dump.mOut.find("prepared: bone length ", lower), std::string::npos) << dump.mOut;
}

// The demo's line chore: "1001.langres" of the current (English) database plays its lip-sync
// animation on Hero, whose jaw opens with the "AA" key half a second in and rests before it.
TEST(QvToolChoreTest, TheLineChoreOpensHerosJaw) {
    const Outcome outcome = RunQvtool({"chore-play", "--home", PackDir(), "--scene", "demo", "demo_line.chore"});
    ASSERT_EQ(outcome.mStatus, 0) << outcome.mErr << outcome.mOut;
    EXPECT_NE(outcome.mOut.find("chore demo_line.chore: length 1.500000"), std::string::npos) << outcome.mOut;
    const std::string jaw = " " + SymbolHex("jaw") + " ";
    float degreesAt[2] = {-1.0f, -1.0f};
    const float times[2] = {0.2f, 0.5f};
    std::istringstream lines(outcome.mOut);
    float time = -1.0f;
    for (std::string line; std::getline(lines, line);) {
        int frame = 0;
        if (std::sscanf(line.c_str(), "frame %d time %f", &frame, &time) == 2)
            continue;
        JointState joint;
        if (line.rfind("  joint Hero ", 0) != 0 || line.find(jaw) == std::string::npos || !ParseJoint(line, joint))
            continue;
        for (int i = 0; i < 2; ++i) {
            if (std::fabs(time - times[i]) < 1e-4f)
                degreesAt[i] = joint.mDegrees;
        }
    }
    EXPECT_GE(degreesAt[0], 0.0f) << outcome.mOut;
    EXPECT_LT(degreesAt[0], 1.0f) << "at 0.2 s";
    EXPECT_GE(degreesAt[1], 10.0f) << "at 0.5 s";
}

} // namespace qvtool_chore_test
