// The registration of all types: what is found by name after it, that a second call adds nothing,
// what the placeholders of externally owned types hold (and that nothing loads through them), and the
// two small types registered there, EnumPlatformType and FilterArea.
#include "PropertySetTestUtil.h"

#include "meta/EnumPlatformType.h"
#include "meta/FilterArea.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MemberDescription.h"
#include "meta/RegisterAllTypes.h"
#include "meta/RegisteredTypes.h"
#include "meta/TypeRegistry.h"

#include <cstring>
#include <string>
#include <utility>

namespace {

// Follows mpNext from the head of the registry, so duplicates and placeholders count too. Only the
// difference between two readings matters to the tests, not the figure itself.
int32_t RegistryCount() {
    int32_t count = 0;
    for (TypeDescription* d = TypeRegistry::GetFirst(); d; d = d->mpNext)
        ++count;
    return count;
}

// Scans the whole list instead of asking FindTypeDescription, which answers one description and
// would hide a second entry under the same name. The answer is 0 for a missing name and 2 for a
// type registered twice.
int32_t CountNamed(const char* name) {
    const Symbol symbol(name);
    int32_t count = 0;
    for (TypeDescription* d = TypeRegistry::GetFirst(); d; d = d->mpNext)
        count += d->mNameSymbol == symbol ? 1 : 0;
    return count;
}

TEST(RegisterAllTypesTest, StartUpContainersHandlesAndThePhonemeMapAreFound) {
    // Each test here registers for itself, so it can run alone or in any order; a repeated call
    // adds nothing.
    RegisterAllTypes();
    const char* const names[] = {
        "DCArray<Color>",
        "DCArray<DCArray<String>>",
        "DCArray<float>",
        "DCArray<Handle<AnimOrChore>>",
        "DCArray<Handle<AudioData>>",
        "DCArray<Handle<Chore>>",
        "DCArray<Handle<PropertySet>>",
        "DCArray<Handle<Rules>>",
        "DCArray<Handle<Scene>>",
        "DCArray<Handle<K3Texture>>",
        "DCArray<Map<String,String,less<String>>>",
        "Map<Symbol,bool,less<Symbol>>",
        "Map<String,bool,less<String>>",
        "Map<String,DCArray<String>,less<String>>",
        "Map<String,Vector3,less<String>>",
        "Handle<AnimOrChore>",
        "Handle<AudioData>",
        "Handle<Rules>",
        "Handle<Scene>",
    };
    for (const char* name : names) {
        // The lookup goes by Symbol; comparing the text afterwards shows that the description
        // carries this exact spelling, down to the less<...> argument of the maps.
        TypeDescription* found = FindTypeDescription(Symbol(name));
        ASSERT_NE(found, nullptr) << name;
        EXPECT_EQ(found->GetTypeName(), name);
    }
}

TEST(RegisterAllTypesTest, EveryListedTypeIsRegisteredOnceUnderItsCanonicalName) {
    RegisterAllTypes();
    // Read after the first call, so that the comparison below measures the second call alone,
    // whatever was registered before this test.
    const int32_t before = RegistryCount();
    RegisterAllTypes();
    EXPECT_EQ(RegistryCount(), before);
    // Keeps the loop below from passing on an empty or badly shortened list.
    ASSERT_GT(GetStartupTypeCount(), 40);
    for (int32_t i = 0; i < GetStartupTypeCount(); ++i) {
        const char* name = GetStartupTypeName(i);
        TypeDescription* found = FindTypeDescription(Symbol(name));
        ASSERT_NE(found, nullptr) << name;
        EXPECT_EQ(found->GetTypeName(), name);
        EXPECT_EQ(CountNamed(name), 1) << name;
    }
    // An index equal to the count is one past the last name and must answer null.
    EXPECT_EQ(GetStartupTypeName(GetStartupTypeCount()), nullptr);
}

TEST(RegisterAllTypesTest, PlaceholdersHoldOnlyTheirName) {
    RegisterAllTypes();
    for (const char* name : {"Scene", "LanguageRes", "PhonemeTable"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(IsExternalTypeName(name));
        TypeDescription* d = FindTypeDescription(Symbol(name));
        ASSERT_NE(d, nullptr);
        // Size 0 together with null members, functions, operations and extension is what marks a
        // description as a bare name; New() then has nothing to build and answers null.
        EXPECT_EQ(d->mSize, 0);
        EXPECT_EQ(d->mpFirstMember, nullptr);
        EXPECT_EQ(d->mpFunctions, nullptr);
        EXPECT_EQ(d->mpFirstOperation, nullptr);
        EXPECT_EQ(d->mpExtension, nullptr);
        EXPECT_EQ(d->New(), nullptr);
    }
    // The handle targets each answer their own placeholder.
    const std::pair<TypeDescription*, const char*> targets[] = {
        {GetTypeDescription<AnimOrChore>(), "AnimOrChore"},
        {GetTypeDescription<AudioData>(), "AudioData"},
        {GetTypeDescription<Chore>(), "Chore"},
        {GetTypeDescription<D3DMesh>(), "D3DMesh"},
        {GetTypeDescription<Font>(), "Font"},
        {GetTypeDescription<K3Texture>(), "K3Texture"},
        {GetTypeDescription<PhonemeTable>(), "PhonemeTable"},
        {GetTypeDescription<Scene>(), "Scene"},
        {GetTypeDescription<SoundData>(), "SoundData"},
    };
    for (const auto& [description, name] : targets) {
        EXPECT_EQ(description->GetTypeName(), name);
        // The typed getter and the lookup by name must give the same pointer, because types are
        // compared by the address of their description.
        EXPECT_EQ(description, GetExternalTypeDescription(name));
    }
    // Two ways of not being external: Color is the element type of a registered container,
    // NoSuchType is not known at all. Both answer false.
    EXPECT_FALSE(IsExternalTypeName("Color"));
    EXPECT_FALSE(IsExternalTypeName("NoSuchType"));
    EXPECT_EQ(GetExternalTypeDescription("NoSuchType"), nullptr);
    // The owners' own start-up types do not exist without their owners.
    for (const char* name : {"DlgChoice", "CompressedTransformKeys", "TRange<float>", kPhonemeMapTypeName}) {
        // Holds only while nothing in this process has given a getter for one of these names:
        // SetExternalTypeGetter would make the name external and the next registration would add
        // it.
        EXPECT_FALSE(IsExternalTypeName(name)) << name;
        EXPECT_EQ(FindTypeDescription(Symbol(name)), nullptr) << name;
    }
    // Captured from here on, so the single line counted belongs to the refused empty name.
    ConsoleCapture console;
    EXPECT_FALSE(SetExternalTypeGetter("", &GetTypeDescription<int>));
    EXPECT_EQ(console.Count(), 1u);
}

// Takes over the home folder and object cache of the base fixture, which a handle needs to find
// and load a file.
class PlaceholderLoadTest : public prop_test::PropertySetFileTest {};

TEST_F(PlaceholderLoadTest, HandleToAPlaceholderTypeFailsItsLoadCleanly) {
    RegisterAllTypes();
    // A properly written property set is stored under the scene's name, so the file exists and the
    // load fails because of the handle's type, not because of a missing file.
    PropertySet anything;
    anything.SetKeyValue(Symbol("x"), 1);
    ASSERT_TRUE(Write("level.scene", anything));
    mConsole.Clear();
    Handle<Scene> level("level.scene");
    EXPECT_EQ(level.GetTypeDescription(), GetTypeDescription<Scene>());
    // Get() is what starts the load; the failure shows as a null object and as a flag kept on the
    // handle's record.
    EXPECT_EQ(level.Get(), nullptr);
    EXPECT_TRUE(level.GetHandleObjectInfo()->HasFlag(HandleObjectInfo::eLoadFailed));
    // Looks for at least one cache warning rather than an exact count, so other lines printed
    // during the load do no harm.
    bool cacheLine = false;
    for (const CapturedLine& line : mConsole.Lines())
        cacheLine = cacheLine || (line.mLevel == kConsoleLevelWarning && line.Category() == kConsoleCategoryCache);
    EXPECT_TRUE(cacheLine);
    mConsole.Clear();
    EXPECT_EQ(level.Get(), nullptr);
    EXPECT_TRUE(mConsole.Empty()) << "a failed record does not try again";

    // Once asked for, the sound placeholder is what the sound extensions find.
    GetTypeDescription<SoundData>();
    EXPECT_EQ(FindTypeDescriptionByExtension("wav"), GetTypeDescription<SoundData>());
}

// ---- EnumPlatformType and FilterArea -------------------------------------------------------------------

int32_t FromText(EnumPlatformType& value, const char* text) {
    // The operation takes its text as a String through the untyped last argument, so the
    // characters are copied into a local that lives until the call returns.
    String input(text);
    return PerformMetaOperation(&value, GetTypeDescription<EnumPlatformType>(), nullptr, eMetaOpFromString, &input);
}

TEST(EnumPlatformTypeTest, ValueNamesMatchExactly) {
    RegisterAllTypes();
    struct Case {
        const char* mpText;
        int32_t mAnswer;
        int32_t mValue;
    };
    // The failing rows are near misses: wrong case, one letter short, a trailing blank and no
    // text. Each expects -5, the value set before the call, so a refused text must leave the
    // target alone.
    const Case cases[] = {
        {"ePlatform_iPhone", eOpDone, 7},
        {"ePlatform_None", eOpDone, 0},
        {"ePlatform_Count", eOpDone, 9},
        {"EPLATFORM_IPHONE", eOpFailed, -5},
        {"ePlatform_iPhon", eOpFailed, -5},
        {"ePlatform_iPhone ", eOpFailed, -5},
        {"", eOpFailed, -5},
    };
    for (const Case& test : cases) {
        ConsoleCapture console;
        EnumPlatformType value;
        value.mVal = -5;
        EXPECT_EQ(FromText(value, test.mpText), test.mAnswer) << test.mpText;
        EXPECT_EQ(value.mVal, test.mValue) << test.mpText;
        if (test.mAnswer == eOpFailed) {
            // Stops here when no line came, since Last() below needs one.
            ASSERT_EQ(console.Count(), 1u);
            EXPECT_EQ(console.Last().mLevel, kConsoleLevelError);
            EXPECT_EQ(console.Last().mpCategory, nullptr);
        }
    }
}

TEST(EnumPlatformTypeTest, ValuesTurnIntoTheirNames) {
    RegisterAllTypes();
    struct Case {
        int32_t mValue;
        int32_t mAnswer;
        const char* mpText;
    };
    // 9 is the highest value with a name here; 12 lies above it and -1 below zero, and both must
    // fail without touching the text.
    const Case cases[] = {{9, eOpDone, "ePlatform_Count"},
                          {7, eOpDone, "ePlatform_iPhone"},
                          {0, eOpDone, "ePlatform_None"},
                          {12, eOpFailed, "unchanged"},
                          {-1, eOpFailed, "unchanged"}};
    for (const Case& test : cases) {
        ConsoleCapture console;
        EnumPlatformType value;
        value.mVal = test.mValue;
        String text("unchanged");
        EXPECT_EQ(PerformMetaOperation(&value, GetTypeDescription<EnumPlatformType>(), nullptr, eMetaOpToString, &text),
                  test.mAnswer);
        EXPECT_EQ(text, test.mpText);
        // A failure prints exactly one line and a success prints none; the capture is new for each
        // case, so lines do not add up across the table.
        EXPECT_EQ(console.Count(), test.mAnswer == eOpFailed ? 1u : 0u);
    }
}

TEST(EnumPlatformTypeTest, DescriptionAndConversion) {
    RegisterAllTypes();
    TypeDescription* d = GetTypeDescription<EnumPlatformType>();
    // Masks before comparing, so both bits, 0x8000 and 0x0008, must be set while other flags stay
    // free.
    EXPECT_EQ(d->mFlags & 0x8008u, 0x8008u);
    EXPECT_EQ(d->mSize, 4);
    MemberDescription* value = d->GetMemberDescription("mVal");
    MemberDescription* base = d->GetMemberDescription("Baseclass_EnumBase");
    ASSERT_NE(value, nullptr);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(d->mpFirstMember, value);
    EXPECT_EQ(value->mFlags & kMemberEnum, kMemberEnum);
    EXPECT_EQ(base->mFlags & kMemberBaseClass, kMemberBaseClass);
    // Equal offsets mean the base entry takes no room ahead of the value, which agrees with the
    // total size of 4.
    EXPECT_EQ(value->mOffset, base->mOffset);
    ASSERT_NE(value->mpFirstEnum, nullptr);
    EXPECT_STREQ(value->mpFirstEnum->mpName, "ePlatform_Count") << "the list runs from the last value";

    EnumPlatformType platform;
    int32_t seven = 7;
    // Carries a bare pointer and the description that tells the operation how to read it; the two
    // must be changed together, as is done for the float below.
    MetaConvertFromData data;
    data.mpSource = &seven;
    data.mpSourceDescription = GetTypeDescription<int>();
    EXPECT_EQ(PerformMetaOperation(&platform, d, nullptr, eMetaOpConvertFrom, &data), eOpDone);
    EXPECT_EQ(platform.mVal, 7);
    // 2.0 is a whole number, so the refusal comes from the source type and not from a lost
    // fraction. The 7 from the conversion before must survive it.
    float real = 2.0f;
    data.mpSource = &real;
    data.mpSourceDescription = GetTypeDescription<float>();
    EXPECT_EQ(PerformMetaOperation(&platform, d, nullptr, eMetaOpConvertFrom, &data), eOpFailed);
    EXPECT_EQ(platform.mVal, 7);

    TypeDescription* filter = GetTypeDescription<FilterArea>();
    ASSERT_NE(filter->mpFirstMember, nullptr);
    EXPECT_STREQ(filter->mpFirstMember->mpName, "mText");
    EXPECT_EQ(filter->mpFirstMember->GetMemberTypeDescription(), GetTypeDescription<String>());
    // An empty operation list: FilterArea is described by its members and adds no operation of its
    // own.
    EXPECT_EQ(filter->mpFirstOperation, nullptr);
}

} // namespace
