/*
 * Builds, searches, reads and writes a list of palette classes together with the property set they
 * inherit from. The constructor creates the default keys and then lays the preferences over them;
 * AddPaletteClass hooks each new class under that set. A read takes the plain members first, then
 * either converts the embedded classes of older data or reads the counted list, and
 * RepairAfterSerialize settles ids, the default class and the parents last. The guide owns the
 * classes in mPaletteClassPtrs and deletes them itself.
 */
#include "chore/StyleGuide.h"

#include "chore/ActingPalette.h"
#include "chore/ActingPaletteClass.h"
#include "chore/ActingPaletteGroup.h"
#include "chore/ActingResource.h"
#include "core/ConsoleBase.h"
#include "core/ConsoleGuards.h"
#include "engine/GameEngine.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/TypeRegistry.h"

#include <cmath>

namespace {

// Each preference name pairs with one acting key in ApplyPreferenceDefaults; a new pair needs a
// name here and a preset variable, a read and a write there.
const Symbol kPrefFadeTime("Auto-acted Animation Fade Time Default");
const Symbol kPrefPreDelay("Auto-acted Animation Pre-delay Default");
const Symbol kPrefPostDelay("Auto-acted Animation Post-delay Default");
const Symbol kPrefPriority("Auto-acted Animation Priority Default");
const Symbol kPrefBlending("Auto-acted Animation Blending Default");
const Symbol kPrefScaleRange("Auto-acted Animation Scale Range Default");
const Symbol kPrefContributionRange("Auto-acted Contribution Scale Range Default");

} // namespace

StyleGuide::StyleGuide() {
    // The default keys come first, so that the preference values written next replace them and are
    // not themselves overwritten.
    CreateDefaultKeys();
    ApplyPreferenceDefaults();
}

StyleGuide::~StyleGuide() {
    // The classes are deleted by hand, so dropping a Ptr is relied on not to destroy its object.
    // Each slot is emptied before the delete, which keeps the array from holding a pointer to a
    // destroyed class.
    for (int32_t i = 0; i < mPaletteClassPtrs.GetSize(); ++i) {
        ActingPaletteClass* paletteClass = mPaletteClassPtrs[i];
        mPaletteClassPtrs[i] = nullptr;
        delete paletteClass;
    }
    mPaletteClassPtrs.ClearElements();
    mPaletteClasses.ClearElements();
}

TypeDescription* StyleGuide::GetTypeDescription() const { return ::GetTypeDescription<StyleGuide>(); }

// The auto-acted defaults of the preferences, each kept at its own default when absent.
void StyleGuide::ApplyPreferenceDefaults() {
    // Without preferences, or without a set of its own, the guide keeps what CreateDefaultKeys
    // gave it.
    PropertySet* prefs = GameEngine::GetPreferencesSet();
    PropertySet* set = GetOverridableValues();
    if (!prefs || !set)
        return;
    // These presets are the fallbacks and must stand before the reads, since an absent preference
    // leaves its variable as it is: with no fade time stored, 0.25 is written to the set, and with
    // no priority, 30.
    float fadeTime = 0.25f, preDelay = 0.0f, postDelay = 0.0f;
    int32_t priority = 30;
    TangentModeValue blending;
    blending.mVal = 4;
    TRange<float> scale{1.0f, 1.0f}, contribution{1.0f, 1.0f};
    prefs->GetKeyValue(kPrefFadeTime, fadeTime, true);
    prefs->GetKeyValue(kPrefPreDelay, preDelay, true);
    prefs->GetKeyValue(kPrefPostDelay, postDelay, true);
    prefs->GetKeyValue(kPrefPriority, priority, true);
    prefs->GetKeyValue(kPrefBlending, blending, true);
    prefs->GetKeyValue(kPrefScaleRange, scale, true);
    prefs->GetKeyValue(kPrefContributionRange, contribution, true);
    set->SetKeyValue(acting_keys::kFadeTime, fadeTime, true);
    set->SetKeyValue(acting_keys::kPreDelay, preDelay, true);
    set->SetKeyValue(acting_keys::kPostDelay, postDelay, true);
    set->SetKeyValue(acting_keys::kPriority, priority, true);
    set->SetKeyValue(acting_keys::kBlending, blending, true);
    set->SetKeyValue(acting_keys::kScaleRange, scale, true);
    set->SetKeyValue(acting_keys::kContributionRange, contribution, true);
}

// The class joins the list before its id and parent are set, so the size test for the first class
// compares with 1, not 0. Readers pass false: the default id has then already been read from the
// stream and must not be replaced by the id of the first class added.
ActingPaletteClass* StyleGuide::AddPaletteClass(bool makeDefaultIfFirst) {
    auto* paletteClass = new ActingPaletteClass();
    mPaletteClassPtrs.Add(Ptr<ActingPaletteClass>(paletteClass));
    paletteClass->miUniqueID = GetNextUniqueID(true);
    paletteClass->SetOverridableParent(GetOverridableValuesHandle());
    if (makeDefaultIfFirst && mPaletteClassPtrs.GetSize() == 1)
        mDefPaletteClassID = paletteClass->miUniqueID;
    return paletteClass;
}

// Two full passes let a main name win over an alternate one whatever the order. If class 0 has the
// alternate "sad" and class 1 is named "Sad", a search for "sad" returns class 1. Among equal
// names the earlier class wins.
ActingPaletteClass* StyleGuide::FindPaletteClass(const String& name) const {
    for (const Ptr<ActingPaletteClass>& paletteClass : mPaletteClassPtrs) {
        if (paletteClass->mName.EqualsIgnoreCase(name))
            return paletteClass;
    }
    for (const Ptr<ActingPaletteClass>& paletteClass : mPaletteClassPtrs) {
        for (const String& alternate : paletteClass->GetAlternateNames()) {
            if (alternate.EqualsIgnoreCase(name))
                return paletteClass;
        }
    }
    return nullptr;
}

ActingPaletteClass* StyleGuide::FindPaletteClassByID(int32_t id) const {
    for (const Ptr<ActingPaletteClass>& paletteClass : mPaletteClassPtrs) {
        if (paletteClass->miUniqueID == id)
            return paletteClass;
    }
    return nullptr;
}

// Adds to what the set already holds, so one set can gather the names of several guides.
void StyleGuide::CollectResourceNames(Set<String>& names) const {
    for (const Ptr<ActingPaletteClass>& paletteClass : mPaletteClassPtrs) {
        for (const Ptr<ActingPaletteGroup>& group : paletteClass->GetPaletteGroups()) {
            names.insert(group->mIdle.GetName());
            names.insert(group->mTransitionIn.GetName());
            names.insert(group->mTransitionOut.GetName());
            for (const ActingPaletteGroup::Transition& transition : group->mTransitions)
                names.insert(transition.mResource.GetName());
        }
        for (const Ptr<ActingPalette>& palette : paletteClass->GetPalettes()) {
            for (const Ptr<ActingResource>& resource : palette->mResourcePtrs)
                names.insert(resource->mResource.GetName());
        }
    }
    // Handles that name nothing add the empty name, so it is removed once here instead of being
    // tested at every insert. An empty name the caller had put in goes too.
    names.erase(String());
}

// Older files embed their classes by value: each becomes a pointer class with its stored id.
void StyleGuide::ConvertEmbeddedClasses() {
    // AddPaletteClass draws a fresh id for every class, and the stored id is put back after the
    // copy, because the default id and StyleGuideRef name classes by id. Appending in the embedded
    // order keeps positions too, which RepairAfterSerialize needs to turn the older default index
    // into an id.
    const Handle<PropertySet> parent = GetOverridableValuesHandle();
    for (const ActingPaletteClass& embedded : mPaletteClasses) {
        const int32_t id = embedded.miUniqueID;
        ActingPaletteClass* paletteClass = AddPaletteClass(false);
        paletteClass->CopyFrom(embedded, *this, parent);
        paletteClass->miUniqueID = id;
    }
    while (mPaletteClasses.GetSize() > 0)
        mPaletteClasses.RemoveLast();
}

// Steps after the classes: fresh ids for classes without one, the default by the older index, a
// default that names no class. True when the stream is to be noted as repaired.
bool StyleGuide::RepairAfterSerialize(bool old, MetaStream& stream) {
    // Ids are repaired before anything else, since the steps below copy a class's id into
    // mDefPaletteClassID. Valid ids start at 1.
    for (const Ptr<ActingPaletteClass>& paletteClass : mPaletteClassPtrs) {
        if (paletteClass->miUniqueID < 1) {
            paletteClass->miUniqueID = GetNextUniqueID(true);
            ConsoleReport(kConsoleLevelError, nullptr, "style guide: class \"%s\" without id",
                          paletteClass->mName.c_str());
        }
    }
    const int32_t count = mPaletteClassPtrs.GetSize();
    bool indexed = false;
    // An index of -1 means that none was stored. With class ids 4, 7 and 9, index 2 makes 9 the
    // default, while index 5 is out of range and falls back to the first class, 4. With no classes
    // the index is just dropped.
    if (mDefPaletteClassIndex != -1) {
        if (mDefPaletteClassIndex >= 0 && mDefPaletteClassIndex < count) {
            mDefPaletteClassID = mPaletteClassPtrs[mDefPaletteClassIndex]->miUniqueID;
        } else if (count > 0) {
            mDefPaletteClassID = mPaletteClassPtrs[0]->miUniqueID;
            ConsoleReport(kConsoleLevelError, nullptr, "style guide: default class index %d out of range",
                          mDefPaletteClassIndex);
        }
        mDefPaletteClassIndex = -1;
        indexed = true;
    }
    // Runs after the index step, so it checks the default that step chose as well as one read
    // directly. A guide without classes keeps its default id, as there is nothing to fall back to.
    if (count > 0 && !FindPaletteClassByID(mDefPaletteClassID)) {
        mDefPaletteClassID = mPaletteClassPtrs[0]->miUniqueID;
        ConsoleReport(kConsoleLevelError, nullptr, "style guide: default class missing");
        stream.NoteProblem();
    }
    // AddPaletteClass set the parent before the class was read or copied into, so the link is set
    // again once the contents are final.
    if (count > 0) {
        const Handle<PropertySet> parent = GetOverridableValuesHandle();
        for (const Ptr<ActingPaletteClass>& paletteClass : mPaletteClassPtrs)
            paletteClass->SetOverridableParent(parent);
    }
    return old || indexed;
}

int32_t StyleGuide::Serialize(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto* guide = static_cast<StyleGuide*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!guide || !stream)
        return eOpFailed;
    const bool writing = stream->IsWriting();
    // When writing, the bit must be set before the members go out, because a reader decides from
    // it whether a counted list follows them.
    if (writing)
        guide->mFlags.Set(kCountedClasses);
    TypeRegistry::DefaultSerialize(guide, ::GetTypeDescription<StyleGuide>(), nullptr, stream);
    if (stream->HasError())
        return eOpFailed;
    // Taken before the bit is set below; afterwards older data could no longer be told apart.
    const bool old = !guide->mFlags.Test(kCountedClasses);
    if (old && guide->mPaletteClasses.GetSize() > 0)
        guide->ConvertEmbeddedClasses();
    guide->mFlags.Set(kCountedClasses);
    TypeDescription* classType = ::GetTypeDescription<ActingPaletteClass>();
    if (writing) {
        uint32_t count = uint32_t(guide->mPaletteClassPtrs.GetSize());
        stream->SerializeUInt32(count);
        for (const Ptr<ActingPaletteClass>& paletteClass : guide->mPaletteClassPtrs)
            PerformMetaOperation(paletteClass.Get(), classType, nullptr, eMetaOpSerialize, stream);
    } else if (!old) {
        uint32_t count = 0;
        // The count is checked against the bytes left before any class is created: with 400 bytes
        // left, a count of 101 sets the stream error and the loop does not run.
        stream->SerializeUInt32(count);
        // Every class takes far more than four bytes.
        if (!stream->HasError() && count > stream->GetBytesLeft() / 4)
            stream->SetError();
        // The ids AddPaletteClass draws in the loop are only temporary, so the counter is set back
        // afterwards: if 12 is drawn here and three classes are read, it stands at 12 again.
        const int32_t next = guide->GetNextUniqueID(true);
        for (uint32_t i = 0; i < count && !stream->HasError(); ++i)
            PerformMetaOperation(guide->AddPaletteClass(false), classType, nullptr, eMetaOpSerialize, stream);
        guide->miNextUniqueID = next;
    }
    if (stream->HasError())
        return eOpFailed;
    // Reached after writes as well, where old is false because the bit was set beforehand.
    if (guide->RepairAfterSerialize(old, *stream)) {
        ConsoleReport(kConsoleLevelError, nullptr, "style guide: older form converted");
        stream->NoteProblem();
    }
    return eOpDone;
}

int32_t StyleGuide::LoadDependents(void* object, TypeDescription*, MemberDescription*, void*) {
    auto* guide = static_cast<StyleGuide*>(object);
    if (!guide)
        return eOpFailed;
    // One class that fails does not stop the others from loading. Any result but eOpDone makes the
    // whole operation fail, yet only eOpFailed prints a line, and only if the class can give its
    // name. A guide without classes succeeds.
    bool ok = true;
    for (const Ptr<ActingPaletteClass>& paletteClass : guide->mPaletteClassPtrs) {
        TypeDescription* type = paletteClass->GetTypeDescription();
        const int32_t result =
            PerformMetaOperation(paletteClass.Get(), type, nullptr, eMetaOpLoadDependentResources, nullptr);
        if (result == eOpFailed) {
            String name;
            if (PerformMetaOperation(paletteClass.Get(), type, nullptr, eMetaOpGetObjectName, &name) != eOpFailed)
                ConsolePrintf("\"%s\": Failed to load all dependant resources.\n", name.c_str());
        }
        ok = ok && result == eOpDone;
    }
    return ok ? eOpDone : eOpFailed;
}

int32_t StyleGuide::MetaCollectResourceNames(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto* guide = static_cast<StyleGuide*>(object);
    auto* request = static_cast<ResourceNames*>(userData);
    // A request without a set counts as a failure, not as an empty answer.
    if (!guide || !request || !request->mpNames)
        return eOpFailed;
    guide->CollectResourceNames(*request->mpNames);
    return eOpDone;
}
