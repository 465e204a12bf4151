// qvtool skl-dump's lines for a skeleton read back from the writer's bytes.
#include "animation/Skeleton.h"
#include "common/TypeRegistrationForTests.h"
#include "tools/qvtool/QvToolCommands.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Prints a skeleton through the dump command into a temporary file and reads the text back, so
// that a test can search it for lines. The test writes two joints to bytes, reads them into a
// second skeleton and dumps that one three times: with hashed names, with known names and with
// prepared data. The order matters: once the names are given, the hashed form can no longer be
// checked.
std::string SklDumpText(Skeleton& skeleton, bool prepared) {
    FILE* out = std::tmpfile();
    QvToolSklDumpPrint(out, "arm.skl", skeleton, prepared);
    std::string text;
    // Printing leaves the position at the end of the file, so without the rewind the loop would
    // read nothing.
    std::rewind(out);
    for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out))
        text.push_back(char(c));
    std::fclose(out);
    return text;
}

TEST(SklDumpTest, NamesJointsParentsScalesGroupsAndPreparedData) {
    RegisterTypesForTests();
    Skeleton written;
    Skeleton::Entry root;
    root.mJointName = Symbol("root");
    written.mEntries.Add(root);
    Skeleton::Entry lower;
    lower.mJointName = Symbol("lower");
    lower.mParentName = Symbol("root");
    lower.mParentIndex = 0;
    lower.mLocalPos = Vector3{2.0f, 0.0f, 0.0f};
    lower.mAnimTranslationScale = Vector3{1.0f, 2.0f, 1.0f};
    lower.mResourceGroupMembership[String("arm")] = 0.5f;
    lower.mConstraints.mBoneType = BoneContraints::eBoneType_Hinge;
    lower.mFlags.mFlags = 0x40;
    written.mEntries.Add(lower);
    const std::vector<uint8_t> bytes = written.WriteFileBytes();
    Skeleton skeleton;
    ASSERT_TRUE(skeleton.ReadFileBytes(bytes.data(), bytes.size(), "arm.skl"));

    const std::string hashed = SklDumpText(skeleton, false);
    char rootHash[24];
    // Sixteen hex digits and the terminator take 17 of the 24 characters.
    std::snprintf(rootHash, sizeof(rootHash), "%016" PRIx64, Symbol("root").mCrc64);
    EXPECT_NE(hashed.find(std::string("  0: \"") + rootHash + "\", parent -1, parent name \"\""), std::string::npos)
        << "names are hashes until their texts are given\n"
        << hashed;
    QvToolSklDumpKnowNames("lower,root");
    const std::string plain = SklDumpText(skeleton, false);
    // The lines are searched one by one, so their relative order is not checked. The test set only
    // the bone type, so the hinge axis and ranges are the constraint's starting values.
    const char* const expected[] = {
        "skeleton \"arm.skl\"\njoints (2):\n  0: \"root\", parent -1",
        "  1: \"lower\", parent 0 (\"root\"), parent name \"root\"",
        "    local position           (2.0000, 0.0000, 0.0000)",
        "    anim translation scale   (1.0000, 2.0000, 1.0000)",
        "    group \"arm\" 0.5000",
        "    constraint hinge, hinge axis (0.0000, 1.0000, 0.0000), ranges [-3.1416, 3.1416]",
        "    flags 0x40",
    };
    for (const char* line : expected)
        EXPECT_NE(plain.find(line), std::string::npos) << line << "\n" << plain;
    EXPECT_EQ(plain.find("prepared:"), std::string::npos);

    const std::string prepared = SklDumpText(skeleton, true);
    EXPECT_NE(prepared.find("    prepared: bone length 2.0000"), std::string::npos) << prepared;
    EXPECT_NE(prepared.find("    rest translation         (2.0000, 0.0000, 0.0000)"), std::string::npos) << prepared;
}

} // namespace
