// Phoneme-table files read from untrusted bytes: the input is read as "x.ptable"; when the reader
// accepts it, every entry's name, length and playability is asked, one entry is prepared without an
// agent, the table is written, the written bytes are read again and written once more, and the two
// writes must be identical. No object cache exists here, so resource names bind to nothing. A
// fault, a read outside the data or a leak traps under the sanitizers.
//
// MakePtableFileSeeds lays seeds with the table writer; tests/chore/PtableFileFuzzReplayTest
// replays them.
#include "animation/AnimatedValueRegistration.h"
#include "animation/AnimationWiring.h"
#include "animation/PlaybackController.h"
#include "chore/PhonemeTable.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/resource/HandleObjectInfo.h"
#include "tests/chore/ChoreFixtures.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

std::vector<std::vector<uint8_t>> MakePtableFileSeeds();

namespace {

void RegisterPtableTypesOnce() {
    static const bool sDone = [] {
        InstallAnimationFolder(); // the pair and handle types an entry is made of
        RegisterTypesForTests();
        return true;
    }();
    (void)sDone;
}

void PtableQuery(PhonemeTable& table) {
    Set<Symbol> phonemes;
    table.CollectPhonemes(phonemes);
    for (const auto& [phoneme, entry] : table.mAnimations) {
        (void)table.GetAnimationName(phoneme);
        (void)table.GetAnimationLength(phoneme);
    }
    Ptr<PlaybackController> controller(new PlaybackController());
    if (!table.mAnimations.empty())
        (void)table.PrepareAnimation(table.mAnimations.begin()->first, nullptr, controller.Get());
    controller->Kill();
    controller = nullptr;
    PlaybackController::PurgeUnreferenced();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RegisterPtableTypesOnce();
    {
        auto table = std::make_unique<PhonemeTable>();
        if (table->ReadFileBytes(data, size, "x.ptable")) {
            PtableQuery(*table);
            const std::vector<uint8_t> written = table->WriteFileBytes();
            table.reset();
            auto again = std::make_unique<PhonemeTable>();
            if (written.empty() || !again->ReadFileBytes(written.data(), written.size(), "y.ptable"))
                __builtin_trap();
            if (again->WriteFileBytes() != written)
                __builtin_trap();
        }
    }
    HandleObjectInfo::DeleteUnreferenced();
    return 0;
}

std::vector<std::vector<uint8_t>> MakePtableFileSeeds() {
    RegisterPtableTypesOnce();
    std::vector<std::vector<uint8_t>> seeds;
    {
        PhonemeTable empty;
        seeds.push_back(empty.WriteFileBytes());
    }
    {
        PhonemeTable mouth;
        mouth.mName = String("mouth.ptable");
        for (const char* phoneme : {"AA", "EE", "MM"}) {
            Handle<Animation> animation;
            animation.SetObject(String((std::string("mouth_") + phoneme + ".anm").c_str()));
            mouth.AddAnimation(Symbol(phoneme), animation);
        }
        Handle<Chore> chore;
        chore.SetObject(String("mouth_fv.chore"));
        mouth.AddChore(Symbol("FV"), chore);
        mouth.GetEntry(Symbol("custom")).mRelativePriority = -3;
        seeds.push_back(mouth.WriteFileBytes());
    }
    return seeds;
}
