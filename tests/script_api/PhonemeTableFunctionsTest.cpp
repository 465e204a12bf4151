// PhonemeTableAddAnimation over the fixture pack: a table, an animation, a chore and a sound entered
// in the object cache; the row fills the loaded table in memory.
#include "script_api/AnimationScriptFixture.h"
#include "animation/Animation.h"
#include "chore/Chore.h"
#include "chore/PhonemeTable.h"
#include "meta/resource/ObjectCache.h"

#include <string>

namespace phoneme_table_functions_test {

// Runs one script call per row, then reads the phoneme's entry straight from the C++ table object,
// so the check does not depend on what the call returns. SetUp puts that table and the objects
// named by the successful calls into the cache. The rows share the one table, so entries from
// earlier rows remain.
class PhonemeTableFunctionsTest : public AnimationScriptTest {
protected:
    void SetUp() override {
        // Goes straight to SceneScriptTest, so a SetUp of AnimationScriptTest's own would not run.
        SceneScriptTest::SetUp();
        mpTable = new PhonemeTable();
        // Non-purgable, so the raw mpTable stays valid while calls look the table up by name.
        ObjectCache::Get()->AddObject(String("x.ptable"), mpTable, GetPhonemeTableDescription())->SetNonPurgable(true);
        auto* animation = new Animation();
        animation->mLength = 1.0f;
        ObjectCache::Get()
            ->AddObject(String("mouth.anm"), animation, GetTypeDescription<Animation>())
            ->SetNonPurgable(true);
        auto* chore = new Chore();
        chore->mName = String("mouth.chore");
        ObjectCache::Get()->AddObject(String("mouth.chore"), chore, GetChoreDescription())->SetNonPurgable(true);
    }
    PhonemeTable* mpTable = nullptr;
};

TEST_F(PhonemeTableFunctionsTest, AnimationsAndChoresBecomeEntriesAndAnythingElseDoesNothing) {
    struct Case {
        const char* mpCall;
        const char* mpPhoneme;
        const char* mpExpected; // the phoneme's entry afterwards
    };
    // Rows expecting an empty entry read a phoneme no earlier row filled (MM, FV, SH); the entry
    // added as 'ee' is found again as EE.
    const Case cases[] = {
        {"PhonemeTableAddAnimation('x', 'AA', 'mouth.anm')", "AA", "mouth.anm"},
        {"PhonemeTableAddAnimation('x.ptable', 'ee', 'mouth.chore')", "EE", "mouth.chore"},
        {"PhonemeTableAddAnimation('x', 'MM', 'voice.wav')", "MM", ""},
        {"PhonemeTableAddAnimation('missing', 'MM', 'mouth.anm')", "MM", ""},
        {"PhonemeTableAddAnimation('../x', 'FV', 'mouth.anm')", "FV", ""},
        {"PhonemeTableAddAnimation('x', 'SH')", "SH", ""},
        {"PhonemeTableAddAnimation('x', {}, 'mouth.anm')", "SH", ""},
    };
    for (const Case& c : cases) {
        RunOne(c.mpCall);
        EXPECT_EQ(std::string(mpTable->GetAnimationName(Symbol(c.mpPhoneme)).c_str()), c.mpExpected) << c.mpCall;
    }
}

} // namespace phoneme_table_functions_test
