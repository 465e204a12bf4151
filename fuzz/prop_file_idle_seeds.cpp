// The property-file fuzzer's idle-slot seeds: preference sets holding "Idle Defaults" records, laid
// by the engine's writers with the chore folder's description and packed as the fuzzer's input (a
// lone a.prop). Linked where the chore folder is, so the fuzzer reads the records through their own
// serialiser rather than as unknown values.
#include "chore/IdleSlotDefaults.h"
#include "core/FileMemory.h"
#include "core/Symbol.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/MetaStream.h"
#include "meta/PropertySet.h"
#include "meta/SymbolReflection.h"

#include <cstdint>
#include <limits>
#include <vector>

std::vector<std::vector<uint8_t>> MakePropFileIdleSeeds();

namespace {

std::vector<uint8_t> WriteSet(PropertySet& set) {
    FileMemory file;
    {
        MetaStream stream;
        if (!stream.OpenFile(&file, MetaStream::eModeWrite))
            return {};
        stream.SetWriteMagic(kMetaMagicSymbolB);
        PerformMetaOperation(&set, GetTypeDescription<PropertySet>(), nullptr, eMetaOpSerialize, &stream);
        stream.Close();
    }
    return file.GetBytes();
}

// a.prop alone: its length, an empty b.prop, no c.prop.
std::vector<uint8_t> PackAlone(const std::vector<uint8_t>& a) {
    std::vector<uint8_t> input = {uint8_t(a.size()), uint8_t(a.size() >> 8), 0, 0};
    input.reserve(input.size() + a.size());
    input.insert(input.end(), a.begin(), a.end());
    return input;
}

IdleTransitionSettings Settings(float time, int32_t style) {
    IdleTransitionSettings settings;
    settings.mTransitionTime = time;
    settings.mTransitionStyle = style;
    settings.mTransitionStyleDummy = style;
    return settings;
}

void SetSlot(PropertySet& set, int32_t slot, const IdleSlotDefaults& record) {
    set.SetKeyValue(Symbol(GetIdleSlotDefaultsKeyName(slot)), record);
}

} // namespace

// A full record beside an unset one; times that are not finite and styles out of range; a slot key
// of another type and a record inside a nested set.
std::vector<std::vector<uint8_t>> MakePropFileIdleSeeds() {
    InstallIntrinsicOperations();
    GetTypeDescription<PropertySet>();
    GetTypeDescription<Symbol>();
    InstallIdleSlotDefaultsTypes();
    std::vector<std::vector<uint8_t>> seeds;

    PropertySet usual;
    IdleSlotDefaults slot;
    slot.mTransitionInDefault = Settings(0.25f, eIdleTransitionEase);
    slot.mTransitionDefault = Settings(1.0f, eIdleTransitionLinear);
    slot.mTransitionOutDefault = Settings(0.5f, eIdleTransitionLinear);
    slot.mSlotFriendlyName = Symbol("Idle Slot 1");
    SetSlot(usual, 2, slot);
    IdleSlotDefaults unset;
    unset.MakeUnset();
    SetSlot(usual, 1, unset);
    seeds.push_back(PackAlone(WriteSet(usual)));

    PropertySet odd;
    IdleSlotDefaults strange;
    strange.mTransitionInDefault = Settings(std::numeric_limits<float>::quiet_NaN(), 7);
    strange.mTransitionDefault = Settings(std::numeric_limits<float>::infinity(), 0);
    strange.mTransitionOutDefault = Settings(-std::numeric_limits<float>::infinity(), eIdleTransitionImmediate);
    strange.mBasePriority = IdleSlotDefaults::kUnsetPriority;
    SetSlot(odd, 11, strange);
    seeds.push_back(PackAlone(WriteSet(odd)));

    PropertySet mixed;
    mixed.SetKeyValue(Symbol(GetIdleSlotDefaultsKeyName(3)), 5);
    PropertySet inner;
    SetSlot(inner, 4, slot);
    mixed.SetKeyValue(Symbol("inner"), inner);
    SetSlot(mixed, 5, slot);
    seeds.push_back(PackAlone(WriteSet(mixed)));
    return seeds;
}
