// Style guides read from untrusted bytes: the input is loaded as "a.style" through the type's load
// path; when it loads, the guide is written, the written bytes are loaded again as "b.style" and
// written once more (the two writes must match, else a trap), every class is looked up by its names
// and copied (CopyFrom) into a class of a second guide, the resource names are collected, and
// everything is unloaded. A fault, a read outside the data, a leak or a hang traps under the
// sanitizers.
//
// MakeStyleFileSeeds lays seeds with the guide writer (the demo's guides, an older embedded form);
// tests/chore/StyleFileFuzzReplayTest replays them.
#include "meta/TypeRegistry.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "tests/chore/ActingFixtures.h"
#include "tools/demo_builder/ActingSource.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

std::vector<std::vector<uint8_t>> MakeStyleFileSeeds();

namespace {

// Lookups, names and copies of every class of a loaded guide.
void StyleFileExercise(StyleGuide& guide) {
    StyleGuide copies;
    for (int32_t i = 0; i < guide.GetNumPaletteClasses(); ++i) {
        ActingPaletteClass* paletteClass = guide.GetPaletteClass(i);
        if (!guide.FindPaletteClass(paletteClass->mName) || !paletteClass->GetDefaultPaletteGroup())
            __builtin_trap(); // a class answers to its name and always has a group
        for (const String& alternate : paletteClass->GetAlternateNames())
            (void)guide.FindPaletteClass(alternate);
        ActingPaletteClass* copy = copies.AddPaletteClass(false);
        copy->CopyFrom(*paletteClass, copies, copies.GetOverridableValuesHandle());
        if (copy->GetPaletteGroups().GetSize() != paletteClass->GetPaletteGroups().GetSize())
            __builtin_trap();
    }
    Set<String> names;
    guide.CollectResourceNames(names);
    (void)guide.GetDefaultPaletteClass();
}

std::vector<uint8_t> StyleFileWrite(StyleGuide& guide) { return WriteActingObject(guide, kMetaMagicSymbolB); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RegisterActingTypesOnce();
    // Resource names bind to records of a cache of this input's own.
    std::unique_ptr<ObjectCache> cache = ObjectCache::Get() ? nullptr : std::make_unique<ObjectCache>();
    {
        std::unique_ptr<StyleGuide> guide(
            LoadActingObject<StyleGuide>(std::vector<uint8_t>(data, data + size), "a.style"));
        if (guide) {
            const std::vector<uint8_t> written = StyleFileWrite(*guide);
            StyleFileExercise(*guide);
            guide.reset();
            std::unique_ptr<StyleGuide> again(LoadActingObject<StyleGuide>(written, "b.style"));
            if (!again || StyleFileWrite(*again) != written)
                __builtin_trap();
        }
    }
    HandleObjectInfo::DeleteUnreferenced();
    return 0;
}

std::vector<std::vector<uint8_t>> MakeStyleFileSeeds() {
    RegisterActingTypesOnce();
    std::unique_ptr<ObjectCache> cache = ObjectCache::Get() ? nullptr : std::make_unique<ObjectCache>();
    std::vector<std::vector<uint8_t>> seeds;
    {
        StyleGuide empty;
        seeds.push_back(WriteActingObject(empty));
        StyleGuide hero;
        FillDemoHeroStyle(hero);
        hero.GetPaletteClass(0)->GetPalettes()[0]->GetResource(0)->SetPriority(3);
        seeds.push_back(StyleFileWrite(hero));
        seeds.push_back(WriteActingObject(hero));
        // The older form: classes embedded by value, the default by position.
        StyleGuide older;
        for (int32_t id : {7, 9}) {
            ActingPaletteClass embedded;
            embedded.miUniqueID = id;
            embedded.AddNewPalette()->AddResource(String("a.anm"));
            older.mPaletteClasses.Add(embedded);
        }
        older.mDefPaletteClassIndex = 1;
        seeds.push_back(WriteChoreStream([&](MetaStream& stream) {
            TypeRegistry::DefaultSerialize(&older, GetTypeDescription<StyleGuide>(), nullptr, &stream);
        }));
    }
    HandleObjectInfo::DeleteUnreferenced();
    return seeds;
}
