/*
 * Builds, copies, reads, writes and tears down a class of acting palettes with its groups. The Ptr
 * arrays do not delete what they refer to, so this code deletes palettes and groups itself, after
 * taking each out of its array slot. A palette names its group by id, and the class names its
 * default group the same way, so the copying paths carry ids over and the read path repairs ids
 * that match no group. Palettes and groups draw their ids from the class's own generator. When the
 * class gets another override set, the palettes' sets must be given it as their parent.
 */
#include "chore/ActingPaletteClass.h"

#include "chore/ActingPalette.h"
#include "chore/ActingPaletteGroup.h"
#include "chore/PaletteClassMonitor.h"
#include "core/ConsoleBase.h"
#include "core/ConsoleGuards.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/TypeRegistry.h"

namespace {

// Serialize sets this in mFlags before the members are written, and again after a read has
// replaced mFlags.
constexpr uint32_t kSerializedFlag = 0x1;

} // namespace

// The default group is added at once, so a new class already keeps the rule of having at least one
// group.
ActingPaletteClass::ActingPaletteClass() { AddDefaultPaletteGroup(); }

// Deep: palettes and groups are duplicated with their ids, and the palettes' sets take the copy's
// set as parent.
ActingPaletteClass::ActingPaletteClass(const ActingPaletteClass& other)
    : UID::Generator(other), UID::Owner(static_cast<const UID::Owner&>(other)), ActingOverridablePropOwner(other) {
    // The bases are copied by now, which DuplicateFrom needs: its last step hands out this copy's
    // own set as the palettes' parent.
    DuplicateFrom(other);
}

// Takes the palettes and groups; the source keeps none.
ActingPaletteClass::ActingPaletteClass(ActingPaletteClass&& other) noexcept
    : UID::Generator(other), UID::Owner(static_cast<const UID::Owner&>(other)), ActingOverridablePropOwner(other) {
    // Only the two arrays change hands. The bases and plain members are copied, and the source's
    // destructor then finds no palette or group to delete.
    TakeFrom(other);
}

ActingPaletteClass& ActingPaletteClass::operator=(const ActingPaletteClass& other) {
    // Without this check a self-assignment would delete the palettes and groups it is about to
    // copy.
    if (this == &other)
        return *this;
    // DuplicateFrom appends, so both arrays have to be empty before it runs.
    DeletePalettes();
    DeleteGroups();
    UID::Generator::operator=(other);
    UID::Owner::operator=(other);
    ActingOverridablePropOwner::operator=(other);
    DuplicateFrom(other);
    return *this;
}

ActingPaletteClass& ActingPaletteClass::operator=(ActingPaletteClass&& other) noexcept {
    if (this == &other)
        return *this;
    // The old objects must be deleted here, since TakeFrom overwrites the arrays and would only
    // drop the pointers to them.
    DeletePalettes();
    DeleteGroups();
    UID::Generator::operator=(other);
    UID::Owner::operator=(other);
    ActingOverridablePropOwner::operator=(other);
    TakeFrom(other);
    return *this;
}

void ActingPaletteClass::DuplicateFrom(const ActingPaletteClass& source) {
    CopyContentFrom(source);
    // The duplicates keep their ids, so the copied mDefaultPaletteGroupID and each palette's
    // mGroupMembershipUID find the new groups without being translated.
    for (const Ptr<ActingPaletteGroup>& group : source.mPaletteGroupPtrs)
        mPaletteGroupPtrs.Add(Ptr<ActingPaletteGroup>(new ActingPaletteGroup(*group)));
    for (const Ptr<ActingPalette>& palette : source.mPalettePtrs)
        mPalettePtrs.Add(Ptr<ActingPalette>(new ActingPalette(*palette)));
    ReparentPalettes();
}

void ActingPaletteClass::TakeFrom(ActingPaletteClass& source) {
    CopyContentFrom(source);
    mPalettePtrs = std::move(source.mPalettePtrs);
    mPaletteGroupPtrs = std::move(source.mPaletteGroupPtrs);
    // Clearing leaves the source's arrays empty whatever state the move left them in, so no object
    // is deleted by two classes.
    source.mPalettePtrs.ClearElements();
    source.mPaletteGroupPtrs.ClearElements();
    ReparentPalettes();
}

// The palettes' sets take this class's set as parent (when it has one: a class without a set has
// palettes only when it never made one, which AddNewPalette rules out).
void ActingPaletteClass::ReparentPalettes() {
    if (!GetOverridableValues() || mPalettePtrs.GetSize() == 0)
        return;
    const Handle<PropertySet> parent = GetOverridableValuesHandle();
    for (const Ptr<ActingPalette>& palette : mPalettePtrs)
        palette->SetOverridableParent(parent);
}

ActingPaletteClass::~ActingPaletteClass() {
    // The statuses end while the palettes and groups still exist; the deletions below must stay
    // after this call.
    PaletteClassMonitor::DeleteStatusesOfClass(this);
    DeletePalettes();
    DeleteGroups();
}

// The leading :: is needed, because inside the class the plain name finds this member function and
// not the global template.
TypeDescription* ActingPaletteClass::GetTypeDescription() const { return ::GetTypeDescription<ActingPaletteClass>(); }

// Copies the plain members only. The callers handle the two pointer arrays, since copying those
// here would leave two classes deleting the same objects.
void ActingPaletteClass::CopyContentFrom(const ActingPaletteClass& source) {
    mName = source.mName;
    mAlternateNames = source.mAlternateNames;
    mDefaultPaletteGroupID = source.mDefaultPaletteGroupID;
    mFlags = source.mFlags;
    mInstantChange = source.mInstantChange;
}

void ActingPaletteClass::DeletePalettes() {
    for (int32_t i = mPalettePtrs.GetSize() - 1; i >= 0; --i) {
        ActingPalette* palette = mPalettePtrs[i];
        // The slot is cleared first, so the Ptr lets go of an object that is still alive.
        mPalettePtrs[i] = nullptr;
        delete palette;
    }
    mPalettePtrs.ClearElements();
}

void ActingPaletteClass::DeleteGroups() {
    for (int32_t i = mPaletteGroupPtrs.GetSize() - 1; i >= 0; --i) {
        ActingPaletteGroup* group = mPaletteGroupPtrs[i];
        mPaletteGroupPtrs[i] = nullptr;
        delete group;
    }
    mPaletteGroupPtrs.ClearElements();
}

// Each call adds another group and makes it the default, even when the class already has one.
ActingPaletteGroup* ActingPaletteClass::AddDefaultPaletteGroup() {
    ActingPaletteGroup* group = AddPaletteGroup(String("Default"));
    mDefaultPaletteGroupID = group->miUniqueID;
    return group;
}

// Takes the name as it is, with no check for duplicates. The class keeps ownership of the returned
// group.
ActingPaletteGroup* ActingPaletteClass::AddPaletteGroup(const String& name) {
    auto* group = new ActingPaletteGroup();
    mPaletteGroupPtrs.Add(Ptr<ActingPaletteGroup>(group));
    group->miUniqueID = GetNextUniqueID(true);
    group->mWeight = 1.0f;
    group->mName = name;
    return group;
}

ActingPaletteGroup* ActingPaletteClass::AddNewPaletteGroup(const String& name) {
    if (!name.empty())
        return AddPaletteGroup(name);
    // Bounded: n groups rule out at most n numbers.
    for (int32_t n = 1;; ++n) {
        // With groups "Default", "New Group 1" and "new group 2", n = 1 and n = 2 are taken, since
        // case is ignored, and the result is "New Group 3".
        String candidate = String("New Group ") + String::FromInt(n);
        if (!FindPaletteGroup(candidate))
            return AddPaletteGroup(candidate);
    }
}

ActingPaletteGroup* ActingPaletteClass::FindPaletteGroup(const String& name) const {
    for (const Ptr<ActingPaletteGroup>& group : mPaletteGroupPtrs) {
        if (group->mName.EqualsIgnoreCase(name))
            return group;
    }
    return nullptr;
}

ActingPaletteGroup* ActingPaletteClass::FindPaletteGroupByID(int32_t id) const {
    for (const Ptr<ActingPaletteGroup>& group : mPaletteGroupPtrs) {
        if (group->miUniqueID == id)
            return group;
    }
    return nullptr;
}

ActingPaletteGroup* ActingPaletteClass::GetDefaultPaletteGroup() const {
    if (ActingPaletteGroup* group = FindPaletteGroupByID(mDefaultPaletteGroupID))
        return group;
    // Null comes back only for a class without groups, as it is during a read between dropping the
    // old groups and adding the first new one.
    return mPaletteGroupPtrs.GetSize() > 0 ? mPaletteGroupPtrs[0].Get() : nullptr;
}

ActingPalette* ActingPaletteClass::AddNewPalette() {
    // The palette starts in the default group by id, so a change of default later on does not move
    // it.
    auto* palette = new ActingPalette(mDefaultPaletteGroupID);
    mPalettePtrs.Add(Ptr<ActingPalette>(palette));
    palette->miUniqueID = GetNextUniqueID(true);
    palette->SetOverridableParent(GetOverridableValuesHandle());
    return palette;
}

void ActingPaletteClass::RemovePalette(int32_t id) {
    for (int32_t i = 0; i < mPalettePtrs.GetSize(); ++i) {
        ActingPalette* palette = mPalettePtrs[i];
        if (palette->miUniqueID != id)
            continue;
        // The entry leaves the array before the palette is deleted. Only the first palette with
        // the id goes, and an unknown id changes nothing.
        mPalettePtrs.RemoveElement(i);
        delete palette;
        return;
    }
}

bool ActingPaletteClass::AnswersTo(const String& name) const {
    if (mName.EqualsIgnoreCase(name))
        return true;
    for (const String& alternate : mAlternateNames) {
        if (alternate.EqualsIgnoreCase(name))
            return true;
    }
    return false;
}

void ActingPaletteClass::CopyFrom(const ActingPaletteClass& source, UID::Generator& generator,
                                  const Handle<PropertySet>& newParent) {
    if (&source == this)
        return;
    // The overrides come first, because the palettes copied below take the resulting set as their
    // parent.
    CopyOverridesFrom(source, *this, newParent);
    DeleteGroups();
    // AddPaletteGroup draws a fresh id, which Assign then replaces with the source group's.
    for (const Ptr<ActingPaletteGroup>& group : source.mPaletteGroupPtrs)
        AddPaletteGroup(group->mName)->Assign(*group);
    // Set only after the groups are made, so the ids drawn for them do not count. The palettes
    // below draw from this value onwards, so their temporary ids come from the source's unused
    // range.
    miNextUniqueID = source.miNextUniqueID;
    mDefaultPaletteGroupID = source.mDefaultPaletteGroupID;
    mAlternateNames = source.mAlternateNames;
    mName = source.mName;
    // The first palette is always the first match for its own id, so each pass removes exactly one
    // and the loop ends even if ids repeat.
    while (mPalettePtrs.GetSize() > 0)
        RemovePalette(mPalettePtrs[0]->miUniqueID);
    const Handle<PropertySet> parent = GetOverridableValuesHandle();
    for (const Ptr<ActingPalette>& palette : source.mPalettePtrs) {
        ActingPalette* copy = AddNewPalette();
        ActingPalette::CopyFrom(*palette, *copy, *this, parent);
        // Must follow ActingPalette::CopyFrom, which gives the copy a new id.
        copy->miUniqueID = palette->miUniqueID;
    }
    // The class's own id comes from the generator passed in, not from the one that numbers its
    // palettes and groups.
    miUniqueID = generator.GetNextUniqueID(true);
}

// Repairs well-formed but inconsistent data; true when anything was repaired (each repair reported).
bool ActingPaletteClass::RepairAfterRead() {
    bool repaired = false;
    // The order of the repairs matters: a group must exist, then have an id, before the default
    // can name it, and the default must be valid before stray palettes are moved to it.
    if (mPaletteGroupPtrs.GetSize() == 0) {
        AddDefaultPaletteGroup();
        repaired = true;
    }
    for (const Ptr<ActingPalette>& palette : mPalettePtrs) {
        if (palette->miUniqueID < 1) {
            palette->miUniqueID = GetNextUniqueID(true);
            ConsoleReport(kConsoleLevelError, nullptr, "palette class \"%s\": palette without id", mName.c_str());
            repaired = true;
        }
    }
    for (const Ptr<ActingPaletteGroup>& group : mPaletteGroupPtrs) {
        if (group->miUniqueID < 1) {
            group->miUniqueID = GetNextUniqueID(true);
            ConsoleReport(kConsoleLevelError, nullptr, "palette class \"%s\": group without id", mName.c_str());
            repaired = true;
        }
    }
    if (!FindPaletteGroupByID(mDefaultPaletteGroupID)) {
        // For example, with groups 3 and 4 and a default of 7, the default becomes 3, and a
        // palette that names group 7 is moved to 3 below.
        mDefaultPaletteGroupID = mPaletteGroupPtrs[0]->miUniqueID;
        ConsoleReport(kConsoleLevelError, nullptr, "palette class \"%s\": default group missing", mName.c_str());
        repaired = true;
    }
    for (const Ptr<ActingPalette>& palette : mPalettePtrs) {
        if (!FindPaletteGroupByID(palette->mGroupMembershipUID)) {
            palette->mGroupMembershipUID = mDefaultPaletteGroupID;
            ConsoleReport(kConsoleLevelError, nullptr, "palette class \"%s\": palette \"%s\" in no group",
                          mName.c_str(), palette->mName.c_str());
            repaired = true;
        }
    }
    return repaired;
}

namespace {

// Reads a count of records of at least four bytes each; past the bytes left the stream fails.
bool ReadRecordCount(MetaStream& stream, uint32_t& count) {
    stream.SerializeUInt32(count);
    // With 40 bytes left, a count of 10 passes and 11 fails, so a corrupt count cannot start a
    // long run of allocations.
    if (stream.IsReading() && !stream.HasError() && count > stream.GetBytesLeft() / 4)
        stream.SetError();
    return !stream.HasError();
}

} // namespace

// The stored order is the plain members, the palette count and palettes, then the group count and
// groups. Reading must follow the same order.
int32_t ActingPaletteClass::Serialize(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto* paletteClass = static_cast<ActingPaletteClass*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!paletteClass || !stream)
        return eOpFailed;
    ActingPaletteClass& self = *paletteClass;
    const bool writing = stream->IsWriting();
    if (writing) {
        self.mFlags.Set(kSerializedFlag);
    } else {
        // Records are appended on reading, so the existing groups, the constructor's "Default"
        // among them, have to go first. The id -1 matches no group if the read stops early.
        self.DeleteGroups();
        self.mDefaultPaletteGroupID = -1;
    }
    TypeRegistry::DefaultSerialize(&self, ::GetTypeDescription<ActingPaletteClass>(), nullptr, stream);
    self.mFlags.Set(kSerializedFlag);
    TypeDescription* paletteType = ::GetTypeDescription<ActingPalette>();
    TypeDescription* groupType = ::GetTypeDescription<ActingPaletteGroup>();
    uint32_t count = uint32_t(self.mPalettePtrs.GetSize());
    if (writing) {
        stream->SerializeUInt32(count);
        for (const Ptr<ActingPalette>& palette : self.mPalettePtrs)
            PerformMetaOperation(palette.Get(), paletteType, nullptr, eMetaOpSerialize, stream);
        count = uint32_t(self.mPaletteGroupPtrs.GetSize());
        stream->SerializeUInt32(count);
        for (const Ptr<ActingPaletteGroup>& group : self.mPaletteGroupPtrs)
            PerformMetaOperation(group.Get(), groupType, nullptr, eMetaOpSerialize, stream);
    } else {
        // AddNewPalette and AddPaletteGroup draw a placeholder id for each record, which the
        // record then replaces. Keeping the value here and putting it back after each list stops
        // those placeholders from using up ids.
        const int32_t next = self.GetNextUniqueID(true);
        if (ReadRecordCount(*stream, count)) {
            for (uint32_t i = 0; i < count && !stream->HasError(); ++i)
                PerformMetaOperation(self.AddNewPalette(), paletteType, nullptr, eMetaOpSerialize, stream);
        }
        self.miNextUniqueID = next;
        // The stream gives each group its name and id; a placeholder name keeps the read linear.
        if (!stream->HasError() && ReadRecordCount(*stream, count)) {
            for (uint32_t i = 0; i < count && !stream->HasError(); ++i)
                PerformMetaOperation(self.AddPaletteGroup(String()), groupType, nullptr, eMetaOpSerialize, stream);
        }
        self.miNextUniqueID = next;
    }
    // Runs after a failed read too, so even then the class is left with a group and a valid
    // default.
    bool repaired = self.RepairAfterRead();
    // ReparentPalettes does nothing for a class without a set, so the set has to be made first.
    if (self.mPalettePtrs.GetSize() > 0)
        self.EnsureOverridableValues();
    self.ReparentPalettes();
    if (repaired) {
        ConsoleReport(kConsoleLevelError, nullptr, "palette class \"%s\": repaired", self.mName.c_str());
        // A repair is noted on the stream, but the return value depends on the stream's error
        // state alone.
        stream->NoteProblem();
    }
    return stream->HasError() ? eOpFailed : eOpDone;
}

int32_t ActingPaletteClass::LoadDependents(void* object, TypeDescription*, MemberDescription*, void*) {
    auto* paletteClass = static_cast<ActingPaletteClass*>(object);
    if (!paletteClass)
        return eOpFailed;
    TypeDescription* pairType = ::GetTypeDescription<AnimOrChore>();
    // A failed pair is only reported, by name when it can give one; it does not affect the result
    // of LoadDependents.
    auto loadPair = [pairType](AnimOrChore& pair) {
        if (PerformMetaOperation(&pair, pairType, nullptr, eMetaOpLoadDependentResources, nullptr) != eOpFailed)
            return;
        String name;
        if (PerformMetaOperation(&pair, pairType, nullptr, eMetaOpGetObjectName, &name) != eOpFailed)
            ConsolePrintf("\"%s\": Failed to load all dependant resources.\n", name.c_str());
    };
    for (const Ptr<ActingPaletteGroup>& group : paletteClass->mPaletteGroupPtrs) {
        loadPair(group->mIdle);
        loadPair(group->mTransitionIn);
        loadPair(group->mTransitionOut);
        for (ActingPaletteGroup::Transition& transition : group->mTransitions)
            loadPair(transition.mResource);
    }
    bool ok = true;
    TypeDescription* paletteType = ::GetTypeDescription<ActingPalette>();
    for (const Ptr<ActingPalette>& palette : paletteClass->mPalettePtrs) {
        const int32_t result =
            PerformMetaOperation(palette.Get(), paletteType, nullptr, eMetaOpLoadDependentResources, nullptr);
        if (result == eOpFailed) {
            String name;
            if (PerformMetaOperation(palette.Get(), paletteType, nullptr, eMetaOpGetObjectName, &name) != eOpFailed)
                ConsolePrintf("\"%s\": Failed to load all dependant resources.\n", name.c_str());
        }
        // The palette has already been asked to load at this point, so one failure does not keep
        // the later palettes from loading. Any result other than eOpDone makes the whole operation
        // fail.
        ok = ok && result == eOpDone;
    }
    return ok ? eOpDone : eOpFailed;
}
