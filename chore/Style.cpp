// The agent acting style: base idle, five style-idle slots and the keys' drivers.
#include "chore/Style.h"

#include "animation/AnimOrChore.h"
#include "animation/AnimationManager.h"
#include "animation/AnimationValueInterface.h"
#include "animation/PlaybackController.h"
#include "chore/ActingPaletteClass.h"
#include "chore/ActingPaletteGroup.h"
#include "chore/Chore.h"
#include "script/DialogServices.h"
#include "chore/PaletteClassMonitor.h"
#include "chore/StyleGuide.h"
#include "core/Callbacks/MethodOptimizedImpl.h"
#include "core/ConsoleGuards.h"
#include "core/Map.h"
#include "engine/GameEngine.h"
#include "meta/PropertySet.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/resource/HandleLock.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/Node.h"

#include <cmath>
#include <string>

namespace {

using BoolCallback = MethodOptimizedImpl<Style, void(bool)>;
using TextCallback = MethodOptimizedImpl<Style, void(const String&)>;
using TextMethod = void (Style::*)(const String&);

// Read at set-up and again at every later event. Flipping it adds or removes no callbacks on
// agents already set up. While it is off, a slot key has a callback only as long as a controller
// drives that key.
bool sPersistentBehavior = false;
// Only SetStyleIdlesOn looks at this. It stops the code here from writing the on/off key, while a
// change made to that key from elsewhere still takes effect.
bool sManualControl = false;

const Symbol kStyleIdlesOn("Style Idles On");
const Symbol kStyleBaseIdle("Style Base Idle");
const Symbol kBaseIdleTransitionTime("Style Base Idle Transition Time");
// A slot's idle may name one of these keys instead of an idle; ResolveIdleName then takes the text
// stored under the key.
const Symbol kUserIdleKeys[Style::kSlotCount] = {Symbol("User Idle 1"), Symbol("User Idle 2"), Symbol("User Idle 3"),
                                                 Symbol("User Idle 4"), Symbol("User Idle 5")};

// A key callback receives only the new text, so the slot number is baked into the method. Slot n
// sits at index n - 1. Raising kSlotCount without extending both tables would leave null method
// pointers at their ends.
constexpr TextMethod kIdleMethods[Style::kSlotCount] = {&Style::OnStyleIdleChanged<1>, &Style::OnStyleIdleChanged<2>,
                                                        &Style::OnStyleIdleChanged<3>, &Style::OnStyleIdleChanged<4>,
                                                        &Style::OnStyleIdleChanged<5>};
constexpr TextMethod kGuideMethods[Style::kSlotCount] = {&Style::OnStyleGuideChanged<1>, &Style::OnStyleGuideChanged<2>,
                                                         &Style::OnStyleGuideChanged<3>, &Style::OnStyleGuideChanged<4>,
                                                         &Style::OnStyleGuideChanged<5>};

// The base idle's fade time: the preference when the preferences hold it, else the fallback.
float BaseIdleFadeTime(float fallback) {
    float value = fallback;
    PropertySet* prefs = GameEngine::GetPreferences().Get();
    // An infinite or NaN preference is rejected too. The lookup may already have overwritten value
    // by then, so the untouched fallback is returned below.
    if (prefs && prefs->GetKeyValue(kBaseIdleTransitionTime, value) && std::isfinite(value))
        return value;
    return fallback;
}

// "class (group)": the group is the text between the first '(' and the next ')', other brackets
// dropped; the class is the name without its bracketed spans, trimmed. No brackets: no group.
void SplitIdleName(const String& name, String& className, String& groupName) {
    const std::string text(name.c_str());
    const size_t open = text.find('(');
    // Without both kinds of bracket the name passes through unchanged, not even trimmed.
    if (open == std::string::npos || text.find(')') == std::string::npos) {
        className = name;
        groupName = String();
        return;
    }
    // The search starts at the '(' because a ')' may come earlier. "a) b(c" finds no close: the
    // group is empty, the loop below stops at the '(' and the class is "a) b".
    const size_t close = text.find(')', open);
    std::string group = close == std::string::npos ? std::string() : text.substr(open + 1, close - open - 1);
    // A nested '(' can fall inside the span: "a((b)" cuts out "(b", which becomes "b".
    std::erase_if(group, [](char c) { return c == '(' || c == ')'; });
    std::string rest;
    // Every bracketed span is skipped, though only the first one supplied the group. "A (x) B (y)"
    // gives group "x" and class "A  B", with both inner blanks kept.
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '(') {
            const size_t end = text.find(')', i);
            if (end == std::string::npos)
                break;
            i = end + 1;
            continue;
        }
        rest += text[i++];
    }
    const char* blanks = " \t\n\r";
    const size_t first = rest.find_first_not_of(blanks);
    rest = first == std::string::npos ? std::string() : rest.substr(first, rest.find_last_not_of(blanks) - first + 1);
    className = String(rest.c_str());
    groupName = String(group.c_str());
}

bool IsPlayableName(const String& name) {
    const String extension = name.GetExtension();
    return extension.EqualsIgnoreCase(String("chore")) || extension.EqualsIgnoreCase(String("anm"));
}

// All three spellings lead to this agent's name, so a base-idle chore written for a "default"
// agent can be instanced for whichever agent owns the style.
Map<String, String> DefaultRemap(Agent* agent) {
    Map<String, String> remap;
    for (const char* name : {"default", "Default", "DEFAULT"})
        remap[String(name)] = agent->GetName();
    return remap;
}

} // namespace

// ---- Switches and set-up ------------------------------------------------------------------------------

void Style::SetPersistentBehavior(bool on) { sPersistentBehavior = on; }

// Manual control implies persistent behavior. Switching it off again leaves persistent behavior
// on.
void Style::SetManualControl(bool on) {
    sManualControl = on;
    if (on)
        sPersistentBehavior = true;
}

bool Style::GetPersistentBehavior() { return sPersistentBehavior; }
bool Style::GetManualControl() { return sManualControl; }

void Style::SetStyleIdlesOn(PropertySet* set, bool on) {
    if (set && !sManualControl)
        set->SetKeyValue(kStyleIdlesOn, on);
}

Style::Style(Agent* agent) : mpAgent(agent) {}

// Does nothing unless the agent has a node and derives from the module's template. The on/off
// callback is registered in both modes, the slot callbacks only in persistent mode. The style is
// stored on the node under the empty symbol, the same key GetForAgent looks it up with.
void Style::SetUpAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    if (!agent || !agent->GetNode() || !AgentDerivesFromTemplate(agent, moduleTemplate))
        return;
    PropertySet* props = agent->GetProps();
    auto* style = new Style(agent);
    props->AddKeyCallback(kStyleIdlesOn, new BoolCallback(style, &Style::OnStyleIdlesOnChanged));
    if (sPersistentBehavior)
        style->RegisterSlotCallbacks();
    agent->GetNode()->AddObjData<Style>(style, Symbol());
}

Style* Style::GetForAgent(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<Style>(Symbol(), false) : nullptr;
}

PropertySet* Style::Props() const { return mpAgent ? mpAgent->GetProps() : nullptr; }

void Style::RegisterSlotCallbacks() {
    for (int32_t slot = 1; slot <= kSlotCount; ++slot) {
        AddIdleCallback(slot);
        AddGuideCallback(slot);
    }
    if (PropertySet* props = Props()) {
        // One method serves all five keys, because it re-reads every slot and need not know which
        // key changed.
        for (const Symbol& key : kUserIdleKeys)
            props->AddKeyCallback(key, new TextCallback(this, &Style::OnUserIdleChanged));
    }
}

void Style::AddIdleCallback(int32_t slot) {
    if (PropertySet* props = Props())
        props->AddKeyCallback(GetStyleIdleKey(slot), new TextCallback(this, kIdleMethods[slot - 1]));
}

void Style::AddGuideCallback(int32_t slot) {
    if (PropertySet* props = Props())
        props->AddKeyCallback(GetStyleGuideKey(slot), new TextCallback(this, kGuideMethods[slot - 1]));
}

// The set is handed a temporary callback with the same object and method as the registered one, so
// no pointer to the registered callback has to be kept. One call takes away one registration,
// matching the single AddIdleCallback made when the key began to be driven.
void Style::RemoveIdleCallback(int32_t slot) {
    const TextCallback probe(this, kIdleMethods[slot - 1]);
    if (PropertySet* props = Props())
        props->RemoveKeyCallback(GetStyleIdleKey(slot), &probe);
}

void Style::RemoveGuideCallback(int32_t slot) {
    const TextCallback probe(this, kGuideMethods[slot - 1]);
    if (PropertySet* props = Props())
        props->RemoveKeyCallback(GetStyleGuideKey(slot), &probe);
}

void Style::RemoveCallbacks() {
    PropertySet* props = Props();
    if (!props)
        return;
    const BoolCallback onOff(this, &Style::OnStyleIdlesOnChanged);
    props->RemoveKeyCallback(kStyleIdlesOn, &onOff);
    for (int32_t slot = 1; slot <= kSlotCount; ++slot) {
        // A key may hold the callback twice (persistent, then driven): remove until none is left.
        const TextCallback idle(this, kIdleMethods[slot - 1]);
        while (props->RemoveKeyCallback(GetStyleIdleKey(slot), &idle)) {
        }
        const TextCallback guide(this, kGuideMethods[slot - 1]);
        while (props->RemoveKeyCallback(GetStyleGuideKey(slot), &guide)) {
        }
    }
    const TextCallback user(this, &Style::OnUserIdleChanged);
    for (const Symbol& key : kUserIdleKeys)
        props->RemoveKeyCallback(key, &user);
}

// Controllers are ended first, since that still needs the agent, its properties and the callbacks'
// keys. If one controller drives both keys of a slot, the first call clears both pointers and the
// second test fails. The callbacks must be gone before the object is, as they hold a raw pointer
// to it. The base idle is released without a fade.
Style::~Style() {
    for (int32_t slot = 1; slot <= kSlotCount; ++slot) {
        if (mIdleKeyControllers[slot - 1])
            OnControllerEnded(mIdleKeyControllers[slot - 1].Get());
        if (mGuideKeyControllers[slot - 1])
            OnControllerEnded(mGuideKeyControllers[slot - 1].Get());
    }
    RemoveCallbacks();
    mpBaseIdleController = nullptr;
}

// ---- Key callbacks ------------------------------------------------------------------------------------

void Style::OnStyleIdlesOnChanged(bool on) {
    // Outside persistent mode this switch affects only the base idle; the slots are then filled by
    // changes of their own keys and emptied by EndIdleKeyController.
    if (on) {
        if (sPersistentBehavior)
            RefreshStyleIdles();
        StartBaseIdle();
        return;
    }
    if (sPersistentBehavior) {
        for (int32_t slot = 1; slot <= kSlotCount; ++slot)
            ClearSlot(slot);
    }
    StopBaseIdle();
}

template <int32_t N>
void Style::OnStyleIdleChanged(const String& idle) {
    StyleIdleChanged(N, idle);
}

template <int32_t N>
void Style::OnStyleGuideChanged(const String& guide) {
    StyleGuideChanged(N, guide);
}

// The template bodies live in this file, so the instance for each slot is emitted here for code
// that sees only the declarations. A further slot needs a line in both groups as well as in the
// method tables.
template void Style::OnStyleIdleChanged<1>(const String&);
template void Style::OnStyleIdleChanged<2>(const String&);
template void Style::OnStyleIdleChanged<3>(const String&);
template void Style::OnStyleIdleChanged<4>(const String&);
template void Style::OnStyleIdleChanged<5>(const String&);
template void Style::OnStyleGuideChanged<1>(const String&);
template void Style::OnStyleGuideChanged<2>(const String&);
template void Style::OnStyleGuideChanged<3>(const String&);
template void Style::OnStyleGuideChanged<4>(const String&);
template void Style::OnStyleGuideChanged<5>(const String&);

// The idle name is not stored; it is combined with the guide name last remembered for the slot.
// Until a guide has been set, ApplyStyleIdle drops the change.
void Style::StyleIdleChanged(int32_t slot, const String& idle) {
    ApplyStyleIdle(slot, mStyleGuideNames[slot - 1], idle);
}

void Style::StyleGuideChanged(int32_t slot, const String& guide) {
    if (guide == mStyleGuideNames[slot - 1])
        return;
    mStyleGuideNames[slot - 1] = guide;
    // Outside persistent mode the new guide is only remembered and takes effect with the slot's
    // next idle change. A guide that should apply to an idle must therefore arrive before it.
    if (sPersistentBehavior)
        RefreshStyleIdles();
}

// The new text is ignored: any slot may refer to the changed key, so all of them are resolved
// again.
void Style::OnUserIdleChanged(const String&) { RefreshStyleIdles(); }

// ---- Base idle ----------------------------------------------------------------------------------------

void Style::StartBaseIdle() {
    PropertySet* props = Props();
    // A held controller means the base idle is already running, so switching on twice does not
    // restart it.
    if (mpBaseIdleController || !props)
        return;
    AnimOrChore idle;
    if (!props->GetKeyValue(kStyleBaseIdle, idle))
        return;
    const float t = BaseIdleFadeTime(0.5f);
    if (Animation* animation = idle.GetAnimation()) {
        AnimationManager* manager = AnimationManager::GetForAgent(mpAgent, true);
        if (!manager)
            return;
        // The controller is created only once the manager is known. A failure before this leaves
        // the member null, and a later switch-on can try again.
        mpBaseIdleController = new PlaybackController();
        mpBaseIdleController->SetLength(animation->mLength);
        mpBaseIdleController->SetPriority(kBaseIdlePriority);
        manager->ApplyAnimation(mpBaseIdleController.Get(), animation, AnimationManager::kAllTargets);
        mpBaseIdleController->SetName(animation->mName);
    } else if (Chore* chore = idle.mhChore.Get()) {
        const Map<String, String> remap = DefaultRemap(mpAgent);
        mpBaseIdleController = new PlaybackController();
        chore->CreateInstance(kBaseIdlePriority, &remap, mpBaseIdleController.Get());
    } else {
        return;
    }
    mpBaseIdleController->Play();
    mpBaseIdleController->FadeIn(0, t);
    // Looping keeps the idle going until StopBaseIdle fades it out.
    mpBaseIdleController->mFlags |= PlaybackController::eLooping;
}

void Style::StopBaseIdle() {
    if (!mpBaseIdleController)
        return;
    // The member is cleared before the fade, so StartBaseIdle may start a new idle while the old
    // one is still fading. The local pointer keeps the controller alive for the call. One
    // preference replaces both fallbacks, 0.5 for starting and 1.5 for stopping.
    Ptr<PlaybackController> controller = mpBaseIdleController;
    mpBaseIdleController = nullptr;
    controller->FadeOut(0, BaseIdleFadeTime(1.5f));
}

// ---- Slots --------------------------------------------------------------------------------------------

void Style::RefreshStyleIdles() {
    PropertySet* props = Props();
    if (!props)
        return;
    for (int32_t slot = 1; slot <= kSlotCount; ++slot) {
        // Declared inside the loop so that a slot without a value gets an empty name and not the
        // previous slot's.
        String idle;
        props->GetKeyValue(GetStyleIdleKey(slot), idle);
        ApplyStyleIdle(slot, mStyleGuideNames[slot - 1], idle);
    }
}

// Follows one level of indirection. If the agent's key "User Idle 2" holds "wave.anm", the name
// "User Idle 2" becomes "wave.anm", and that result is not looked up again.
String Style::ResolveIdleName(const String& name) const {
    String value;
    PropertySet* props = Props();
    if (props && props->GetKeyValue(Symbol(name.c_str()), value))
        return value;
    return name;
}

// Names reach only the object cache (which refuses "/", ".." and NUL), never a path.
void Style::ApplyStyleIdle(int32_t slot, const String& guideName, const String& idleName) {
    PropertySet* props = Props();
    bool on = false;
    // The guide is required even for a name that is directly playable, and a missing on/off key
    // counts as off.
    if (guideName.empty() || !props || !props->GetKeyValue(kStyleIdlesOn, on) || !on)
        return;
    const String name = ResolveIdleName(idleName);
    // The request carries the current dialog's ID. EndIdleKeyController later reads the owner to
    // decide whether the slot may be reset.
    const int32_t owner = DialogServices::Get().GetCurrentDialogID();
    // A chore or animation file is requested as it is; the style guide is neither loaded nor
    // searched.
    if (IsPlayableName(name)) {
        AnimOrChore resource;
        resource.SetFromName(name);
        PaletteClassMonitor::RequestResource(slot, mpAgent->GetName(), resource, owner);
        return;
    }
    String file = guideName;
    file.SetExtension("style");
    // paletteClass below is a pointer obtained from this guide, so the lock has to stay in scope
    // until the request has been made.
    HandleLock<StyleGuide> guide(file);
    StyleGuide* styleGuide = guide.Get();
    if (!styleGuide) {
        ConsoleReport(kConsoleLevelError, nullptr, "style idle: style guide \"%s\" does not load", file.c_str());
        return;
    }
    String className, groupName;
    SplitIdleName(name, className, groupName);
    ActingPaletteClass* paletteClass = styleGuide->FindPaletteClass(className);
    // -1 asks for no particular group. An unknown group is reported, but the class is still
    // requested with -1. An unknown class skips the group search and goes on as null.
    int32_t groupID = -1;
    if (paletteClass && !groupName.empty()) {
        if (ActingPaletteGroup* group = paletteClass->FindPaletteGroup(groupName))
            groupID = group->GetUniqueID();
        else
            ConsoleReport(kConsoleLevelError, nullptr, "style idle: no group \"%s\" in class \"%s\"", groupName.c_str(),
                          className.c_str());
    }
    PaletteClassMonitor::RequestPaletteClass(slot, mpAgent->GetName(), Handle<StyleGuide>(guide), paletteClass, groupID,
                                             owner);
}

// A request with an empty guide, no class, no group and no owner stands for "nothing" in the slot.
void Style::ClearSlot(int32_t slot) {
    if (mpAgent)
        PaletteClassMonitor::RequestPaletteClass(slot, mpAgent->GetName(), Handle<StyleGuide>(), nullptr, -1, -1);
}

// ---- Style-idle values --------------------------------------------------------------------------------

bool Style::OnStyleValueApplied(PlaybackController* controller, AnimationValueInterfaceBase* value) {
    PropertySet* props = Props();
    if (!controller || !value || !props)
        return false;
    for (int32_t slot = 1; slot <= kSlotCount; ++slot) {
        const bool idleKey = value->mName == GetStyleIdleKey(slot);
        if (!idleKey && value->mName != GetStyleGuideKey(slot))
            continue;
        Ptr<PlaybackController>& held = idleKey ? mIdleKeyControllers[slot - 1] : mGuideKeyControllers[slot - 1];
        // Each key accepts one controller at a time: the first keeps it until OnControllerEnded,
        // and a later one is refused with a warning, even if it is the same controller.
        if (held) {
            ConsoleReport(kConsoleLevelWarning, nullptr, "agent \"%s\": style key driven twice",
                          mpAgent->GetName().c_str());
            return false;
        }
        held = controller;
        if (!props->ExistKey(value->mName, true))
            props->AddKey(value->mName, GetTypeDescription<String>());
        // Driving an idle key switches the style idles on; driving a guide key alone does not.
        if (idleKey)
            SetStyleIdlesOn(props, true);
        // In persistent mode the callbacks date from set-up, and a second registration would
        // handle each change twice.
        if (!sPersistentBehavior) {
            if (idleKey)
                AddIdleCallback(slot);
            else
                AddGuideCallback(slot);
        }
        return true;
    }
    return true;
}

void Style::EndIdleKeyController(int32_t slot) {
    PropertySet* props = Props();
    // Removed before the key is emptied below, so that the reset does not come back as an idle
    // change.
    if (!sPersistentBehavior)
        RemoveIdleCallback(slot);
    PaletteClassStatus* status = nullptr;
    PaletteClassMonitor::GetCurrentStatus(slot, mpAgent->GetName(), status);
    // The slot is reset only if it has no status or its status has no owner. With an owner of 7,
    // say, the idles stay on and the key keeps its text; with -1 both are reset.
    if (props && (!status || status->mOwnerID == -1)) {
        SetStyleIdlesOn(props, false);
        if (!sPersistentBehavior)
            props->SetKeyValue(GetStyleIdleKey(slot), String());
        // In persistent mode the slots are cleared by OnStyleIdlesOnChanged, when the switch above
        // turns the key off.
        if (status && !sPersistentBehavior)
            ClearSlot(slot);
    }
    mIdleKeyControllers[slot - 1] = nullptr;
}

void Style::EndGuideKeyController(int32_t slot) {
    if (!sPersistentBehavior) {
        // As with the idle key, the callback goes first. The emptied key therefore does not reach
        // StyleGuideChanged, and mStyleGuideNames keeps the last name.
        RemoveGuideCallback(slot);
        if (PropertySet* props = Props())
            props->SetKeyValue(GetStyleGuideKey(slot), String());
    }
    mGuideKeyControllers[slot - 1] = nullptr;
}

void Style::OnControllerEnded(PlaybackController* controller) {
    if (!controller)
        return;
    // The slots may hold the last counts on the controller. This extra one keeps it alive while
    // the loop goes on comparing against it.
    Ptr<PlaybackController> hold(controller);
    // The loop does not stop at the first match, because one controller can drive several style
    // keys. Within a slot the idle key ends before the guide key.
    for (int32_t slot = 1; slot <= kSlotCount; ++slot) {
        if (mIdleKeyControllers[slot - 1].Get() == controller)
            EndIdleKeyController(slot);
        if (mGuideKeyControllers[slot - 1].Get() == controller)
            EndGuideKeyController(slot);
    }
}

TypeDescription* TypeDescriptionGetter<Style>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Style> builder(sDescription);
    return builder.Get();
}
