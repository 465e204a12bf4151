// Owners of externally listed types give their getters before the registration, and keep them
// across engine restarts (registry shutdown and a new registration); a description handed out is
// final, so an ask or an owner out of order stops the program. Its own program: it shuts the registry
// down. The order cases run in processes of their own (death tests), from a registry nothing asked.
#include "core/DebugString.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/RegisterAllTypes.h"
#include "meta/RegisteredTypes.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TypeDescription* OwnedSceneDescription() {
    static TypeDescription sDescription;
    if (!sDescription.IsInitialized()) {
        sDescription.Initialize("Scene");
        sDescription.mSize = 16;
    }
    return &sDescription;
}

int32_t CountNamed(const char* name) {
    const Symbol symbol(name);
    int32_t count = 0;
    for (TypeDescription* d = TypeRegistry::GetFirst(); d; d = d->mpNext)
        count += d->mNameSymbol == symbol ? 1 : 0;
    return count;
}

TEST(RegisteredTypesTest, OwnerGettersReplaceThePlaceholdersAcrossRestarts) {
    TypeRegistry::Shutdown();
    ASSERT_TRUE(SetExternalTypeGetter("Scene", &OwnedSceneDescription));
    RegisterAllTypes();
    EXPECT_EQ(GetTypeDescription<Scene>(), OwnedSceneDescription());
    EXPECT_EQ(FindTypeDescription(Symbol("Scene")), OwnedSceneDescription());
    EXPECT_EQ(CountNamed("Scene"), 1);

    TypeRegistry::Shutdown();
    EXPECT_EQ(FindTypeDescription(Symbol("Handle<Scene>")), nullptr);
    RegisterAllTypes();
    ASSERT_NE(FindTypeDescription(Symbol("Handle<Scene>")), nullptr);
    EXPECT_NE(FindTypeDescription(Symbol("Handle<Scene>"))->GetOperation(eMetaOpSerialize), nullptr);
    EXPECT_EQ(FindTypeDescription(Symbol("Scene")), OwnedSceneDescription());
    EXPECT_EQ(CountNamed("Handle<Scene>"), 1);

    TypeDescription* owned = OwnedSceneDescription();
    TypeRegistry::Shutdown();
    EXPECT_TRUE(SetExternalTypeGetter("Scene", nullptr));
    RegisterAllTypes();
    TypeDescription* placeholder = FindTypeDescription(Symbol("Scene"));
    ASSERT_NE(placeholder, nullptr);
    EXPECT_NE(placeholder, owned);
    EXPECT_EQ(placeholder->mpFunctions, nullptr);
    EXPECT_EQ(CountNamed("Scene"), 1);
}

TypeDescription* OwnedStartupDescription() {
    static TypeDescription sDescription;
    if (!sDescription.IsInitialized()) {
        sDescription.Initialize("OwnedStartupType");
        sDescription.mSize = 4;
    }
    return &sDescription;
}

// A name this layer does not list is the owner's own start-up type: registered by every
// registration after this layer's list, and out of the list again when the owner takes it back.
TEST(RegisteredTypesTest, AnOwnersStartupTypeJoinsTheRegistration) {
    TypeRegistry::Shutdown();
    const int32_t before = GetStartupTypeCount();
    EXPECT_FALSE(IsExternalTypeName("OwnedStartupType"));
    ASSERT_TRUE(SetExternalTypeGetter("OwnedStartupType", &OwnedStartupDescription));
    ASSERT_TRUE(SetExternalTypeGetter("OwnedStartupType", &OwnedStartupDescription)); // again: one entry
    EXPECT_TRUE(IsExternalTypeName("OwnedStartupType"));
    EXPECT_EQ(GetStartupTypeCount(), before + 1);
    EXPECT_STREQ(GetStartupTypeName(before), "OwnedStartupType");
    for (int restart = 0; restart < 2; ++restart) {
        RegisterAllTypes();
        EXPECT_EQ(FindTypeDescription(Symbol("OwnedStartupType")), OwnedStartupDescription()) << restart;
        EXPECT_EQ(CountNamed("OwnedStartupType"), 1) << restart;
        EXPECT_EQ(GetExternalTypeDescription("OwnedStartupType"), OwnedStartupDescription()) << restart;
        TypeRegistry::Shutdown();
    }
    EXPECT_TRUE(SetExternalTypeGetter("OwnedStartupType", nullptr));
    EXPECT_EQ(GetStartupTypeCount(), before);
    EXPECT_FALSE(IsExternalTypeName("OwnedStartupType"));
    RegisterAllTypes();
    EXPECT_EQ(FindTypeDescription(Symbol("OwnedStartupType")), nullptr);
}

// In a process of its own: whatever ran before in this one leaves no trace.
class RegisteredTypesOrderTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(RegisteredTypesOrderTest, AnAskBeforeTheOwnersRegisteredStopsTheProgram) {
    EXPECT_DEATH(GetTypeDescription<Scene>(), "\"Scene\" asked for before the folders registered their types");
    EXPECT_DEATH(GetExternalTypeDescription("LanguageRes"),
                 "\"LanguageRes\" asked for before the folders registered their types");
}

TEST_F(RegisteredTypesOrderTest, AnOwnerAfterItsPlaceholderWasHandedOutStopsTheProgram) {
    EXPECT_DEATH(
        {
            RegisterAllTypes();
            GetTypeDescription<Scene>(); // no owner: the placeholder
            SetExternalTypeGetter("Scene", &OwnedSceneDescription);
        },
        "\"Scene\" gets its owner after its placeholder was handed out");
}

// The name is how files find the type: an owner whose getter answers another type stops the program.
TEST_F(RegisteredTypesOrderTest, AnOwnersGetterOfAnotherTypeStopsTheProgram) {
    EXPECT_DEATH(
        {
            SetExternalTypeGetter("OwnedStartupTypo", &OwnedStartupDescription);
            RegisterAllTypes();
        },
        "the owner of \"OwnedStartupTypo\" gives \"OwnedStartupType\"");
}

// An owner's description may be handed out as soon as the owner gave it, before the registration.
TEST_F(RegisteredTypesOrderTest, AnOwnedTypeIsHandedOutBeforeTheRegistration) {
    EXPECT_EXIT(
        {
            SetExternalTypeGetter("Scene", &OwnedSceneDescription);
            const bool owned = GetTypeDescription<Scene>() == OwnedSceneDescription();
            RegisterAllTypes();
            std::exit(owned && FindTypeDescription(Symbol("Scene")) == OwnedSceneDescription() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The scalar types, String and DebugString come with their operations, whichever is asked first.
TEST_F(RegisteredTypesOrderTest, IntrinsicDescriptionsComeWithTheirOperations) {
    struct Case {
        TypeDescription* (*mpGetter)();
        int32_t mOperation;
    };
    const Case cases[] = {
        {&GetTypeDescription<float>, eMetaOpSerialize},        {&GetTypeDescription<int>, eMetaOpArithmetic},
        {&GetTypeDescription<String>, eMetaOpFromString},      {&GetTypeDescription<DebugString>, eMetaOpToString},
        {&GetTypeDescription<unsigned long>, eMetaOpToString}, {&GetTypeDescription<bool>, eMetaOpEquivalence},
    };
    for (const Case& first : cases) {
        EXPECT_EXIT(
            {
                first.mpGetter();
                bool complete = true;
                for (const Case& c : cases)
                    complete = complete && c.mpGetter()->GetOperation(c.mOperation) != nullptr;
                std::exit(complete ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << first.mpGetter()->GetTypeName().c_str();
    }
}

} // namespace
