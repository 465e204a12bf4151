// A line played as a resource of a chore (add-to-chore-instance of LanguageRes and LanguageResource): the
// line's controller is raised to the line priority and tagged with the dialog instance starting the
// chore, the line gets its subtitle, and the speaker gets the line's lip sync (or a mumble) and the
// voice, all on the line's controller.
#include "animation/AnimOrChore.h"
#include "animation/KeyframedValue.h"
#include "animation/PlaybackController.h"
#include "animation/TextValues.h"
#include "chore/ActingPaletteClass.h"
#include "chore/ActingPaletteGroup.h"
#include "chore/ActorAgentMapper.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "chore/LipSync2.h"
#include "chore/StyleGuide.h"
#include "core/ConsoleGuards.h"
#include "language/DialogLinks.h"
#include "language/LanguageDB.h"
#include "language/LanguageDatabase.h"
#include "language/LanguageRes.h"
#include "language/Language_local.h"
#include "language/Subtitle.h"
#include "meta/MetaOperation.h"
#include "meta/PropertySet.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "script/DialogServices.h"
#include "script/DlgServices.h"

namespace {

constexpr int32_t kLinePriority = 10000;
constexpr uint32_t kResourceNoLipSync = 0x2 | 0x400; // chore-resource flags that skip the animation
constexpr uint32_t kResourceBeginsSequence = 0x100;
constexpr uint32_t kResourceEndsSequence = 0x200;

// Runs the object's own add-to-chore-instance with the line's context.
void PlayOn(void* object, TypeDescription* type, ChoreSetUpContext& context) {
    if (object && type)
        PerformMetaOperation(object, type, nullptr, eMetaOpAddToChoreInst, &context);
}

void PlayPair(const AnimOrChore& pair, ChoreSetUpContext& context) {
    if (Animation* animation = pair.mhAnim.Get())
        PlayOn(animation, GetTypeDescription<Animation>(), context);
    else if (Chore* chore = pair.mhChore.Get())
        PlayOn(chore, GetTypeDescription<Chore>(), context);
}

// The line's subtitle: flagged from the resource, named after the chore, displayed on the
// controller and owned by it.
template <class Record>
void MakeSubtitle(ChoreSetUpContext& context, const Handle<Record>& record) {
    auto* subtitle = new Subtitle();
    const uint32_t flags = uint32_t(context.mpResource ? context.mpResource->mFlags.mFlags : 0);
    if (flags & kResourceBeginsSequence)
        subtitle->mFlags |= Subtitle::kFlagBeginsSequence;
    if (flags & kResourceEndsSequence)
        subtitle->mFlags |= Subtitle::kFlagEndsSequence;
    ChoreAgent* choreAgent = context.mpAgentInst->GetChoreAgent();
    if (Chore* chore = choreAgent ? choreAgent->mpChore.Get() : nullptr)
        subtitle->mSequenceName = chore->mName;
    subtitle->Display(context.mpController, record);
    context.mpController->AddAnonymousObjData<Subtitle>(subtitle);
}

// Whether the set-up context can play a line: a controller and a chore agent instance.
bool PlaysLines(const ChoreSetUpContext* context) { return context && context->mpController && context->mpAgentInst; }

// What a line of either record kind does first: its controller raised to the line priority and
// flagged as a voice, tagged with the dialog instance that starts the chore (-1: none), and the
// line's subtitle for the record of that name. The caller holds the controller.
template <class Record>
void BeginLine(ChoreSetUpContext& context, int32_t dialogID, const String& recordName) {
    PlaybackController* controller = context.mpController;
    controller->SetPriority(kLinePriority);
    controller->mFlags |= PlaybackController::eVoice;
    if (dialogID != -1)
        DialogInstanceID::Set(controller, dialogID);
    MakeSubtitle(context, Handle<Record>(recordName));
}

// The value's key in effect at the line's start: the line's resource must have exactly one block.
// False (with a level-0 line) when the chore's data cannot answer.
bool KeyAtLineStart(KeyframedValueInterface& track, const ChoreResource* line, int32_t& key, const char* what) {
    if (!line || line->mBlocks.GetSize() != 1) {
        ConsoleReport(kConsoleLevelError, nullptr, "line \"%s\": \"%s\" needs the line to have one block",
                      line ? line->mResName.c_str() : "", what);
        return false;
    }
    key = FindKeyAtOrBefore(track, line->mBlocks[0].mStartTime);
    return true;
}

// The mumble of a line without animation. False when the chore's data makes the line unplayable:
// the line then keeps only its subtitle.
bool FindMumble(const ChoreSetUpContext& context, Agent* agent, AnimOrChore& mumble) {
    ChoreAgent* choreAgent = context.mpAgentInst->GetChoreAgent();
    ChoreResource* agentResource = choreAgent ? choreAgent->GetAgentResource() : nullptr;
    const ChoreResource* line = context.mpResource;
    auto* mouth =
        agentResource
            ? dynamic_cast<KeyframedValue<AnimOrChore>*>(agentResource->FindValue(Symbol("Mumble Mouth Animation")))
            : nullptr;
    if (mouth) {
        int32_t key = -1;
        if (!KeyAtLineStart(*mouth, line, key, "Mumble Mouth Animation"))
            return false;
        if (key < 0) {
            ConsoleReport(kConsoleLevelError, nullptr, "line \"%s\": \"Mumble Mouth Animation\" has no keys",
                          line->mResName.c_str());
            return false;
        }
        mumble = mouth->mSamples[key].mValue;
        return true;
    }
    if (PropertySet* props = agent->GetProps())
        props->GetKeyValue(Symbol("Mumble Mouth Animation"), mumble, true);
    auto* style =
        agentResource ? dynamic_cast<KeyframedValue<String>*>(agentResource->FindValue(Symbol("Style Idle"))) : nullptr;
    if (!style)
        return true;
    int32_t key = -1;
    if (!KeyAtLineStart(*style, line, key, "Style Idle"))
        return false;
    Handle<StyleGuide> guide = ActorAgentMapper::FindActorStyleGuide(choreAgent->mAABinding.mActorName, String());
    StyleGuide* styleGuide = guide.Get();
    if (!styleGuide) {
        ConsoleReport(kConsoleLevelError, nullptr, "line \"%s\": \"Style Idle\" without the actor's style guide",
                      line->mResName.c_str());
        return false;
    }
    if (key < 0)
        return true;
    ActingPaletteClass* paletteClass = styleGuide->FindPaletteClass(style->mSamples[key].mValue);
    ActingPaletteGroup* group = paletteClass ? paletteClass->GetDefaultPaletteGroup() : nullptr;
    if (group && group->mMumbleMouth.IsValid())
        mumble = group->mMumbleMouth;
    return true;
}

// The animation part of a newer line; false when the chore's data stops the line.
bool AddLineAnimation(ChoreSetUpContext& context, Agent* agent, const LanguageRes& record) {
    Handle<Animation> animation = record.GetAnimation();
    if (!animation.HasObject()) {
        AnimOrChore mumble;
        if (!FindMumble(context, agent, mumble))
            return false;
        if (mumble.mhAnim.HasObject())
            animation = mumble.mhAnim;
        else if (Chore* chore = mumble.mhChore.Get())
            PlayOn(chore, GetTypeDescription<Chore>(), context);
    }
    if (LipSync2::IsEnabled()) {
        Node* node = agent->GetNode();
        LipSync2* module = node ? node->GetObjData<LipSync2>(Symbol(), false) : nullptr;
        if (module && animation.HasObject())
            module->PlayPhonemes(animation, context.mpController);
        return true;
    }
    if (Animation* played = animation.Get())
        PlayOn(played, GetTypeDescription<Animation>(), context);
    AnimOrChore base;
    if (PropertySet* props = agent->GetProps();
        props && props->GetKeyValue(Symbol("Phoneme Base Animation"), base, true))
        if (base.IsValid())
            PlayPair(base, context);
    return true;
}

} // namespace

int32_t LanguageResAddToChoreInst(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto* context = static_cast<ChoreSetUpContext*>(userData);
    auto* record = static_cast<LanguageRes*>(object);
    if (!record || !PlaysLines(context))
        return eOpNotApplicable;
    Ptr<PlaybackController> controller(context->mpController);
    BeginLine<LanguageRes>(*context, DlgServices::Get().GetChoreStartingInstanceID(),
                           LanguageRes::MakeResourceName(record->mID));

    if (record->mIDAlias != 0)
        record = LanguageDB::FindLanguageRes(record->mIDAlias, nullptr, true);
    Agent* agent = context->mpAgentInst->GetAgent();
    if (!agent || !record)
        return eOpDone;
    const uint32_t resourceFlags = uint32_t(context->mpResource ? context->mpResource->mFlags.mFlags : 0);
    if (!(resourceFlags & kResourceNoLipSync) && !AddLineAnimation(*context, agent, *record))
        return eOpDone;
    Handle<SoundData> voice = record->GetVoiceData(true);
    if (SoundData* sound = voice.Get(); sound && !record->mFlags.Test(LanguageRes::kFlagIsSilent))
        PlayOn(sound, GetTypeDescription<SoundData>(), *context);
    return eOpDone;
}

int32_t LanguageResourceAddToChoreInst(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto* context = static_cast<ChoreSetUpContext*>(userData);
    auto* record = static_cast<LanguageResource*>(object);
    if (!record || !PlaysLines(context))
        return eOpNotApplicable;
    Ptr<PlaybackController> controller(context->mpController);
    const String& name = record->GetResourceName();
    BeginLine<LanguageResource>(*context, DialogServices::Get().GetChoreStartingDialogID(),
                                name.empty() ? LanguageResource::MakeResourceName(record->mId) : name);

    const uint32_t resourceFlags = uint32_t(context->mpResource ? context->mpResource->mFlags.mFlags : 0);
    const bool silent = record->mFlags.Test(LanguageResource::kFlagIsSilent);
    if (!(resourceFlags & kResourceNoLipSync) && !silent) {
        Handle<Animation> animation = record->GetAnimation();
        if (Animation* played = animation.Get())
            PlayOn(played, GetTypeDescription<Animation>(), *context);
    }
    Handle<SoundData> voice = record->GetVoiceData();
    if (SoundData* sound = voice.Get(); sound && !silent)
        PlayOn(sound, GetTypeDescription<SoundData>(), *context);
    return eOpDone;
}
