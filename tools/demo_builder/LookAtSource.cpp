/*
 * Builds the demo's look-at data: a property set of the module's default keys, and a one-second
 * chore whose single agent plays one embedded look-at resource. The chore is put together in
 * memory from its resource, the embedded module and the agent, then turned into bytes.
 * AddDemoLookAt stages the property set first and goes on to the chore only if that succeeded.
 */
#include "tools/demo_builder/LookAtSource.h"

#include "chore/Chore.h"
#include "chore/Procedural_LookAt.h"
#include "meta/ContainerReflection.h"
#include "meta/PropertySet.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "tools/demo_builder/ArmWaveSource.h"
#include "tools/demo_builder/DemoBuilder.h"

#include <memory>

namespace {

constexpr const char* kResourceName = "lookat_cam";
constexpr float kLength = 1.0f;

// All three limits are given as positive degrees and the signs are put on here: (40, 20, 35)
// becomes -40..40 across and -20..35 up. Other members keep their defaults.
Procedural_LookAt::Constraint MakeConstraint(float across, float down, float up) {
    Procedural_LookAt::Constraint constraint;
    constraint.mMinLeftRight = -across;
    constraint.mMaxLeftRight = across;
    constraint.mMinUp = -down;
    constraint.mMaxUp = up;
    return constraint;
}

bool WriteModuleProp(const std::string& stagingDir, QVArchive::SourceMap& sources, std::string& error) {
    PropertySet set;
    set.SetKeyValue(Symbol("Use Private Node"), true);
    set.SetKeyValue(Symbol("Target Agent"), String());
    set.SetKeyValue(Symbol("Target Agent Node"), String());
    set.SetKeyValue(Symbol("Target Agent Node Offset"), Vector3{0.0f, 0.0f, 0.0f});
    set.SetKeyValue(Symbol("Host Agent Node"), String());
    DCArray<Procedural_LookAt::Constraint> constraints;
    constraints.Add(Procedural_LookAt::Constraint());
    set.SetKeyValue(Symbol("Constraints"), constraints);
    const std::string path = stagingDir + "/" + kDemoLookAtPropName;
    if (!WritePropertySetFile(set, path)) {
        error = "cannot write \"" + path + "\"";
        return false;
    }
    // The map goes from the staged path to the name in the archive. The entry is added after the
    // write, so a failed write leaves the map as it was.
    sources[String(path.c_str())] = String(kDemoLookAtPropName);
    return true;
}

} // namespace

std::vector<uint8_t> MakeDemoLookAtChoreBytes() {
    // A private cache is made only when none exists. It is declared before the chore so that it is
    // destroyed after it.
    std::unique_ptr<ObjectCache> ownCache;
    if (!ObjectCache::Get())
        ownCache = std::make_unique<ObjectCache>();
    Chore chore;
    chore.mName = kDemoLookAtChoreName;
    chore.mLength = kLength;

    ChoreResource* resource = new ChoreResource();
    chore.mResources.Add(Ptr<ChoreResource>(resource));
    chore.mNumResources = chore.mResources.GetSize();
    resource->mpChore = Ptr<Chore>(&chore);
    resource->mResName = kResourceName;
    resource->mResLength = kLength;
    resource->mbEmbedded = true;
    ChoreResource::Block block;
    block.mEndTime = kLength;
    block.mbLoopingBlock = true;
    resource->mBlocks.Add(block);
    auto* module = new Procedural_LookAt();
    // The record is made with the Animation description, so it must get the Animation pointer, not
    // the module's own.
    Animation* part = module;
    HandleObjectInfo* record = HandleObjectInfo::Create(String(kResourceName), GetTypeDescription<Animation>(), part);
    // The module has not been handed over yet, so it is deleted here.
    if (!record) {
        delete module;
        return {};
    }
    record->mFlags |= HandleObjectInfo::eLoaded;
    resource->SetEmbeddedObject(module, GetTypeDescription<Procedural_LookAt>(), record);
    PropertySet& keys = resource->mResourceProperties;
    keys.SetKeyValue(Symbol("Host Agent Node"), String(kDemoHeadJointName));
    keys.SetKeyValue(Symbol("Target Agent"), String(Procedural_LookAt::kCameraTargetName));
    DCArray<Procedural_LookAt::Constraint> constraints;
    constraints.Add(MakeConstraint(40.0f, 20.0f, 35.0f));
    keys.SetKeyValue(Symbol("Constraints"), constraints);
    // The stored value is named as the set-up will name it.
    module->SetHostNode(String(kDemoHeadJointName));

    ChoreAgent* agent = new ChoreAgent();
    chore.mAgents.Add(Ptr<ChoreAgent>(agent));
    agent->mpChore = Ptr<Chore>(&chore);
    agent->mAgentName = "default";
    // Index 0 is the resource added above, the only one in the chore.
    agent->AddResourceIndex(0);
    chore.mNumAgents = chore.mAgents.GetSize();
    return chore.WriteFileBytes();
}

bool AddDemoLookAt(const std::string& stagingDir, QVArchive::SourceMap& sources, std::string& error) {
    return WriteModuleProp(stagingDir, sources, error) &&
           WriteStagedDemoFile(stagingDir, kDemoLookAtChoreName, MakeDemoLookAtChoreBytes(), sources, error);
}
