// The animated value classes as the engine's start-up registers them: every family class once, the
// mixer and computed-value operations on the value types, and the same set after a restart.
#include "animation/AnimatedValueRegistration.h"
#include "animation/K3VertexSampleData.h"
#include "meta/MetaOperation.h"
#include "meta/RegisterAllTypes.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"
#include "script_api/EngineFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The value types whose keyed, compressed and constant classes the start-up registration builds,
// in the order it builds them.
const char* const kFamilyValueTypes[] = {
    "AnimOrChore",
    "bool",
    "Color",
    "float",
    "Handle<D3DMesh>",
    "Handle<Dlg>",
    "Handle<Font>",
    "Handle<PhonemeTable>",
    "Handle<PropertySet>",
    "Handle<SoundData>",
    "Handle<K3Texture>",
    "int",
    "PhonemeKey",
    "Quaternion",
    "ScriptEnum",
    "String",
    "K3VertexBufferSample<K3PositionSampleData,K3HeapAllocator>",
    "K3VertexBufferSample<K3NormalSampleData,K3HeapAllocator>",
    "Transform",
    "Vector3",
    "Polar",
};

const char* const kFamilyClasses[] = {"KeyframedValue", "CompressedKeys", "SingleValue"};

std::vector<std::string> FamilyNames() {
    std::vector<std::string> names;
    for (const char* value : kFamilyValueTypes) {
        for (const char* family : kFamilyClasses)
            names.push_back(std::string(family) + "<" + value + ">");
    }
    return names;
}

// The registry's descriptions, from the tail of its list to the head.
std::vector<std::string> RegistryNames() {
    std::vector<std::string> names;
    for (TypeDescription* d = TypeRegistry::GetFirst(); d; d = d->mpNext)
        names.push_back(d->mpName ? d->mpName : "");
    std::reverse(names.begin(), names.end());
    return names;
}

// The vertex sample descriptions are built on first use, not at start-up.
void BuildVertexSampleDescriptions() {
    GetTypeDescription<K3PositionSample>();
    GetTypeDescription<K3NormalSample>();
}

class AnimatedValueRegistrationTest : public ::testing::Test {
protected:
    void SetUp() override { StartTypes(); }
    void TearDown() override { TypeRegistry::Shutdown(); }

    // As the engine starts: every folder wired, then the whole registration on a fresh registry.
    static void StartTypes() {
        TypeRegistry::Shutdown();
        InstallEngineFolders();
        RegisterAllTypes();
    }
};

// After start-up every family class is in the registry exactly once. (Lookups move descriptions to
// the head of the list, so its order is not the order they were built in.)
TEST_F(AnimatedValueRegistrationTest, EveryFamilyClassIsRegisteredOnce) {
    const std::vector<std::string> registry = RegistryNames();
    for (const std::string& name : FamilyNames()) {
        SCOPED_TRACE(name);
        EXPECT_EQ(std::count(registry.begin(), registry.end(), name), 1);
        TypeDescription* type = FindTypeDescription(Symbol(name.c_str()));
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->GetTypeName(), name.c_str());
    }
    // The chore handle has the keyed class only.
    EXPECT_NE(FindTypeDescription(Symbol("KeyframedValue<Handle<Chore>>")), nullptr);
    EXPECT_EQ(FindTypeDescription(Symbol("CompressedKeys<Handle<Chore>>")), nullptr);
    EXPECT_EQ(FindTypeDescription(Symbol("SingleValue<Handle<Chore>>")), nullptr);
}

// Which value types answer the mixer (7) and computed-value (48) operations once the types are up.
struct ValueOperationCase {
    const char* mpType;
    bool mbMixer;
    bool mbComputed;
};

const ValueOperationCase kValueOperationCases[] = {
    {"Vector3", true, true},
    {"Quaternion", true, true},
    {"Transform", true, true},
    {"float", true, true},
    {"int", true, true},
    {"bool", true, true},
    {"String", true, true},
    {"Color", true, true},
    {"AnimOrChore", true, true},
    {"PhonemeKey", true, true},
    {"Polar", true, true},
    {"SkeletonPose", true, false},
    {"Handle<D3DMesh>", true, true},
    {"Handle<Dlg>", true, true},
    {"Handle<Font>", true, true},
    {"Handle<PhonemeTable>", true, true},
    {"Handle<PropertySet>", true, true},
    {"Handle<SoundData>", true, true},
    {"Handle<K3Texture>", true, true},
    {"Handle<Chore>", true, true},
    {"K3VertexBufferSample<K3PositionSampleData,K3HeapAllocator>", true, false},
    {"K3VertexBufferSample<K3NormalSampleData,K3HeapAllocator>", true, false},
};

TEST_F(AnimatedValueRegistrationTest, ValueTypesCarryTheMixerAndComputedValueOperations) {
    BuildVertexSampleDescriptions();
    for (const ValueOperationCase& c : kValueOperationCases) {
        SCOPED_TRACE(c.mpType);
        TypeDescription* type = FindTypeDescription(Symbol(c.mpType));
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->GetOperation(eMetaOpCreateAnimMixer) != nullptr, c.mbMixer);
        EXPECT_EQ(type->GetOperation(eMetaOpCreateComputedValue) != nullptr, c.mbComputed);
    }
}

// Shutdown clears every description; a second start builds the same set, in the same order, with
// the same operations.
TEST_F(AnimatedValueRegistrationTest, ARestartRebuildsTheSameDescriptions) {
    const std::vector<std::string> first = RegistryNames();
    TypeRegistry::Shutdown();
    EXPECT_EQ(TypeRegistry::GetFirst(), nullptr);
    EXPECT_EQ(FindTypeDescription(Symbol("KeyframedValue<float>")), nullptr);
    StartTypes();
    EXPECT_EQ(RegistryNames(), first);
    for (const std::string& name : FamilyNames()) {
        SCOPED_TRACE(name);
        TypeDescription* type = FindTypeDescription(Symbol(name.c_str()));
        ASSERT_NE(type, nullptr);
        EXPECT_TRUE(type->IsInitialized());
    }
    BuildVertexSampleDescriptions();
    for (const ValueOperationCase& c : kValueOperationCases) {
        SCOPED_TRACE(c.mpType);
        TypeDescription* type = FindTypeDescription(Symbol(c.mpType));
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->GetOperation(eMetaOpCreateAnimMixer) != nullptr, c.mbMixer);
    }
}

} // namespace
