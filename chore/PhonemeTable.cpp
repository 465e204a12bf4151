/*
 * Maps phoneme symbols to an animation or chore each, and turns a phoneme into something a
 * playback controller can play on an agent. A new table already holds an entry for each default
 * phoneme; adding to a phoneme fills its entry or makes one, while the const lookups never create
 * any. Reading and writing a table as bytes goes through the serialize operation of its type
 * description, which is built on first request near the end. The same description carries the
 * operations that set the table's name and load what its entries refer to.
 */
#include "chore/PhonemeTable.h"

#include "meta/ObjectStreamBytes.h"
#include "animation/Animation.h"
#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "core/FileInterface_MemBuffer.h"
#include "core/FileMemory.h"
#include "meta/ContainerReflection.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"
#include "meta/ValueTypeReflection.h"
#include "scene/Agent.h"

namespace {

// Twelve names, indexes 0 to 11; the position matters only to GetDefaultPhonemeName, since the map
// orders its entries by symbol.
const char* const kDefaultPhonemes[PhonemeTable::kDefaultPhonemeCount] = {"AA", "EE", "I",  "O",  "U",  "MM",
                                                                          "FV", "TH", "LL", "NN", "SH", "Default"};

} // namespace

const char* PhonemeTable::GetDefaultPhonemeName(int32_t index) {
    // An index outside 0 to 11 gives an empty string, not null, so the result can be used without
    // a test.
    return index >= 0 && index < kDefaultPhonemeCount ? kDefaultPhonemes[index] : "";
}

PhonemeTable::PhonemeTable() {
    for (const char* name : kDefaultPhonemes)
        mAnimations.emplace(Symbol(name), PhonemeEntry());
}

// Creates an empty entry for an unknown phoneme. Use FindEntry where the table must not grow.
PhonemeTable::PhonemeEntry& PhonemeTable::GetEntry(const Symbol& phoneme) { return mAnimations[phoneme]; }

const PhonemeTable::PhonemeEntry* PhonemeTable::FindEntry(const Symbol& phoneme) const {
    auto found = mAnimations.lower_bound(phoneme);
    // lower_bound answers the first key not less than the phoneme, which may be a different one,
    // so the key has to be compared as well.
    return found != mAnimations.end() && found->first == phoneme ? &found->second : nullptr;
}

void PhonemeTable::AddAnimation(const Symbol& phoneme, const Handle<Animation>& animation) {
    // Only the entry's mAnimation is touched; a relative priority set earlier stays.
    GetEntry(phoneme).mAnimation.SetAnimation(animation);
}

void PhonemeTable::AddChore(const Symbol& phoneme, const Handle<Chore>& chore) {
    GetEntry(phoneme).mAnimation.SetChore(chore);
}

String PhonemeTable::GetAnimationName(const Symbol& phoneme) const {
    const PhonemeEntry* entry = FindEntry(phoneme);
    return entry ? entry->mAnimation.GetName() : String();
}

float PhonemeTable::GetAnimationLength(const Symbol& phoneme) const {
    const PhonemeEntry* entry = FindEntry(phoneme);
    return entry ? entry->mAnimation.GetLength() : 0.0f;
}

void PhonemeTable::CollectPhonemes(Set<Symbol>& phonemes) const {
    // Adds to the given set without clearing it, so the phonemes of several tables can be gathered
    // in one.
    for (const auto& [phoneme, entry] : mAnimations)
        if (entry.mAnimation.IsValid())
            phonemes.insert(phoneme);
}

bool PhonemeTable::LoadDependentResources() const {
    bool ok = true;
    // The combining assignment does not stop at the first failure, so each entry is still asked
    // for its object. An entry with an empty name needs nothing and counts as loaded.
    for (const auto& [phoneme, entry] : mAnimations)
        ok &= entry.mAnimation.GetObject() != nullptr || entry.mAnimation.GetName().empty();
    return ok;
}

Animation* PhonemeTable::PrepareAnimation(const Symbol& phoneme, Agent* agent, PlaybackController* controller) const {
    const PhonemeEntry* entry = FindEntry(phoneme);
    if (!entry || !controller)
        return nullptr;
    if (Animation* animation = entry->mAnimation.GetAnimation()) {
        // A plain animation needs no agent; its record is locked by the controller, so the
        // resource stays while it plays.
        controller->AddLockedResource(entry->mAnimation.mhAnim.GetHandleObjectInfo());
        return animation;
    }
    Chore* chore = GetTypedHandleObject(entry->mAnimation.mhChore);
    if (!chore || !agent)
        return nullptr;
    // A chore has to be instantiated on the controller first, because what gets played is the part
    // of it that drives this one agent.
    ChoreInst* instance = ChoreInst::Create(chore, controller);
    if (!instance)
        return nullptr;
    // The chore's agent of the same name is preferred, then the one called "default"; with neither
    // the phoneme cannot be played and the answer is null.
    int32_t index = chore->FindAgentIndex(agent->GetName());
    if (index < 0)
        index = chore->FindAgentIndex(String("default"));
    ChoreAgent* choreAgent = index >= 0 ? chore->GetAgent(index) : nullptr;
    if (!choreAgent)
        return nullptr;
    instance->AddAgentInst(choreAgent, agent);
    ChoreAgentInst* agentInst = instance->FindAgentInst(agent);
    // The result points at the mixers of the agent's instance, not at a resource, so it must not
    // be used after that instance is gone.
    return agentInst ? &agentInst->GetMixers() : nullptr;
}

std::vector<uint8_t> PhonemeTable::WriteFileBytes() {
    TypeDescription* type = GetPhonemeTableDescription();
    return WriteObjectStreamBytes(this, type, type->GetOperation(eMetaOpSerialize));
}

bool PhonemeTable::ReadFileBytes(const uint8_t* data, size_t size, const char* name, bool defaults) {
    *this = PhonemeTable();
    // With defaults set, reading starts from the twelve default entries; otherwise it starts from
    // an empty map.
    if (!defaults)
        mAnimations.clear();
    TypeDescription* type = GetPhonemeTableDescription();
    const bool ok = ReadObjectStreamBytes(this, type, type->GetOperation(eMetaOpSerialize), data, size, name);
    // A failed read may have filled the table partly, so it is reset to a new table with the
    // default entries, even when defaults is false. The former contents are lost either way.
    if (!ok)
        *this = PhonemeTable();
    return ok;
}

// ---- Descriptions --------------------------------------------------------------------------------

namespace {

PhonemeTable& Table(void* object) { return *static_cast<PhonemeTable*>(object); }

int32_t SerializeTable(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    const int32_t result = TypeRegistry::DefaultSerialize(object, description, member, userData);
    // An error on the stream counts as failure even when the default serializer reports success.
    if (result == eOpFailed || !userData || static_cast<MetaStream*>(userData)->HasError())
        return eOpFailed;
    return eOpDone;
}

int32_t SetTableName(void* object, TypeDescription*, MemberDescription*, void* userData) {
    if (!object || !userData)
        return eOpFailed;
    Table(object).mName = *static_cast<const String*>(userData);
    return eOpDone;
}

// Fails when a single named entry does not resolve, though the others have been asked for by then.
int32_t LoadTableDependents(void* object, TypeDescription*, MemberDescription*, void*) {
    return object && Table(object).LoadDependentResources() ? eOpDone : eOpFailed;
}

} // namespace

TypeDescription* TypeDescriptionGetter<PhonemeTable::PhonemeEntry>::Get() {
    using Entry = PhonemeTable::PhonemeEntry;
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Entry> builder(sDescription);
    // Static, like the description they are added to, so that they live as long as it does.
    static MemberDescription sAnimation, sPriority;
    QV_META_MEMBER(builder, sAnimation, Entry, mAnimation);
    QV_META_MEMBER(builder, sPriority, Entry, mRelativePriority);
    return builder.Get();
}

TypeDescription* GetPhonemeTableDescription() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<PhonemeTable> builder(sDescription);
    builder.SetExtension("ptable");
    static MemberDescription sName, sAnimations;
    QV_META_MEMBER(builder, sName, PhonemeTable, mName, 0x20);
    QV_META_MEMBER(builder, sAnimations, PhonemeTable, mAnimations);
    static OperationNode sSerialize, sSetName, sDependents;
    // SerializeTable is what WriteFileBytes and ReadFileBytes get when they ask this description
    // for eMetaOpSerialize.
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &SerializeTable)
        .InstallOperation(sSetName, eMetaOpSetObjectName, &SetTableName)
        .InstallOperation(sDependents, eMetaOpLoadDependentResources, &LoadTableDependents);
    return builder.Get();
}

void InstallPhonemeTableTypes() {
    // Only the getters are handed over, so no description is built by this call itself.
    SetExternalTypeGetter("PhonemeTable", &GetPhonemeTableDescription);
    SetExternalTypeGetter("Map<Symbol,PhonemeTable::PhonemeEntry,less<Symbol>>",
                          &GetTypeDescription<PhonemeTable::EntryMap>);
    SetExternalTypeGetter("Map<String,PhonemeTable::PhonemeEntry,less<String>>",
                          &GetTypeDescription<PhonemeTable::NamedEntryMap>);
}
