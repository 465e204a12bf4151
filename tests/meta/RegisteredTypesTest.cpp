// Owners of externally listed types give their getters before the registration, and keep them
// across engine restarts (registry shutdown and a new registration). Its own program: it shuts the
// registry down.
#include "meta/HandleReflection.h"
#include "meta/RegisterAllTypes.h"
#include "meta/RegisteredTypes.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"

#include <gtest/gtest.h>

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

} // namespace
