// qvtool style-dump, sgm-dump, aam-dump: what the acting resources hold once loaded.
//   style-dump SOURCE            a style guide (".style"): members, root keys, classes with their
//                                groups (the fields read at run time, transitions that are set) and
//                                palettes (settings, resources and their keys), then the resource
//                                names the guide plays
//   sgm-dump SOURCE              the style-guide override map (".sgm"): replaced -> replacing guide
//   aam-dump SOURCE              the actor-to-agent map (".aam"): actors (Symbol hashes) -> agents,
//                                and the action actors
// Reading goes through the object cache, so conversions and repairs print their console lines.
#include "tools/qvtool/QvToolCommands.h"

#include "animation/AnimatedValueRegistration.h"
#include "animation/HandleValues.h"
#include "animation/SkeletonWiring.h"
#include "chore/ActingPalette.h"
#include "chore/ActingPaletteClass.h"
#include "chore/ActingPaletteGroup.h"
#include "chore/ActingResource.h"
#include "chore/ActingTypes.h"
#include "chore/ActorAgentMapper.h"
#include "chore/Chore.h"
#include "chore/StyleGuide.h"
#include "chore/StyleGuideMapper.h"
#include "meta/MetaOperation.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/PropertySetKeys.h"

#include <cinttypes>

namespace {

// RunHome calls this before it opens its source. The three getters at the end build the
// descriptions of the root types that the print functions load.
void DescribeActingTypes() {
    // The owners' descriptions before anything names the types.
    InstallActingTypes();
    InstallSkeletonTypes();
    InstallAnimatedHandleTypes();
    InstallChoreTypes();
    QvToolDescribeValueTypes();
    RegisterAnimatedValueTypes();
    InstallActingTypes();
    GetTypeDescription<StyleGuide>();
    GetTypeDescription<StyleGuideMapper>();
    GetTypeDescription<ActorAgentMapper>();
}

// An empty name prints as (none) without quotes, so it can't be confused with a resource whose
// name is that text. The result owns its characters, and callers may pass its c_str() straight to
// fprintf because the temporary lives until the whole call has ended.
std::string PairText(const AnimOrChore& pair) {
    const String name = pair.GetName();
    return name.empty() ? "(none)" : "\"" + std::string(name.c_str()) + "\"";
}

// The type's to-string operation writes into `text`, and a type that fails it shows as "?". The
// value is passed as a mutable pointer, so callers need non-const objects even though they only
// print. The return converts to std::string and so copies the characters before `text` goes away.
std::string EnumText(void* value, TypeDescription* type) {
    String text;
    if (PerformMetaOperation(value, type, nullptr, eMetaOpToString, &text) == eOpFailed)
        return "?";
    return text.c_str();
}

// Shared by classes, palettes and resources, which each own a set of overridable values. With no
// set or no keys it prints nothing, not even the heading. The indent applies to the heading alone,
// since QvToolPrintOwnKeys lays out its own lines.
void PrintOwnKeys(FILE* out, const char* indent, ActingOverridablePropOwner& owner) {
    PropertySet* set = owner.GetOverridableValues();
    if (!set || set->GetNumKeys(false) == 0)
        return;
    std::fprintf(out, "%skeys:\n", indent);
    QvToolPrintOwnKeys(out, *set);
}

void PrintGroup(FILE* out, const ActingPaletteClass& paletteClass, ActingPaletteGroup& group) {
    // GetIdleTransitionTime also fills `preference`, so it is called ahead of the fprintf. Inside
    // the argument list the flag might be read before the call had set it, as the order of
    // evaluation is not fixed.
    bool preference = false;
    const float seconds = group.GetIdleTransitionTime(preference);
    std::fprintf(out, "    group %d \"%s\"%s: idle %s, talking idle %s, mumble mouth %s\n", group.miUniqueID,
                 group.mName.c_str(), group.miUniqueID == paletteClass.mDefaultPaletteGroupID ? " (default)" : "",
                 PairText(group.mIdle).c_str(), PairText(group.mTalkingIdle).c_str(),
                 PairText(group.mMumbleMouth).c_str());
    std::fprintf(
        out, "      change %.3f s%s, curve %s\n", double(seconds), preference ? " (preference)" : "",
        EnumText(&group.mIdleTransitionKind, GetTypeDescription<ActingPaletteGroup::EnumIdleTransition>()).c_str());
    // One side being set is enough to print the line, and the other side then reads (none).
    if (!group.mTransitionIn.GetName().empty() || !group.mTransitionOut.GetName().empty())
        std::fprintf(out, "      transition in %s, out %s\n", PairText(group.mTransitionIn).c_str(),
                     PairText(group.mTransitionOut).c_str());
    // Slots are numbered from 1 and keep their number when earlier ones are skipped: if only
    // mTransitions[2] is set, the single line says "transition 3". A slot is skipped only when
    // both its name and its resource are empty, so a half-filled one still shows.
    for (int32_t k = 0; k < ActingPaletteGroup::kNumTransitions; ++k) {
        const ActingPaletteGroup::Transition& transition = group.mTransitions[k];
        if (transition.mName.empty() && transition.mResource.GetName().empty())
            continue;
        std::fprintf(out, "      transition %d \"%s\": %s, centre offset %.3f\n", k + 1, transition.mName.c_str(),
                     PairText(transition.mResource).c_str(), double(transition.mCenterOffset));
    }
}

// The group is given by its unique id, which matches the number at the start of a "group" line
// printed earlier by PrintGroup.
void PrintPalette(FILE* out, ActingPalette& palette) {
    std::fprintf(out, "    palette %d \"%s\": group %d, active during %s, first action after %s\n", palette.miUniqueID,
                 palette.mName.c_str(), palette.mGroupMembershipUID,
                 EnumText(&palette.mActiveDuring, GetTypeDescription<ActingPalette::EnumActiveDuring>()).c_str(),
                 EnumText(&palette.mFirstActionEndRel, GetTypeDescription<ActingPalette::EnumEndRelativeTo>()).c_str());
    std::fprintf(out, "      between actions %.3f-%.3f s, first delay %.3f-%.3f s, overrun %d, disabled %d\n",
                 double(palette.mTimeBetweenActions.min), double(palette.mTimeBetweenActions.max),
                 double(palette.mFirstActionDelayRange.min), double(palette.mFirstActionDelayRange.max),
                 palette.mOverrunAllowed, palette.mDisableAct);
    PrintOwnKeys(out, "      ", palette);
    for (int32_t i = 0; i < palette.GetNumResources(); ++i) {
        ActingResource* resource = palette.GetResource(i);
        std::fprintf(out, "      resource %s\n", PairText(resource->mResource).c_str());
        PrintOwnKeys(out, "        ", *resource);
    }
}

// The guide is needed only to tell whether this class is its default one. Groups are printed ahead
// of palettes because the palettes refer to them by id.
void PrintClass(FILE* out, const StyleGuide& guide, ActingPaletteClass& paletteClass) {
    std::fprintf(out, "  class %d \"%s\"%s: next id %d, default group %d, flags 0x%X, instant change %d\n",
                 paletteClass.miUniqueID, paletteClass.mName.c_str(),
                 paletteClass.miUniqueID == guide.mDefPaletteClassID ? " (default)" : "", paletteClass.miNextUniqueID,
                 paletteClass.mDefaultPaletteGroupID, uint32_t(paletteClass.mFlags.mFlags),
                 paletteClass.mInstantChange);
    for (const String& alternate : paletteClass.GetAlternateNames())
        std::fprintf(out, "    alternate name \"%s\"\n", alternate.c_str());
    PrintOwnKeys(out, "    ", paletteClass);
    for (const Ptr<ActingPaletteGroup>& group : paletteClass.GetPaletteGroups())
        PrintGroup(out, paletteClass, *group);
    for (const Ptr<ActingPalette>& palette : paletteClass.GetPalettes())
        PrintPalette(out, *palette);
}

int PrintGuide(FILE* out, const char* name, StyleGuide& guide) {
    std::fprintf(out, "%s: %d classes, next id %d, default class %d, generates look-ats %d, flags 0x%X\n", name,
                 guide.GetNumPaletteClasses(), guide.miNextUniqueID, guide.mDefPaletteClassID, guide.mbGeneratesLookAts,
                 uint32_t(guide.mFlags.mFlags));
    // The heading is printed even if the guide has no value set, unlike the "keys:" heading of
    // PrintOwnKeys, so the sections of a dump stay in fixed places.
    std::fprintf(out, "root keys:\n");
    if (PropertySet* set = guide.GetOverridableValues())
        QvToolPrintOwnKeys(out, *set);
    std::fprintf(out, "classes:\n");
    for (int32_t i = 0; i < guide.GetNumPaletteClasses(); ++i)
        PrintClass(out, guide, *guide.GetPaletteClass(i));
    // The names are collected before anything is printed about them because the heading gives
    // their number. Gathering into a set lists a resource once however many palettes play it. The
    // request only points at `names`, which therefore has to outlive the operation.
    Set<String> names;
    StyleGuide::ResourceNames request{&names};
    PerformMetaOperation(&guide, GetTypeDescription<StyleGuide>(), nullptr, eMetaOpCollectResourceNames, &request);
    std::fprintf(out, "resource names (%zu):\n", names.size());
    for (const String& resource : names)
        std::fprintf(out, "  %s\n", resource.c_str());
    return 0;
}

int PrintStyle(FILE* out, QvToolSource& source) {
    // Nothing here deletes the loaded object, so it is to be used only while `source` exists. When
    // Load returns null, nothing is written to `out` and the exit code alone tells the caller.
    // PrintSgm and PrintAam follow the same rule.
    StyleGuide* guide = source.Load<StyleGuide>();
    return guide ? PrintGuide(out, source.GetName().c_str(), *guide) : QvToolSource::kExitUnreadable;
}

int PrintSgm(FILE* out, QvToolSource& source) {
    StyleGuideMapper* map = source.Load<StyleGuideMapper>();
    if (!map)
        return QvToolSource::kExitUnreadable;
    std::fprintf(out, "%s: %zu entries\n", source.GetName().c_str(), map->mStyleGuideMap.size());
    for (const auto& [replaced, replacing] : map->mStyleGuideMap)
        std::fprintf(out, "  \"%s\" -> \"%s\"\n", replaced.GetObjectName().c_str(), replacing.GetObjectName().c_str());
    return QvToolSource::kExitRead;
}

int PrintAam(FILE* out, QvToolSource& source) {
    ActorAgentMapper* map = source.Load<ActorAgentMapper>();
    if (!map)
        return QvToolSource::kExitUnreadable;
    std::fprintf(out, "%s: %d actors, %zu action actors\n", source.GetName().c_str(),
                 map->mActorAgentMap.GetNumKeys(false), map->mActionActors.size());
    std::fprintf(out, "actors -> agents:\n");
    // The actors are the keys of a property set and exist only as Symbol hashes, so they print as
    // 16 hex digits while the agents print as text.
    for (const PropertySet::KeyInfo& key : map->mActorAgentMap.GetKeyMap()) {
        // Declared inside the loop so that a key whose value can't be fetched as a String shows an
        // empty agent and not the one of the actor before it.
        String agent;
        map->mActorAgentMap.GetKeyValue(key.mKeyName, agent, true);
        // Hashing the agent's name and comparing it with the key shows whether actor and agent
        // share a name, although the actor's own text is not available.
        std::fprintf(out, "  %016" PRIx64 " -> \"%s\"%s\n", key.mKeyName.mCrc64, agent.c_str(),
                     Symbol::FromString(agent) == key.mKeyName ? " (same name)" : "");
    }
    std::fprintf(out, "action actors:\n");
    for (const String& actor : map->mActionActors)
        std::fprintf(out, "  \"%s\"\n", actor.c_str());
    return QvToolSource::kExitRead;
}

using ActingPrint = int (*)(FILE*, QvToolSource&);

// Command-line route, writing to stdout. The printer runs only after a successful open, and any
// other result of the open becomes the exit code unchanged.
int RunDump(int argc, char** argv, const char* command, ActingPrint print) {
    QvToolSource source(command);
    const int opened = QvToolOpenSource(source, argc, argv);
    return opened != QvToolSource::kExitRead ? opened : print(stdout, source);
}

// Route for callers that bring their own output file and a home path. The types are described
// first and SetHome comes before Open, which has to know where to look. The printers are the same
// as for the command line, so both routes give the same layout.
int RunHome(FILE* out, const char* homePath, const char* name, const char* command, ActingPrint print) {
    DescribeActingTypes();
    QvToolSource source(command);
    source.SetHome(homePath, name);
    const int opened = source.Open();
    return opened != QvToolSource::kExitRead ? opened : print(out, source);
}

} // namespace

int QvToolStyleDumpTo(FILE* out, const char* homePath, const char* name) {
    return RunHome(out, homePath, name, "style-dump", &PrintStyle);
}

int QvToolSgmDumpTo(FILE* out, const char* homePath, const char* name) {
    return RunHome(out, homePath, name, "sgm-dump", &PrintSgm);
}

int QvToolAamDumpTo(FILE* out, const char* homePath, const char* name) {
    return RunHome(out, homePath, name, "aam-dump", &PrintAam);
}

int QvToolStyleDump(int argc, char** argv) { return RunDump(argc, argv, "style-dump", &PrintStyle); }
int QvToolSgmDump(int argc, char** argv) { return RunDump(argc, argv, "sgm-dump", &PrintSgm); }
int QvToolAamDump(int argc, char** argv) { return RunDump(argc, argv, "aam-dump", &PrintAam); }
