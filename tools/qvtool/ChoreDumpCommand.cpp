// qvtool chore-dump: what a chore file holds once read.
//   chore-dump SOURCE   loads the chore through the object cache
// Prints the members, the dependency list, each resource (members, blocks, control tracks with their
// keys, embedded object) and each agent (flags, resource indices, attachment, acting binding). A file
// the reader refuses prints the reader's error line and exits 1.
#include "tools/qvtool/QvToolCommands.h"

#include "chore/Chore.h"
#include "core/String.h"
#include "meta/TypeDescription.h"

#include <cinttypes>
#include <cstring>
#include <vector>

namespace {

// Control tracks are named by Symbols; the names chores use are shown as text.
const char* ChoreDumpTrackName(const Symbol& name) {
    // A Symbol holds a hash that cannot be turned back into text, so each candidate is hashed and
    // compared. A track outside this list yields null, and the caller prints its hash instead;
    // showing another name as text takes just a new string here.
    static const char* const kNames[] = {"time",         "contribution", "additive", "absoluteNode",
                                         "relativeNode", "pan",          "pitch",    "volume"};
    for (const char* text : kNames) {
        if (Symbol(text) == name)
            return text;
    }
    return nullptr;
}

// The mode is an index into the table, so 2 gives "knot". The upper bound is written out by hand
// and must move with the table's length; a value outside 0 to 4 gives "?" instead of reading past
// the array.
const char* ChoreDumpModeName(int32_t mode) {
    static const char* const kNames[] = {"unknown", "stepped", "knot", "smooth", "flat"};
    return mode >= 0 && mode <= 4 ? kNames[mode] : "?";
}

// Prints a heading for each track, and its keys when its values are floats. Other tracks keep
// their heading with a note, so the number of headings still matches the count on the first line.
void ChoreDumpControl(FILE* out, const Animation& control) {
    std::fprintf(out, "    control tracks (%d):\n", control.GetValueCount());
    for (int32_t v = 0; v < control.GetValueCount(); ++v) {
        AnimationValueInterfaceBase* value = control.GetValue(v);
        TypeDescription* type = value->GetTypeDescription();
        const char* name = ChoreDumpTrackName(value->mName);
        if (name)
            std::fprintf(out, "      \"%s\"", name);
        else
            std::fprintf(out, "      %016" PRIx64, value->mName.mCrc64);
        std::fprintf(out, ": %s, kind %d, flags 0x%X\n", type && type->mpName ? type->mpName : "?",
                     value->GetValueKind(), uint32_t(value->mFlags));
        // This test guards the buffer below: GetKeyData takes the values as a bare pointer, and
        // the vector passed to it has room for floats, so a track of another type must not get
        // that far.
        if (value->GetValueDescription() != GetTypeDescription<float>()) {
            std::fprintf(out, "        (keys of this type are not shown)\n");
            continue;
        }
        // Called twice: with null pointers for the number of keys, then with buffers sized from
        // that answer.
        const int32_t count = value->GetKeyData(nullptr, nullptr, nullptr);
        // A negative count is treated as 0, since casting it to size_t would ask for an enormous
        // vector.
        std::vector<float> times(size_t(count > 0 ? count : 0));
        std::vector<int32_t> modes(times.size());
        // One element longer than the times, so data() points at real storage even for a track
        // without keys. The spare element is not printed.
        std::vector<float> values(times.size() + 1);
        value->GetKeyData(times.data(), modes.data(), values.data());
        for (size_t k = 0; k < times.size(); ++k)
            std::fprintf(out, "        key %zu: time %.3f, value %.3f, %s\n", k, double(times[k]), double(values[k]),
                         ChoreDumpModeName(modes[k]));
    }
}

// The index printed in front is the resource's position in the chore, the number to look up when
// reading the resource indices on an agent's line.
void ChoreDumpResource(FILE* out, int32_t index, const ChoreResource& resource) {
    std::fprintf(out, "  %d: \"%s\"\n", index, resource.mResName.c_str());
    std::fprintf(out, "    version %d, length %.3f, priority %d, flags 0x%X, group \"%s\"\n", resource.mVersion,
                 double(resource.mResLength), resource.mPriority, uint32_t(resource.mFlags.mFlags),
                 resource.mResourceGroup.c_str());
    std::fprintf(out, "    enabled %d, agent resource %d, no pose %d, embedded %d, AA status %d\n", resource.mbEnabled,
                 resource.mbIsAgentResource, resource.mbNoPose, resource.mbEmbedded, resource.mAAStatus);
    // The embedded flag alone is not enough: the type pointer is tested too, because it is
    // followed on the next line.
    if (resource.mbEmbedded && resource.GetEmbeddedType())
        std::fprintf(out, "    embedded object: %s\n", resource.GetEmbeddedType()->GetTypeName().c_str());
    std::fprintf(out, "    blocks (%d):\n", resource.mBlocks.GetSize());
    for (const ChoreResource::Block& block : resource.mBlocks)
        std::fprintf(out, "      %.3f to %.3f, scale %.3f%s\n", double(block.mStartTime), double(block.mEndTime),
                     double(block.mScale), block.mbLoopingBlock ? ", looping" : "");
    for (const auto& group : resource.mResourceGroupInclude)
        std::fprintf(out, "    group include \"%s\" %.3f\n", group.first.c_str(), double(group.second));
    ChoreDumpControl(out, resource.mControlAnimation);
}

// Resources are shown as numbers and not names; an agent with "resources 0 3" refers to the
// entries numbered 0 and 3 in the resource list printed before the agents.
void ChoreDumpAgent(FILE* out, int32_t index, const ChoreAgent& agent) {
    std::fprintf(out, "  %d: \"%s\", flags 0x%X, resources", index, agent.mAgentName.c_str(),
                 uint32_t(agent.mFlags.mFlags));
    for (int32_t i = 0; i < agent.GetNumResources(); ++i)
        std::fprintf(out, " %d", agent.GetResourceIndex(i));
    std::fprintf(out, "\n");
    const ChoreAgent::Attachment& a = agent.mAttachment;
    std::fprintf(out,
                 "    attachment: attach %d, to \"%s\", node \"%s\", pos (%.3f, %.3f, %.3f), "
                 "rot (%.3f, %.3f, %.3f, %.3f), preserve world %d, leave attached %d\n",
                 a.mbDoAttach, a.mAttachTo.c_str(), a.mAttachToNode.c_str(), double(a.mAttachPos.x),
                 double(a.mAttachPos.y), double(a.mAttachPos.z), double(a.mAttachQuat.x), double(a.mAttachQuat.y),
                 double(a.mAttachQuat.z), double(a.mAttachQuat.w), a.mbAttachPreserveWorldPos,
                 a.mbLeaveAttachedWhenComplete);
    // Both names are printed as 64-bit hashes, padded to 16 hex digits, with no attempt to find
    // their text.
    std::fprintf(out, "    acting binding: actor %016" PRIx64 ", agent %016" PRIx64 "\n",
                 agent.mAABinding.mActorName.mCrc64, agent.mAABinding.mAgentName.mCrc64);
}

} // namespace

// Writes to the stream it is given and leaves the chore unchanged. The name argument is a label
// for the first line, separate from the chore's own mName, so the two may differ in the output.
void QvToolChoreDumpPrint(FILE* out, const char* name, const Chore& chore) {
    std::fprintf(out, "chore \"%s\"\n", name);
    std::fprintf(out, "members:\n");
    std::fprintf(out, "  mName           \"%s\"\n", chore.mName.c_str());
    std::fprintf(out, "  mFlags          0x%X\n", uint32_t(chore.mFlags.mFlags));
    std::fprintf(out, "  mLength         %.3f\n", double(chore.mLength));
    // This count and the next are printed as the members hold them, while the lists further down
    // go by GetNumResources() and GetNumAgents().
    std::fprintf(out, "  mNumResources   %d\n", chore.mNumResources);
    std::fprintf(out, "  mNumAgents      %d\n", chore.mNumAgents);
    std::fprintf(out, "  mChoreSceneFile \"%s\"\n", chore.mChoreSceneFile.c_str());
    std::fprintf(out, "  mRenderDelay    %d\n", chore.mRenderDelay);
    std::fprintf(out, "  mSynchronizedToLocalization %016" PRIx64 "\n", chore.mSynchronizedToLocalization.mCrc64);
    // A null list and an empty one read differently in the dump: null prints "dependencies: none",
    // an empty list prints "dependencies (0):".
    const DCArray<String>* dependencies = chore.mDependencies.GetNames();
    if (!dependencies) {
        std::fprintf(out, "dependencies: none\n");
    } else {
        std::fprintf(out, "dependencies (%d):\n", dependencies->GetSize());
        for (const String& dependency : *dependencies)
            std::fprintf(out, "  \"%s\"\n", dependency.c_str());
    }
    std::fprintf(out, "resources (%d):\n", chore.GetNumResources());
    for (int32_t i = 0; i < chore.GetNumResources(); ++i)
        ChoreDumpResource(out, i, *chore.GetResource(i));
    std::fprintf(out, "agents (%d):\n", chore.GetNumAgents());
    for (int32_t i = 0; i < chore.GetNumAgents(); ++i)
        ChoreDumpAgent(out, i, *chore.GetAgent(i));
}

// Any result other than kExitRead from opening the source is passed straight back as the exit
// code. The source stays in scope until printing is done, and the loaded chore is not deleted
// here.
int QvToolChoreDump(int argc, char** argv) {
    QvToolSource source("chore-dump");
    const int opened = QvToolOpenSource(source, argc, argv);
    if (opened != QvToolSource::kExitRead)
        return opened;
    const Chore* chore = source.Load<Chore>();
    // Returns before anything is printed, so a chore that does not load leaves no partial dump on
    // stdout.
    if (!chore)
        return QvToolSource::kExitUnreadable;
    QvToolChoreDumpPrint(stdout, source.GetName().c_str(), *chore);
    return QvToolSource::kExitRead;
}
