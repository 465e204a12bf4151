/*
 * Keeps a fixed table from handle type name to the operation that creates that handle's mixer, and
 * installs the operation on a type description by looking up the description's name. Folders add
 * rows through AddAnimatedHandleMixerFactory, and the first valid install request adds the
 * built-in rows before the lookup. A built-in row overwrites one added earlier under the same
 * name.
 */
#include "animation/HandleMixer.h"

#include "animation/AnimOrChore.h"
#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "meta/PropertySet.h"
#include "meta/RegisteredTypes.h"
#include "meta/Rule.h"
#include "meta/Rules.h"

#include <cstring>

namespace {

// One handle type's eMetaOpCreateAnimMixer, with the node that installs it on that type's description.
struct MixerFactory {
    const char* mpHandleTypeName = nullptr;
    // Rows are neither moved nor removed, so the node address given to InstallOperation stays
    // valid while the program runs.
    OperationNode mNode;
};

constexpr const char* kAnimationCategory = "Animation";
// The 19 built-in rows and the six from InstallAnimatedHandleTypes use 25 of these, leaving 15.
constexpr int32_t kMaxFactories = 40;
MixerFactory gFactories[kMaxFactories];
int32_t gFactoryCount = 0;

MixerFactory* FindFactory(const char* handleTypeName) {
    for (int32_t i = 0; i < gFactoryCount; ++i) {
        if (strcmp(gFactories[i].mpHandleTypeName, handleTypeName) == 0)
            return &gFactories[i];
    }
    return nullptr;
}

template <class X>
void AddFactory() {
    AddAnimatedHandleMixerFactory(TypeName<Handle<X>>::Get(), &CreateAnimMixerOperation<AnimationMixer<Handle<X>>>);
}

// The targets meta describes (the owner-less ones as placeholders) and the pair: their rows need no
// owner's registration.
void AddBuiltInFactories() {
    static bool sAdded = false;
    if (sAdded)
        return;
    sAdded = true;
    AddFactory<ActorAgentMapper>();
    AddFactory<AnimOrChore>();
    AddFactory<AudioData>();
    AddFactory<SoundData>();
    AddFactory<Chore>();
    AddFactory<D3DMesh>();
    AddFactory<Font>();
    AddFactory<LanguageDatabase>();
    AddFactory<LanguageResource>();
    AddFactory<PhonemeTable>();
    AddFactory<PropertySet>();
    AddFactory<Rule>();
    AddFactory<Rules>();
    AddFactory<Scene>();
    AddFactory<StyleGuide>();
    AddFactory<StyleGuideRef>();
    AddFactory<K3Texture>();
    AddFactory<VoiceData>();
    AddFactory<WalkBoxes>();
}

} // namespace

bool AddAnimatedHandleMixerFactory(const char* handleTypeName, MetaOperation createMixer) {
    if (!handleTypeName || !createMixer)
        return false;
    // A known name reuses its row, so registering it again takes no space and works even when the
    // table is full.
    MixerFactory* factory = FindFactory(handleTypeName);
    if (!factory) {
        QV_GUARD(gFactoryCount < kMaxFactories, false, "Animation: no room for the mixer of \"%s\"", handleTypeName);
        factory = &gFactories[gFactoryCount++];
        // Only the pointer is stored: the name must outlive the table.
        factory->mpHandleTypeName = handleTypeName;
    }
    factory->mNode.mId = eMetaOpCreateAnimMixer;
    factory->mNode.mpFunction = createMixer;
    return true;
}

bool InstallAnimatedHandleMixer(TypeDescription* handleDescription) {
    if (!handleDescription || !handleDescription->mpName)
        return false;
    // This must precede the lookup, or built-in targets would have no row.
    AddBuiltInFactories();
    MixerFactory* factory = FindFactory(handleDescription->mpName);
    QV_GUARD_CAT(factory, false, kConsoleLevelError, kAnimationCategory, "%s: no animation mixer is known",
                 handleDescription->mpName);
    handleDescription->InstallOperation(&factory->mNode);
    return true;
}
