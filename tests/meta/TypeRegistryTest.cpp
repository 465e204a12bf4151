#include "meta/TypeRegistry.h"

#include "core/String.h"
#include "core/TextBuffer.h"
#include "core/Callbacks/MethodOptimizedImpl.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MemberDescription.h"
#include "meta/MetaWiring.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeVersionRecord.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct SoundDataStandIn {
    int mChannels = 2;
};
struct PropertySetStandIn {
    int mVersion = 0;
    String mName;
};
template <class K, class V, class C = std::less<K>>
struct MapStandIn {
    int mSize = 0;
};
struct PhonemeEntryStandIn {};

using PhonemeMap = MapStandIn<Symbol, PhonemeEntryStandIn>;

// Position of a description in the registry list, or -1.
int RegistryIndex(TypeDescription* wanted) {
    // Walks the links directly, because a lookup through the registry would move the hit to the
    // front and change the position being measured.
    int index = 0;
    for (TypeDescription* description = TypeRegistry::GetFirst(); description;
         description = description->mpNext, ++index) {
        if (description == wanted)
            return index;
    }
    return -1;
}

int CountMembers(TypeDescription* description) {
    int count = 0;
    for (MemberDescription* member = description->mpFirstMember; member; member = member->mpNext)
        ++count;
    return count;
}

} // namespace

template <class K, class V, class C>
struct TypeName<MapStandIn<K, V, C>> {
    static const char* Get() { return ComposeTemplateTypeName<MapStandIn<K, V, C>, K, V, C>("Map"); }
};
QV_TYPE_NAME(SoundDataStandIn, "SoundData");
// The keyword is stripped before the name is hashed, so lookups use Symbol("PropertySet").
QV_TYPE_NAME(PropertySetStandIn, "class PropertySet");
QV_TYPE_NAME(PhonemeEntryStandIn, "PhonemeTable::PhonemeEntry");
QV_DECLARE_TYPE_DESCRIPTION(SoundDataStandIn);
QV_DECLARE_TYPE_DESCRIPTION(PropertySetStandIn);
QV_DECLARE_TYPE_DESCRIPTION(PhonemeMap);

TypeDescription* TypeDescriptionGetter<SoundDataStandIn>::Get() {
    static TypeDescription sDescription;
    if (!sDescription.IsInitialized())
        TypeDescriptionBuilder<SoundDataStandIn>{sDescription};
    return &sDescription;
}

TypeDescription* TypeDescriptionGetter<PropertySetStandIn>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<PropertySetStandIn> builder(sDescription);
    builder.SetExtension("prop");
    static MemberDescription sVersion, sName;
    QV_META_MEMBER(builder, sVersion, PropertySetStandIn, mVersion);
    // The extra flag is set on this member only; the rebuild test checks that it comes back after
    // a shutdown.
    QV_META_MEMBER(builder, sName, PropertySetStandIn, mName, kMemberNoSizeBlock);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<PhonemeMap>::Get() {
    static TypeDescription sDescription;
    // Parentheses work here because the call to AddFlags makes this an expression, not a
    // declaration.
    if (!sDescription.IsInitialized())
        TypeDescriptionBuilder<PhonemeMap>(sDescription).AddFlags(kTypeContainer);
    return &sDescription;
}

class TypeRegistryTest : public ::testing::Test {
protected:
    // Without this, types registered by one test would shift the list positions another test
    // expects.
    void TearDown() override { TypeRegistry::Shutdown(); }
};

TEST_F(TypeRegistryTest, SymbolLookupMovesHitToFront) {
    TypeDescription* sound = GetTypeDescription<SoundDataStandIn>();
    TypeDescription* props = GetTypeDescription<PropertySetStandIn>();
    GetTypeDescription<PhonemeMap>(); // (asking for a scalar type would bring all of them)
    // Each new type goes to the front, so after three getters the order is map, property set,
    // sound, and the first one built has index 2.
    EXPECT_EQ(RegistryIndex(sound), 2);
    EXPECT_EQ(FindTypeDescription(Symbol("SoundData")), sound);
    EXPECT_EQ(TypeRegistry::GetFirst(), sound);
    // Case does not matter to the hash, and a hit that is already in front leaves the list alone.
    EXPECT_EQ(FindTypeDescriptionBySymbol(Symbol("soundDATA")), sound);
    EXPECT_EQ(TypeRegistry::GetFirst(), sound);
    // The order is now sound, map, property set: only the hit moved.
    EXPECT_EQ(RegistryIndex(props), 2); // the others kept their order
    EXPECT_EQ(FindTypeDescription(Symbol("PropertySet")), props);
    EXPECT_EQ(FindTypeDescription(Symbol("NoSuchType")), nullptr);
    // The failed lookup in between did not disturb the list, so the last hit is still in front.
    EXPECT_EQ(TypeRegistry::GetFirst(), props);
}

TEST_F(TypeRegistryTest, ExtensionLookupIgnoresCaseAndFallsBackToSoundData) {
    TypeDescription* sound = GetTypeDescription<SoundDataStandIn>();
    TypeDescription* props = GetTypeDescription<PropertySetStandIn>();
    for (const char* extension : {"prop", "PROP", "PrOp"})
        EXPECT_EQ(FindTypeDescriptionByExtension(extension), props) << extension;
    EXPECT_EQ(FindTypeDescriptionByExtension(String("prop")), props);
    // No type here claims "wav"; it is one of a fixed set of sound extensions that lead to the
    // type named SoundData, which moves to the front like any other hit.
    EXPECT_EQ(FindTypeDescriptionByExtension("wav"), sound);
    EXPECT_EQ(TypeRegistry::GetFirst(), sound);
    for (const char* extension : {"vox", "aud", "mp3", "ogg", "aif", "wma", "wmv", "mid", "mod"})
        EXPECT_EQ(FindTypeDescriptionByExtension(extension), sound) << extension;
    // Unlike a type's own extension, the sound list is matched with case, so upper-case "WAV"
    // finds nothing.
    EXPECT_EQ(FindTypeDescriptionByExtension("WAV"), nullptr);
    // The whole extension has to match; "prop" as a mere prefix is not enough.
    EXPECT_EQ(FindTypeDescriptionByExtension("props"), nullptr);
    // An empty extension finds nothing, even though the sound type is registered without one.
    EXPECT_EQ(FindTypeDescriptionByExtension(""), nullptr);
    EXPECT_EQ(FindTypeDescriptionByExtension(static_cast<const char*>(nullptr)), nullptr);
}

TEST_F(TypeRegistryTest, SoundFallbackFindsNothingWithoutSoundData) {
    // The fallback looks for a registered SoundData and does not create one, so with only the
    // property set present the result is null.
    GetTypeDescription<PropertySetStandIn>();
    EXPECT_EQ(FindTypeDescriptionByExtension("wav"), nullptr);
}

TEST_F(TypeRegistryTest, LegacyPhonemeMapSymbolFindsCurrentName) {
    TypeDescription* map = GetTypeDescription<PhonemeMap>();
    EXPECT_EQ(std::string(map->GetTypeName().c_str()), kPhonemeMapTypeName);
    // If the two hashes were equal, the ordinary lookup would find the map and the next check
    // would prove nothing about the legacy symbol.
    ASSERT_NE(Symbol(kPhonemeMapTypeName).mCrc64, kLegacyPhonemeMapSymbol);
    EXPECT_EQ(FindTypeDescription(Symbol::FromCrc(kLegacyPhonemeMapSymbol)), map);
    // Only the exact legacy value is redirected; its neighbour finds nothing.
    EXPECT_EQ(FindTypeDescription(Symbol::FromCrc(kLegacyPhonemeMapSymbol + 1)), nullptr);
}

TEST_F(TypeRegistryTest, GetterRebuildsAfterShutdown) {
    TypeDescription* props = GetTypeDescription<PropertySetStandIn>();
    TypeVersionRecord* record = GetTypeVersionRecord(props);
    // The value is copied now because Shutdown detaches the version record from the description.
    uint32_t crc = record->mVersionCrc;
    TypeRegistry::Shutdown();
    EXPECT_EQ(TypeRegistry::GetFirst(), nullptr);
    // The description is static and stays at its address, so it can still be read. It has been
    // cleared, which is what makes the getter build it again.
    EXPECT_EQ(props->mFlags, 0u);
    EXPECT_EQ(props->mpName, nullptr);
    EXPECT_EQ(props->mpFirstMember, nullptr);
    EXPECT_EQ(props->mpVersionRecord, nullptr);
    EXPECT_EQ(FindTypeDescription(Symbol("PropertySet")), nullptr);

    EXPECT_EQ(GetTypeDescription<PropertySetStandIn>(), props);
    EXPECT_TRUE(props->IsInitialized());
    // Two and not four: the old member links were cut before the same static records were linked
    // again.
    EXPECT_EQ(CountMembers(props), 2);
    EXPECT_EQ(FindTypeDescription(Symbol("PropertySet")), props);
    EXPECT_EQ(FindTypeDescriptionByExtension("prop"), props);
    // Rebuilding from the same members must give the same version CRC.
    EXPECT_EQ(GetTypeVersionRecord(props)->mVersionCrc, crc);
    MemberDescription* name = props->GetMemberDescription("mName");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->mFlags & kMemberNoSizeBlock, kMemberNoSizeBlock);
}

// Heap records are freed (ASan's leak check sees any that are not); static enum entries are
// unlinked and cleared.
TEST_F(TypeRegistryTest, ShutdownFreesHeapRecordsAndClearsStaticOnes) {
    auto* description = new TypeDescription();
    // The flag hands ownership to the registry, so the test must neither delete the description
    // nor read it after Shutdown.
    description->mFlags = kTypeHeapAllocated;
    description->Initialize("RuntimeEnum");

    auto* member = new MemberDescription();
    member->mpName = "mValue";
    member->mFlags = kMemberHeapAllocated | kMemberEnum;
    // Stores the getter and not its result, so the member's type is fetched when someone asks for
    // it.
    member->mpGetTypeDescription = &GetTypeDescription<int>;
    description->LinkMember(member);

    static EnumDescription sStaticEntry;
    member->AddEnumValue(sStaticEntry, "eStatic", 1);
    auto* heapEntry = new EnumDescription();
    // Five letters and the terminator. The name is allocated because a heap entry gives up its
    // name along with itself; nothing here frees either.
    char* heapName = new char[6];
    memcpy(heapName, "eHeap", 6);
    heapEntry->mFlags = EnumDescription::kHeapAllocated;
    member->AddEnumValue(*heapEntry, heapName, 2);
    EXPECT_EQ(member->mpFirstEnum, heapEntry); // last declared first

    static MemberDescription sUnlinkOnly;
    static EnumDescription sOnlyUnlinked;
    sUnlinkOnly.mpName = "mMode";
    // Covers a static member with a static enum entry: Shutdown has to cut and clear both without
    // freeing them.
    sUnlinkOnly.mFlags = kMemberEnumUnlinkOnly;
    sUnlinkOnly.mpGetTypeDescription = &GetTypeDescription<int>;
    sUnlinkOnly.AddEnumValue(sOnlyUnlinked, "eOnly", 3);
    description->LinkMember(&sUnlinkOnly);

    // Initialize alone put the description into the registry; no getter was involved.
    EXPECT_EQ(FindTypeDescription(Symbol("RuntimeEnum")), description);
    TypeRegistry::Shutdown();
    // Only the static records may be read from here on, since the heap ones are gone.
    EXPECT_EQ(sStaticEntry.mpName, nullptr);
    EXPECT_EQ(sStaticEntry.mValue, 0);
    EXPECT_EQ(sOnlyUnlinked.mpName, nullptr);
    EXPECT_EQ(sUnlinkOnly.mpName, nullptr);
    EXPECT_EQ(sUnlinkOnly.mpFirstEnum, nullptr);
}

TEST_F(TypeRegistryTest, ConsoleLineDescriptionReachesCoreThroughMetaServices) {
    // Has to come first: core code gets the line's description through the services this call
    // installs.
    InstallMetaFolder();
    TypeDescription* line = TextBuffer::Line::GetTypeDescription();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::string(line->GetTypeName().c_str()), "TextBuffer::Line");
    MemberDescription* length = line->GetMemberDescription("mLength");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length->GetMemberTypeDescription(), GetTypeDescription<int>());

    auto* record = static_cast<TextBuffer::Line*>(line->New());
    ASSERT_NE(record, nullptr);
    // A new line starts empty and unlinked, so it can be used without clearing it first.
    EXPECT_EQ(record->mLength, 0);
    EXPECT_EQ(record->mpNext, nullptr);
    line->Delete(record);

    struct Listener {
        void OnLine(const TextBuffer::Line&) {}
    } listener;
    MethodOptimizedImpl<Listener, void(const TextBuffer::Line&)> callback(&listener, &Listener::OnLine);
    // The const reference is dropped, so the callback reports the very description that the line
    // type gives for itself.
    EXPECT_EQ(callback.GetArgDescription(), line);
}
