// qvtool skl-dump: what a skeleton file holds once read.
//   skl-dump FILE [--prepared] [--names A,B,...]               reads FILE (".skl") from the disk
//   skl-dump --archive A NAME [--prepared] [--names A,B,...]   reads entry NAME of the archive A
// Names are stored as hashes: --names gives the texts to show for the hashes they match.
// Prints each joint: name, parent, stored rest pose, the three translation scales, group weights,
// constraint and flags; with --prepared also the derived rest data (world rest transform, bone
// length, anim-scale rotation). A file the reader refuses prints the reader's error line and exits 1.
#include "tools/qvtool/QvToolCommands.h"

#include "animation/Skeleton.h"
#include "core/FileInterface.h"
#include "core/String.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "resource/QVArchive.h"

#include <cinttypes>
#include <cstring>
#include <string>
#include <vector>

namespace {

int SklDumpUsage() {
    std::fprintf(stderr, "usage: qvtool skl-dump FILE [--prepared] [--names A,B,...]\n"
                         "       qvtool skl-dump --archive ARCHIVE NAME [--prepared] [--names A,B,...]\n");
    return 2;
}

// Symbols keep only their hash: a joint name shows as the text of --names that hashes to it, else
// as the hash ("" for the empty name).
std::vector<std::string>& SklDumpKnownNames() {
    static std::vector<std::string> sNames;
    return sNames;
}

std::string SklDumpName(const Symbol& name) {
    if (name.mCrc64 == 0)
        return std::string();
    for (const std::string& known : SklDumpKnownNames())
        if (Symbol(known.c_str()) == name)
            return known;
    char hash[24];
    std::snprintf(hash, sizeof(hash), "%016" PRIx64, name.mCrc64);
    return hash;
}

void SklDumpVector(FILE* out, const char* label, const Vector3& v) {
    std::fprintf(out, "    %-24s (%.4f, %.4f, %.4f)\n", label, double(v.x), double(v.y), double(v.z));
}

void SklDumpQuaternion(FILE* out, const char* label, const Quaternion& q) {
    std::fprintf(out, "    %-24s (%.4f, %.4f, %.4f, %.4f)\n", label, double(q.x), double(q.y), double(q.z),
                 double(q.w));
}

void SklDumpEntry(FILE* out, const Skeleton& skeleton, int32_t index, bool prepared) {
    const Skeleton::Entry& entry = skeleton.mEntries[index];
    const int32_t parent = entry.mParentIndex;
    std::fprintf(out, "  %d: \"%s\", parent %d", index, SklDumpName(entry.mJointName).c_str(), parent);
    if (parent >= 0 && parent < skeleton.GetEntryCount())
        std::fprintf(out, " (\"%s\")", SklDumpName(skeleton.mEntries[parent].mJointName).c_str());
    std::fprintf(out, ", parent name \"%s\"\n", SklDumpName(entry.mParentName).c_str());
    SklDumpVector(out, "local position", entry.mLocalPos);
    SklDumpQuaternion(out, "local rotation", entry.mLocalQuat);
    SklDumpVector(out, "rest translation", entry.mRestXform.mTrans);
    SklDumpQuaternion(out, "rest rotation", entry.mRestXform.mRot);
    SklDumpVector(out, "global translation scale", entry.mGlobalTranslationScale);
    SklDumpVector(out, "local translation scale", entry.mLocalTranslationScale);
    SklDumpVector(out, "anim translation scale", entry.mAnimTranslationScale);
    for (const auto& group : entry.mResourceGroupMembership)
        std::fprintf(out, "    group \"%s\" %.4f\n", group.first.c_str(), double(group.second));
    const BoneContraints& c = entry.mConstraints;
    std::fprintf(out, "    constraint %s, hinge axis (%.4f, %.4f, %.4f), ranges", c.mBoneType == 0 ? "hinge" : "ball",
                 double(c.mHingeAxis.x), double(c.mHingeAxis.y), double(c.mHingeAxis.z));
    for (const TRange<float>& range : c.mAxisRange)
        std::fprintf(out, " [%.4f, %.4f]", double(range.min), double(range.max));
    std::fprintf(out, "\n    flags 0x%X\n", uint32_t(entry.mFlags.mFlags));
    if (!prepared)
        return;
    std::fprintf(out, "    prepared: bone length %.4f\n", double(entry.mBoneLength));
    SklDumpQuaternion(out, "prepared: anim-scale rot", entry.mAnimScaleRotation);
}

} // namespace

void QvToolSklDumpKnowNames(const char* list) {
    std::string name;
    for (const char* c = list;; ++c) {
        if (*c == ',' || *c == '\0') {
            if (!name.empty())
                SklDumpKnownNames().push_back(name);
            name.clear();
            if (*c == '\0')
                break;
        } else {
            name.push_back(*c);
        }
    }
}

void QvToolSklDumpPrint(FILE* out, const char* name, Skeleton& skeleton, bool prepared) {
    if (prepared)
        skeleton.PrepareRestData();
    std::fprintf(out, "skeleton \"%s\"\n", name);
    std::fprintf(out, "joints (%d):\n", skeleton.GetEntryCount());
    for (int32_t i = 0; i < skeleton.GetEntryCount(); ++i)
        SklDumpEntry(out, skeleton, i, prepared);
}

int QvToolSklDump(int argc, char** argv) {
    const char* path = nullptr;
    const char* archivePath = nullptr;
    bool prepared = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--archive") == 0 && i + 1 < argc && !archivePath)
            archivePath = argv[++i];
        else if (std::strcmp(argv[i], "--prepared") == 0)
            prepared = true;
        else if (std::strcmp(argv[i], "--names") == 0 && i + 1 < argc)
            QvToolSklDumpKnowNames(argv[++i]);
        else if (!path && argv[i][0] != '-')
            path = argv[i];
        else
            return SklDumpUsage();
    }
    if (!path)
        return SklDumpUsage();
    QvToolConsole console;
    InstallIntrinsicOperations();
    std::vector<uint8_t> bytes;
    const bool found = QvToolReadSourceBytes(archivePath, path, bytes);
    if (!found) {
        std::fprintf(stderr, "qvtool skl-dump: cannot read \"%s\"\n", path);
        return 1;
    }
    Skeleton skeleton;
    if (!skeleton.ReadFileBytes(bytes.data(), bytes.size(), path)) {
        std::fprintf(stderr, "qvtool skl-dump: \"%s\" is not a readable skeleton\n", path);
        return 1;
    }
    QvToolSklDumpPrint(stdout, path, skeleton, prepared);
    return 0;
}
