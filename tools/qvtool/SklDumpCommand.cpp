// qvtool skl-dump: what a skeleton file holds once read.
//   skl-dump SOURCE [--prepared] [--names A,B,...]   loads the skeleton through the object cache
// Names are stored as hashes: --names gives the texts to show for the hashes they match.
// Prints each joint: name, parent, stored rest pose, the three translation scales, group weights,
// constraint and flags; with --prepared also the derived rest data (world rest transform, bone
// length, anim-scale rotation). A file the reader refuses prints the reader's error line and exits 1.
#include "tools/qvtool/QvToolCommands.h"

#include "animation/Skeleton.h"
#include "core/String.h"

#include <cinttypes>
#include <cstring>
#include <string>
#include <vector>

namespace {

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
    QvToolSource source("skl-dump");
    bool prepared = false;
    const int opened = QvToolOpenSource(source, argc, argv, [&](int& i) {
        if (std::strcmp(argv[i], "--prepared") == 0)
            return prepared = true;
        if (std::strcmp(argv[i], "--names") != 0 || i + 1 >= argc)
            return false;
        QvToolSklDumpKnowNames(argv[++i]);
        return true;
    });
    if (opened != QvToolSource::kExitRead)
        return opened;
    Skeleton* skeleton = source.Load<Skeleton>();
    if (!skeleton)
        return QvToolSource::kExitUnreadable;
    QvToolSklDumpPrint(stdout, source.GetName().c_str(), *skeleton, prepared);
    return QvToolSource::kExitRead;
}
