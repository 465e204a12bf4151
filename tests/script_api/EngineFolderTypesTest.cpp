// The type half of the wiring list: with every folder's owners, the registration of all types
// builds each start-up type from its owner, whichever folder names it.
#include "common/TypeRegistrationForTests.h"

#include "meta/RegisteredTypes.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Every type the start-up registration builds.
const char* const kStartupNames[] = {
    "ActingOverridablePropOwner",
    "CameraFacingTypes",
    "Chore::EnumExtentsMode",
    "Color",
    "CompressedPhonemeKeys",
    "CompressedQuaternionKeys2",
    "CompressedSkeletonPoseKeys",
    "CompressedTransformKeys",
    "CompressedVector3Keys2",
    "CompressedVertexNormalKeys",
    "CompressedVertexPositionKeys",
    "DCArray<bool>",
    "DCArray<Color>",
    "DCArray<DCArray<String>>",
    "DCArray<float>",
    "DCArray<Handle<AnimOrChore>>",
    "DCArray<Handle<AudioData>>",
    "DCArray<Handle<SoundData>>",
    "DCArray<Handle<Chore>>",
    "DCArray<Handle<D3DMesh>>",
    "DCArray<Handle<PropertySet>>",
    "DCArray<Handle<Rules>>",
    "DCArray<Handle<Scene>>",
    "DCArray<Handle<K3Texture>>",
    "DCArray<HandleLock<Scene>>",
    "DCArray<Map<String,String,less<String>>>",
    "DCArray<int>",
    "DCArray<String>",
    "DCArray<Vector3>",
    "DialogItem::EnumPlaybackMode",
    "DlgChoice",
    "DlgChoicesChildPre",
    "DlgChoicesChildPost",
    "DlgConditionalCase",
    "DlgConditionInput",
    "DlgConditionRule",
    "DlgConditionTime",
    "DlgFolderChild",
    "DlgNodeChoices",
    "DlgNodeConditional",
    "DlgNodeChore",
    "DlgNodeExchange",
    "DlgNodeExit",
    "DlgNodeIdle",
    "DlgNodeJump",
    "DlgNodeLogic",
    "DlgNodeNotes",
    "DlgObjectProps",
    "DlgNodeScript",
    "DlgNodeSequence",
    "DlgNodeSequence::Element",
    "DlgNodeParallel",
    "DlgNodeParallel::PElement",
    "DlgNodeStart",
    "DlgNodeText",
    "DlgNodeWait",
    "DlgNodeMarker",
    "DlgNodeCancelChoices",
    "DlgObjID",
    "LanguageRes",
    "LanguageResProxy",
    "Map<DlgObjID,int,DlgObjIDLess>",
    "DlgNodeInstanceSequence::ElemInstanceData",
    "DCArray<DlgNodeInstanceSequence::ElemInstanceData>",
    "DlgNodeInstanceParallel::ElemInstanceData",
    "DCArray<DlgNodeInstanceParallel::ElemInstanceData>",
    "EnumPlatformType",
    "FilterArea",
    "Handle<D3DMesh>",
    "Handle<PhonemeTable>",
    "IdleSlotDefaults",
    "InverseKinematics",
    "InverseKinematicsAttach",
    "KeyframedValue<K3VertexBufferSample<K3NormalSampleData,K3HeapAllocator>>",
    "KeyframedValue<Handle<Chore>>",
    "LightType",
    "Map<int,LanguageResource,less<int>>",
    "Map<String,bool,less<String>>",
    "Map<String,float,less<String>>",
    "Map<String,int,less<String>>",
    "Map<String,PhonemeTable::PhonemeEntry,less<String>>",
    "Map<String,String,less<String>>",
    "Map<String,StyleGuideRef,less<String>>",
    "Map<Symbol,bool,less<Symbol>>",
    "Map<Symbol,PhonemeTable::PhonemeEntry,less<Symbol>>",
    "Map<Symbol,Symbol,less<Symbol>>",
    "Map<String,DCArray<String>,less<String>>",
    "Map<String,Vector3,less<String>>",
    "MovieCaptureInfo",
    "NavCam::EnumMode",
    "PhonemeKey",
    "PhonemeTable",
    "Polar",
    "Procedural_LookAt",
    "Procedural_LookAt::Constraint",
    "DCArray<Procedural_LookAt::Constraint>",
    "Procedural_LookAt_Value",
    "ProceduralEyes",
    "Rect",
    "Set<String,less<String>>",
    "SingleQuaternionValue",
    "SingleVector3Value",
    "SkeletonPoseValue",
    "SoundReverbPreset",
    "StringFilter",
    "Symbol",
    "Scene::AgentInfo",
    "TRange<float>",
    "UID::Generator",
    "UID::Owner",
    "Vector2",
    "Vector3",
    "K3RenderStateBlock",
    "K3SamplerStateBlock",
    "TextAlignmentType",
    "ZTestFunction",
    "K3EffectBinaryDataCg_GL",
    "KeyframedValue<AnimOrChore>",
};

} // namespace

// A placeholder has no size and no function table: each name must answer its owner's description,
// registered once, and the start-up list must name it.
TEST(EngineFolderTypesTest, EveryStartupTypeIsItsOwnersDescription) {
    // Registration has to come first: the lookups and the list walk below read the type registry
    // it fills.
    RegisterTypesForTests();
    // A set lets each name be looked up directly, and it folds repeats together, so the count
    // tested below is 0 or 1. The comparison runs from kStartupNames to the start-up list, so a
    // newly added start-up type is covered only once its name is added to the table above.
    std::set<std::string> listed;
    for (int32_t i = 0; i < GetStartupTypeCount(); ++i)
        listed.insert(GetStartupTypeName(i));
    for (const char* name : kStartupNames) {
        // The checks are the same for every name, so the trace adds the type's name to a failure
        // message that would otherwise not tell which one failed.
        SCOPED_TRACE(name);
        EXPECT_EQ(listed.count(name), 1u);
        // The names must be spelled as the types are registered, with no spaces after the commas
        // of template arguments, as in "Map<String,String,less<String>>".
        TypeDescription* found = FindTypeDescription(Symbol(name));
        // This check stops the whole test at the first name that is not found, because the lines
        // after it read through the pointer. The other checks let the loop go on, so one run can
        // report several faulty types.
        ASSERT_NE(found, nullptr);
        // The lookup goes by symbol, so the name stored in the description is compared as well.
        EXPECT_EQ(found->GetTypeName(), name);
        EXPECT_NE(found->mpFunctions, nullptr) << "a placeholder";
        // Together with the function table above, a size over zero tells a full description from a
        // placeholder that merely holds the name.
        EXPECT_GT(found->mSize, 0);
        // The lookup returns a single description and so cannot show a second one under the same
        // name. The whole linked list is walked and matches are counted: 2 would mean that two
        // folders each registered their own.
        int32_t count = 0;
        for (TypeDescription* d = TypeRegistry::GetFirst(); d; d = d->mpNext)
            count += d->mNameSymbol == Symbol(name) ? 1 : 0;
        EXPECT_EQ(count, 1);
    }
}
