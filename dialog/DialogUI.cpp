/*
 * Plays an exchange's lines one at a time on a PlaybackController and keeps the list of the
 * objects doing so. A TimedText collects language ids in its constructor; an Update shows one line
 * and clears mbActive, and the controller's end callback sets it again, which is what moves the
 * sequence on. When no line is left, Update sets mbDone and ends the owner's exchange;
 * DialogUI::Update later takes the object off its list and hands it to DialogRunScope::Retire. In
 * chore mode a generated chore on a second controller takes the place of the lines, and only its
 * end is awaited.
 */
#include "dialog/DialogUI.h"

#include "animation/AnimationManager.h"
#include "animation/PlaybackController.h"
#include "chore/ActorAgentMapper.h"
#include "chore/Chore.h"
#include "core/Callbacks/MethodOptimizedImpl.h"
#include "dialog/DialogResource.h"
#include "engine/GameEngine.h"
#include "language/DialogLinks.h"
#include "language/LanguageDatabase.h"
#include "language/PlatformSoundServices.h"
#include "language/Subtitle.h"
#include "language/TextMarkup.h"
#include "meta/IntrinsicTypes.h"
#include "meta/RegisteredTypes.h"
#include "meta/resource/HandleObjectInfo.h"
#include "scene/Agent.h"
#include "script/ScriptCalls.h"

namespace {

using EndCallback = MethodOptimizedImpl<TimedText, void(PlaybackController*)>;

} // namespace

// ---- Timed text ----

bool TimedText::sUseCreateChores = false;
const char* const TimedText::kGeneratedChoreName = "TimedText-generated chore";

void AttachChoreObjData(PlaybackController* controller, Chore* chore, const Symbol& name) {
    if (controller && chore)
        controller->AddObjData<Chore>(chore, name);
}

Chore* FindChoreObjData(PlaybackController* controller, const Symbol& name, bool create) {
    return controller ? controller->GetObjData<Chore>(name, create) : nullptr;
}

void MakeUnnamedChoreHandle(Handle<Chore>& handle, Chore* chore, const String& name) {
    HandleObjectInfo* info = chore ? HandleObjectInfo::Create(name, GetTypeDescription<Chore>(), chore) : nullptr;
    // The controller owns the chore: the cache must never unload it.
    if (info)
        info->SetNonPurgable(true);
    handle.CopyFromInfoPointer(info);
}

void SetChoreSelfHandle(Chore* chore, const HandleBase& handle) {
    if (chore)
        chore->SetHandleObjectInfo(handle.GetHandleObjectInfo());
}

Handle<Chore> TimedText::BuildChore(DialogExchange* exchange) {
    Handle<Chore> handle;
    if (!exchange)
        return handle;
    auto* chore = new Chore();
    chore->SetLength(-1.0f);
    MakeUnnamedChoreHandle(handle, chore, String());
    // Without a record nothing else holds the new chore, so it is deleted here and the caller sees
    // the failure as an empty handle.
    if (!handle.GetHandleObjectInfo()) {
        delete chore;
        return handle;
    }
    SetChoreSelfHandle(chore, handle);
    return handle;
}

// Chore mode sets up only the chore controller and leaves mpController, mpSubtitle and mLines
// empty; line mode does the reverse. In both, mbActive means that the next Update may act.
TimedText::TimedText(int32_t ownerID, DialogExchange* exchange) : mOwnerID(ownerID) {
    if (sUseCreateChores) {
        mhChore = BuildChore(exchange);
        auto* chore =
            static_cast<Chore*>(mhChore.GetHandleObjectInfo() ? mhChore.GetHandleObjectInfo()->GetObject() : nullptr);
        if (chore) {
            mpChoreController = Ptr<PlaybackController>(new PlaybackController());
            mpChoreController->mFlags |= PlaybackController::eShowSilentSubtitles;
            mpChoreController->SetTime(0.0f);
            mpChoreController->SetContribution(1.0f);
            // Registered before Play, so an end that comes while Play runs still reaches
            // OnControllerEnd.
            mpChoreController->mEndCallbacks.Add(new EndCallback(this, &TimedText::OnControllerEnd));
            AttachChoreObjData(mpChoreController.Get(), chore, Symbol(kGeneratedChoreName));
            chore->CreateInstance(9900, nullptr, mpChoreController.Get());
            mpChoreController->Play();
        } else {
            // No chore to wait for: the exchange ends at the next update.
            mbActive = true;
        }
        return;
    }
    MakeLineController();
    mpSubtitle = new Subtitle();
    int32_t skipped = 0;
    const int32_t count = exchange ? exchange->GetNumLines() : 0;
    for (int32_t i = 0; i < count; ++i) {
        DialogLine* line = exchange->GetLineAt(i);
        LanguageResource* resource = line ? line->mLangResProxy.GetResource() : nullptr;
        if (resource && ActorAgentMapper::IsActionActor(resource->GetPrefix())) {
            ++skipped;
            continue;
        }
        // A null line is stored too, as -1; leaving it out would shift the positions kept in
        // mFirstTextLine and mLastTextLine.
        mLines.push_back(line ? line->mLangResProxy.mLangID : -1);
        if (resource) {
            String text = resource->GetText();
            // Text made up only of comments does not count, so such a line neither begins nor ends
            // the subtitle sequence.
            if (!StripTextComments(text).empty()) {
                mLastTextLine = i - skipped;
                if (mFirstTextLine == -1)
                    mFirstTextLine = i - skipped;
            }
        }
    }
    mLineCount = static_cast<int32_t>(mLines.size());
    // Set from the start: the first line has no earlier controller whose end could set it.
    mbActive = true;
}

TimedText::~TimedText() {
    // Both controllers are held by Ptr and may outlive this object, so the callbacks pointing here
    // are taken off before the pointers are let go.
    DropController();
    delete mpSubtitle;
    mpSubtitle = nullptr;
    mLines.clear();
    if (mpChoreController) {
        EndCallback probe(this, &TimedText::OnControllerEnd);
        mpChoreController->mEndCallbacks.Remove(&probe);
        // Create is false, so a missing chore is not made anew during teardown. The chore's link
        // to its record is cleared while the controller still keeps the chore alive.
        if (Chore* chore = FindChoreObjData(mpChoreController.Get(), Symbol(kGeneratedChoreName), false))
            SetChoreSelfHandle(chore, HandleBase());
        mpChoreController = nullptr;
    }
    mhChore.Clear();
}

void TimedText::MakeLineController() {
    mpController = Ptr<PlaybackController>(new PlaybackController());
    mpController->SetTime(0.0f);
    mpController->SetContribution(1.0f);
    mpController->mEndCallbacks.Add(new EndCallback(this, &TimedText::OnControllerEnd));
    DialogInstanceID::Set(mpController.Get(), mOwnerID);
}

void TimedText::DropController() {
    if (!mpController)
        return;
    // The probe names the same object and method as the callback added in MakeLineController,
    // which tells Remove which entry is meant.
    EndCallback probe(this, &TimedText::OnControllerEnd);
    mpController->mEndCallbacks.Remove(&probe);
    mpController = nullptr;
}

// Serves the line controller and the chore controller alike. It only raises the flag; the work
// waits for the next Update, so a controller is not replaced inside its own callback.
void TimedText::OnControllerEnd(PlaybackController*) { mbActive = true; }

// With a minimum of 2 s and 0.1 s per letter, 30 letters left after stripping give 3 s, while 10
// letters would give 1 s and so get 2 s.
float TimedText::TextDuration(const String& text) {
    String stripped = text;
    StripTextComments(stripped);
    const float least = GameEngine::GetTimedTextMinSeconds();
    const float byLetters = GameEngine::GetTimedTextSecondsPerLetter() * static_cast<float>(stripped.size());
    return least < byLetters ? byLetters : least;
}

void TimedText::Update() {
    if (!mbActive || mbDone)
        return;
    // If a call below leads to this object being retired, the open scope puts off the deletion
    // until Update returns.
    DialogRunScope scope;
    if (sUseCreateChores) {
        // The flags change before the owner is told, so an Update reached again from
        // EndCurrentExchange returns at the first test.
        mbDone = true;
        mbActive = false;
        if (DialogInstance* owner = DialogManager::Get().FindInstance(mOwnerID))
            owner->EndCurrentExchange();
        return;
    }
    delete mpSubtitle;
    mpSubtitle = new Subtitle();
    if (mpController) {
        mpController->Stop();
        mpController->SetTime(0.0f);
        // A voice stays attached to the controller it played on: the next line gets a fresh
        // controller, or the old voice would play again under it.
        if (mpController->mFlags & PlaybackController::eVoice) {
            DropController();
            MakeLineController();
        }
    }
    // Lines that resolve to nothing are passed over; the line shown carries the flags of its own
    // position among the collected ones.
    LanguageResource* resource = nullptr;
    int32_t position = -1;
    while (!resource && mNextLine < mLines.size()) {
        position = static_cast<int32_t>(mNextLine);
        resource = LanguageResourceProxy(mLines[mNextLine++]).GetResource();
    }
    // When only one line has text, mFirstTextLine equals mLastTextLine and that line gets both
    // flags.
    if (resource && mFirstTextLine != -1 && position == mFirstTextLine)
        mpSubtitle->mFlags |= Subtitle::kFlagBeginsSequence;
    if (resource && mLastTextLine != -1 && position == mLastTextLine)
        mpSubtitle->mFlags |= Subtitle::kFlagEndsSequence;
    // Reached once the last line's controller has ended, or after Stop has moved mNextLine to the
    // end.
    if (!resource || !mpController) {
        mbDone = true;
        mbActive = false;
        if (DialogInstance* owner = DialogManager::Get().FindInstance(mOwnerID))
            owner->EndCurrentExchange();
        return;
    }
    float duration = TextDuration(resource->GetText());
    Handle<SoundData> voice = resource->GetVoiceData();
    // A voice's length replaces the time worked out from the text, whether longer or shorter.
    // eVoice is set only if the sound was attached, and makes the next Update change controllers.
    if (SoundData* sound = voice.Get()) {
        duration = PlatformSoundServices::Get().GetSoundDataLength(sound);
        if (PlatformSoundServices::Get().AddSoundToController(mpController.Get(), voice))
            mpController->mFlags |= PlaybackController::eVoice;
    }
    mpController->SetLength(duration);
    const String& name = resource->GetResourceName();
    mpSubtitle->Display(
        mpController.Get(),
        Handle<LanguageResource>(name.empty() ? LanguageResource::MakeResourceName(resource->GetID()) : name));
    mpController->Play();
    PlayLipSync(resource, mpController.Get());
    // From here the text waits until OnControllerEnd sets the flag again.
    mbActive = false;
}

// Does not set mbDone itself: with mNextLine at the end, the Update after the current line finds
// nothing to show and ends the exchange there.
void TimedText::Stop() {
    if (mpSubtitle)
        mpSubtitle->RequestAdvance();
    if (sUseCreateChores && mpChoreController)
        mpChoreController->End();
    mNextLine = mLines.size();
}

// Returns false as soon as a link from speaker to agent, animation manager and animation is
// missing. The remap is applied to the agent name, after the actor has been mapped, not to the
// speaker's prefix.
bool TimedText::PlayLipSync(LanguageResource* resource, PlaybackController* controller) {
    if (!resource || !controller)
        return false;
    const String speaker = resource->GetPrefix();
    if (speaker.empty())
        return false;
    String agentName = ActorAgentMapper::ActorToAgent(speaker);
    const auto& remap = DialogManager::Get().mChoreAgentRemap;
    if (auto found = remap.find(agentName); found != remap.end())
        agentName = found->second;
    Agent* agent = agentName.empty() ? nullptr : Agent::FindAgent(Symbol(agentName.c_str()));
    AnimationManager* manager = agent ? AnimationManager::GetForAgent(agent, false) : nullptr;
    Animation* animation = manager ? resource->GetAnimation().Get() : nullptr;
    if (!animation)
        return false;
    manager->ApplyAnimation(controller, animation, 255);
    return true;
}

// ---- Dialog UI ----

DialogUI& DialogUI::Get() {
    static DialogUI sUI;
    return sUI;
}

// The lists receive the address of the parameter, so a callback that needs the id after the call
// must copy it.
void DialogUI::Call(List list, int32_t id) { mLists[list].Call(&id, GetTypeDescription<int32_t>()); }

// The returned pointer stays owned by mTimedTexts; callers must not delete it or keep it past the
// text's end.
TimedText* DialogUI::ShowTimedText(int32_t ownerID, DialogExchange* exchange) {
    auto* text = new TimedText(ownerID, exchange);
    mTimedTexts.push_back(text);
    return text;
}

void DialogUI::Update() {
    for (size_t i = 0; i < mTimedTexts.size();) {
        if (mTimedTexts[i]->mbDone) {
            TimedText* done = mTimedTexts[i];
            // The index stays put after an erase, since the next text has moved into slot i;
            // advancing would skip it.
            mTimedTexts.erase(mTimedTexts.begin() + static_cast<std::ptrdiff_t>(i));
            DialogRunScope::Retire(done);
        } else {
            ++i;
        }
    }
}

void DialogUI::StopTimedTexts(int32_t ownerID) {
    // Walks a copy, so a change to mTimedTexts while a text stops does not upset the loop.
    for (TimedText* text : std::vector<TimedText*>(mTimedTexts)) {
        if (text->mOwnerID == ownerID)
            text->Stop();
    }
}

TimedText* DialogUI::FindTimedText(int32_t ownerID) const {
    for (TimedText* text : mTimedTexts) {
        if (text->mOwnerID == ownerID)
            return text;
    }
    return nullptr;
}

void DialogUI::DeleteAllTimedTexts() {
    std::vector<TimedText*> texts;
    // The list is emptied before the first Retire, so code that reaches it meanwhile finds none of
    // these texts. mbDone makes a text whose deletion is put off ignore further updates.
    texts.swap(mTimedTexts);
    for (TimedText* text : texts) {
        text->mbDone = true;
        DialogRunScope::Retire(text);
    }
}

void DialogUI::ClearAll() {
    DeleteAllTimedTexts();
    for (CallbackList& list : mLists)
        list.Clear();
}

void DialogUI::SetTestCallback(const String& name) {
    // The old reference is released before the new one is taken; 0 stands for no reference.
    if (mTestCallback != 0)
        ScriptUnref(mTestCallback);
    mTestCallback = name.empty() ? 0 : ScriptRefGlobalFunction(name);
}
