#pragma once
// A phoneme table ("ptable" resource): for each mouth shape, named by the Symbol of its phoneme
// ("AA", "MM", ...; letter case does not matter), the animation or chore that shows it and a
// relative priority. A new table holds the twelve default phonemes with empty entries; a file read
// into it overlays its entries on them, so defaults the file does not name stay empty.
//
// Lookups never insert, except GetEntry, AddAnimation and AddChore. Entries resolve their resources
// on demand (loading them); an entry whose resource cannot be had is simply not playable.
//
// Stored form: the default member-by-member form: mName, then the map (count, then per entry in key
// order the Symbol and the entry: its pair's two handle names, then the priority). Main thread only.
#include "animation/AnimOrChore.h"
#include "core/Map.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "meta/RegisteredTypes.h"
#include "meta/TypeName.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class Agent;
class Animation;
class PlaybackController;

class PhonemeTable {
public:
    struct PhonemeEntry {
        AnimOrChore mAnimation;
        int32_t mRelativePriority = 0;
    };
    using EntryMap = Map<Symbol, PhonemeEntry>;
    // Entries under String keys: a registered container type no table member uses.
    using NamedEntryMap = Map<String, PhonemeEntry>;

    // The default phonemes, in insertion order.
    static constexpr int32_t kDefaultPhonemeCount = 12;
    static const char* GetDefaultPhonemeName(int32_t index);

    // Empty name, the default phoneme set.
    PhonemeTable();

    // The phoneme's entry, inserted empty when missing.
    PhonemeEntry& GetEntry(const Symbol& phoneme);
    // The phoneme's entry, or null.
    const PhonemeEntry* FindEntry(const Symbol& phoneme) const;
    // The entry (made if missing) holds only this animation or chore; its priority stays.
    void AddAnimation(const Symbol& phoneme, const Handle<Animation>& animation);
    void AddChore(const Symbol& phoneme, const Handle<Chore>& chore);

    // The entry's resource name; empty without an entry.
    String GetAnimationName(const Symbol& phoneme) const;
    // The entry's length in seconds; 0 without an entry.
    float GetAnimationLength(const Symbol& phoneme) const;
    // Inserts every phoneme whose entry resolves to an animation or a chore.
    void CollectPhonemes(Set<Symbol>& phonemes) const;
    // The animation that shows the phoneme on the agent under the controller: the entry's animation
    // (locked for the controller's lifetime), else the animation of the chore agent that plays the
    // chore on the agent (the agent's own chore agent, else "default"; the chore instance hangs on
    // the controller). Null when there is none.
    Animation* PrepareAnimation(const Symbol& phoneme, Agent* agent, PlaybackController* controller) const;

    // Every entry's resource loaded (eMetaOpLoadDependentResources of the pair); false when one failed.
    bool LoadDependentResources() const;

    // The whole file through the table's description; empty when it cannot be written.
    std::vector<uint8_t> WriteFileBytes();
    // Reads a whole file over a new table's default set (over no entries at all without
    // defaults); false (the table back to a new one) when the stream fails or is refused.
    bool ReadFileBytes(const uint8_t* data, size_t size, const char* name, bool defaults = true);

    String mName;
    EntryMap mAnimations;
};

QV_TYPE_NAME(PhonemeTable::PhonemeEntry, "PhonemeTable::PhonemeEntry");
QV_DECLARE_TYPE_DESCRIPTION(PhonemeTable::PhonemeEntry);

// The description of PhonemeTable (the start-up list's entry).
TypeDescription* GetPhonemeTableDescription();
// Gives the start-up list's PhonemeTable entries their descriptions; called from the folder's
// install, before the type registration.
void InstallPhonemeTableTypes();
