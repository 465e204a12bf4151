// qvtool ptable-dump's lines for a table written by the engine's writer and read back as stored.
#include "animation/AnimationWiring.h"
#include "common/TypeRegistrationForTests.h"
#include "chore/ChoreWiring.h"
#include "chore/PhonemeTable.h"
#include "common/ConsoleCapture.h"
#include "meta/resource/ObjectCache.h"
#include "tools/qvtool/QvToolCommands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace ptable_dump_test {

// Writes a table with one animation entry, one chore entry and one bare entry, reads it back from
// bytes and searches the printed text for each line. The last part reads a cut copy of the same
// bytes.
TEST(PtableDumpTest, PrintsTheNameAndEachStoredEntry) {
    RegisterTypesForTests();
    std::unique_ptr<ObjectCache> cache;
    if (!ObjectCache::Get())
        cache = std::make_unique<ObjectCache>();
    PhonemeTable written;
    written.mName = String("mouth.ptable");
    // A new table starts with 12 entries, as the last check shows; without clearing them the dump
    // would not count 3.
    written.mAnimations.clear();
    Handle<Animation> aa;
    aa.SetObject(String("mouth_aa.anm"));
    written.AddAnimation(Symbol("AA"), aa);
    Handle<Chore> fv;
    fv.SetObject(String("mouth_fv.chore"));
    written.AddChore(Symbol("FV"), fv);
    // Asking for an absent entry adds it, which makes this the third stored one.
    written.GetEntry(Symbol("zz_custom")).mRelativePriority = 4;
    const std::vector<uint8_t> bytes = written.WriteFileBytes();
    ASSERT_FALSE(bytes.empty());

    PhonemeTable read;
    ASSERT_TRUE(read.ReadFileBytes(bytes.data(), bytes.size(), "mouth.ptable", false));
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    QvToolPtableDumpPrint(out, "mouth.ptable", read);
    // The stream must be closed before text and size are read, since only a flush or close updates
    // them; the buffer is then the caller's to free.
    std::fclose(out);
    const std::string dump(text, size);
    std::free(text);
    EXPECT_NE(dump.find("phoneme table \"mouth.ptable\", 3 stored entries"), std::string::npos) << dump;
    EXPECT_NE(dump.find("AA       animation \"mouth_aa.anm\" chore \"\" priority 0"), std::string::npos) << dump;
    EXPECT_NE(dump.find("FV       animation \"\" chore \"mouth_fv.chore\" priority 0"), std::string::npos) << dump;
    char hash[40];
    // A name the dump cannot spell out is printed as its 64-bit hash in 16 hex digits.
    std::snprintf(hash, sizeof(hash), "%016llx", static_cast<unsigned long long>(Symbol("zz_custom").mCrc64));
    EXPECT_NE(dump.find(std::string(hash) + " animation \"\" chore \"\" priority 4"), std::string::npos) << dump;

    PhonemeTable damaged;
    EXPECT_FALSE(damaged.ReadFileBytes(bytes.data(), bytes.size() - 3, "cut.ptable", false));
    EXPECT_EQ(damaged.mAnimations.size(), 12u) << "a refused file leaves a new table";
}

} // namespace ptable_dump_test
