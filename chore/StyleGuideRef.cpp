/*
 * Keeps a reference to one palette class valid while its guide is replaced or its stored form is
 * converted. ApplyOverride swaps the guide and finds the matching class in the new one, and
 * Serialize turns an older class position into an id. Both the guide handle and the class id must
 * change together, since an id has meaning only within its guide.
 */
#include "chore/StyleGuideRef.h"

#include "chore/ActingPaletteClass.h"
#include "chore/StyleGuide.h"
#include "chore/StyleGuideMapper.h"
#include "core/ConsoleGuards.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/TypeRegistry.h"

// The copy constructor and operator= both come through here, so a new member must be added here
// and in operator==. Copying mOverridden keeps a copy of a redirected reference from being
// redirected again.
StyleGuideRef& StyleGuideRef::Assign(const StyleGuideRef& other) {
    if (this == &other)
        return *this;
    mhStyleGuide = other.mhStyleGuide;
    mOverridden = other.mOverridden;
    mPaletteClassUID = other.mPaletteClassUID;
    mPaletteClassGroupUID = other.mPaletteClassGroupUID;
    mPaletteClassIndex = other.mPaletteClassIndex;
    mPalettesUsed = other.mPalettesUsed;
    return *this;
}

// A redirected reference differs from one that names the same class directly, because mOverridden
// is compared too.
bool operator==(const StyleGuideRef& a, const StyleGuideRef& b) {
    return a.mhStyleGuide.GetHandleObjectInfo() == b.mhStyleGuide.GetHandleObjectInfo() &&
           a.mPaletteClassUID == b.mPaletteClassUID && a.mPaletteClassGroupUID == b.mPaletteClassGroupUID &&
           a.mOverridden == b.mOverridden && a.mPaletteClassIndex == b.mPaletteClassIndex &&
           a.mPalettesUsed == b.mPalettesUsed;
}

void StyleGuideRef::SetPaletteClassUID(int32_t uid) {
    mPaletteClassUID = uid;
    if (uid == -1)
        return;
    // If the guide cannot be had, the id stays unchecked. In a guide with ids 3 and 5, setting 7
    // ends as -1.
    StyleGuide* guide = mhStyleGuide.Get();
    if (!guide || guide->FindPaletteClassByID(uid))
        return;
    ConsoleReport(kConsoleLevelError, nullptr, "style guide \"%s\": no class %d", mhStyleGuide.GetObjectName().c_str(),
                  uid);
    mPaletteClassUID = -1;
}

ActingPaletteClass* StyleGuideRef::GetPaletteClass() const {
    StyleGuide* guide = mhStyleGuide.Get();
    return guide ? guide->FindPaletteClassByID(mPaletteClassUID) : nullptr;
}

void StyleGuideRef::ApplyOverride() {
    StyleGuide* guide = mOverridden ? nullptr : mhStyleGuide.Get();
    if (!guide)
        return;
    // Each early return leaves the reference untouched and mOverridden false, so a later call
    // tries again.
    const Handle<StyleGuide> overrideHandle = StyleGuideOverrideLookup(mhStyleGuide);
    StyleGuide* overrideGuide = overrideHandle.IsNull() ? nullptr : overrideHandle.Get();
    ActingPaletteClass* current = overrideGuide ? GetPaletteClass() : nullptr;
    if (!current)
        return;
    ActingPaletteClass* target = nullptr;
    // The default class maps to the other guide's default even when their names differ. Other
    // classes match by main name only, ignoring case.
    if (current == guide->GetDefaultPaletteClass()) {
        target = overrideGuide->GetDefaultPaletteClass();
    } else {
        for (int32_t i = 0; i < overrideGuide->GetNumPaletteClasses() && !target; ++i) {
            ActingPaletteClass* candidate = overrideGuide->GetPaletteClass(i);
            if (candidate->mName.EqualsIgnoreCase(current->mName))
                target = candidate;
        }
    }
    if (!target)
        return;
    // The handle changes first because SetPaletteClassUID checks the id against it. If "sad" has
    // id 7 here and 2 in the replacing guide, the reference ends with 2.
    mhStyleGuide = overrideHandle;
    SetPaletteClassUID(target->miUniqueID);
    mOverridden = true;
}

// Older data names the class by position: it becomes the class's id (or the guide's default), and
// the index is dropped.
int32_t StyleGuideRef::Serialize(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto* ref = static_cast<StyleGuideRef*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!ref || !stream)
        return eOpFailed;
    TypeRegistry::DefaultSerialize(ref, GetTypeDescription<StyleGuideRef>(), nullptr, stream);
    if (stream->HasError())
        return eOpFailed;
    if (ref->mPaletteClassIndex == -1)
        return eOpDone;
    if (StyleGuide* guide = ref->mhStyleGuide.Get()) {
        const int32_t index = ref->mPaletteClassIndex;
        // With class ids 4 and 9, index 1 gives 9, while index 5 gives the guide's default id.
        if (index >= 0 && index < guide->GetNumPaletteClasses()) {
            ref->mPaletteClassUID = guide->GetPaletteClass(index)->miUniqueID;
        } else if (guide->GetDefaultPaletteClass()) {
            ref->mPaletteClassUID = guide->mDefPaletteClassID;
            ConsoleReport(kConsoleLevelError, nullptr, "style guide reference: class index %d out of range", index);
        }
    }
    ConsoleReport(kConsoleLevelError, nullptr, "style guide reference: older class index converted");
    ref->mPaletteClassIndex = -1;
    stream->NoteProblem();
    return eOpDone;
}
