// Typed handle descriptions: their content, names written and read back through the cache with the
// handle's own target type, conversions, computed values; and the start-up container instances.
#include "PropertySetTestUtil.h"

#include "core/Color.h"
#include "core/FileInterface_MemBuffer.h"
#include "core/FileMemory.h"
#include "meta/ComputedValue.h"
#include "meta/ContainerReflection.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MemberDescription.h"
#include "meta/RegisterAllTypes.h"
#include "meta/RegisteredTypes.h"
#include "meta/Rules.h"
#include "meta/ValueTypeReflection.h"

#include <vector>

namespace {

// Bytes written by `write` through a stream over a memory file.
template <class Write>
std::vector<uint8_t> WriteBytes(Write write) {
    // No magic is chosen here, so the header has the stream's default form. That is enough because
    // ReadBytes parses the header itself and nobody counts bytes.
    FileMemory file;
    MetaStream stream;
    EXPECT_TRUE(stream.OpenFile(&file, MetaStream::eModeWrite));
    write(stream);
    EXPECT_EQ(stream.Close(), 1);
    std::vector<uint8_t> bytes(size_t(file.GetSize()));
    // Reading starts at the current position, so the file has to be rewound after the write.
    file.Seek(0, FileInterface::kSeekStart);
    file.Read(bytes.data(), int32_t(bytes.size()));
    return bytes;
}

template <class Read>
void ReadBytes(std::vector<uint8_t>& bytes, Read read) {
    FileInterface_MemBuffer file;
    file.Init(bytes.data(), int32_t(bytes.size()), 0, false);
    file.SetName("bytes.obj");
    MetaStream stream;
    // ASSERT leaves only this helper: if opening fails, the callback is not run but the calling
    // test goes on, with its object unread.
    ASSERT_TRUE(stream.OpenFile(&file, MetaStream::eModeRead));
    read(stream);
    // Checked after the callback, so this helper suits only reads that are meant to succeed.
    EXPECT_FALSE(stream.HasError());
    stream.Close();
}

template <class T>
int32_t Serialize(T& object, MetaStream& stream) {
    // The description follows from the static type, so a Handle<Scene> is read by the operation of
    // that handle type and not by one for HandleBase.
    return PerformMetaOperation(&object, GetTypeDescription<T>(), nullptr, eMetaOpSerialize, &stream);
}

class HandleReflectionTest : public prop_test::PropertySetFileTest {
protected:
    void SetUp() override {
        // This override replaces the base version, so the base set-up has to be called by hand;
        // the tests rely on the cache it provides.
        prop_test::PropertySetFileTest::SetUp();
        RegisterAllTypes();
    }
};

TEST_F(HandleReflectionTest, EveryHandleDescriptionHasTheFamilyContent) {
    TypeDescription* descriptions[] = {GetTypeDescription<Handle<Scene>>(), GetTypeDescription<Handle<Rules>>(),
                                       GetTypeDescription<Handle<PropertySet>>(),
                                       GetTypeDescription<Handle<AnimOrChore>>()};
    const char* names[] = {"Handle<Scene>", "Handle<Rules>", "Handle<PropertySet>", "Handle<AnimOrChore>"};
    for (int i = 0; i < 4; ++i) {
        TypeDescription* d = descriptions[i];
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(d->GetTypeName(), names[i]);
        // A typed handle adds no data to HandleBase; its target type lives in the description, not
        // in the object.
        EXPECT_EQ(d->mSize, int32_t(sizeof(HandleBase)));
        // Masking compares these two flags and lets others be set without failing the test.
        EXPECT_EQ(d->mFlags & (kTypeHandle | kTypeIntrinsic), kTypeHandle | kTypeIntrinsic);
        EXPECT_EQ(d->mpExtension, nullptr);
        ASSERT_NE(d->mpFirstMember, nullptr);
        EXPECT_STREQ(d->mpFirstMember->mpName, "Baseclass_HandleBase");
        EXPECT_EQ(d->mpFirstMember->mFlags & kMemberBaseClass, kMemberBaseClass);
        EXPECT_EQ(d->mpFirstMember->GetMemberTypeDescription(), GetTypeDescription<HandleBase>());
        EXPECT_EQ(d->mpFirstMember->mpNext, nullptr);
        for (int32_t id : {20, 15, 9, 6, 13, 24, 48, 10, 54})
            EXPECT_NE(d->GetOperation(id), nullptr) << id;
        EXPECT_EQ(d->GetOperation(eMetaOpCreateAnimMixer), nullptr)
            << "the mixer operation comes from the animation side";
        ASSERT_NE(d->mpFunctions, nullptr);
        // New hands back an untyped object that the caller owns, and Delete of the same
        // description is its counterpart because a plain delete cannot work on a void pointer.
        void* made = d->New();
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(static_cast<HandleBase*>(made)->IsNull());
        d->Delete(made);
    }
}

TEST_F(HandleReflectionTest, NameWrittenWhateverTheRecordAndReadAsTheTargetType) {
    // This record is created directly and not by the cache, which is why it lacks the
    // eCacheResource flag. The handle must still write its name.
    HandleObjectInfo* outside = HandleObjectInfo::Create(String("level.scene"), GetTypeDescription<Scene>(), nullptr);
    ASSERT_NE(outside, nullptr);
    Handle<Scene> source(outside);
    ASSERT_FALSE(outside->HasFlag(HandleObjectInfo::eCacheResource));
    std::vector<uint8_t> bytes = WriteBytes([&](MetaStream& stream) { Serialize(source, stream); });

    Handle<Scene> read;
    ReadBytes(bytes, [&](MetaStream& stream) { Serialize(read, stream); });
    ASSERT_FALSE(read.IsNull());
    // Reading resolves the name through the cache, so the result is a second record with the same
    // name and not the one that was written from.
    EXPECT_NE(read.GetHandleObjectInfo(), outside);
    EXPECT_EQ(read.GetHandleObjectInfo(), mpCache->FindObjectInfo(String("level.scene")));
    EXPECT_EQ(read.GetTypeDescription(), GetTypeDescription<Scene>());

    // The type comes from the handle, not from the name's extension.
    Handle<Scene> odd;
    String name("scene.prop");
    // The stream form of a handle is just its object name, so a plain string stands in for a
    // written handle and can carry a name whose extension does not fit the target.
    std::vector<uint8_t> named = WriteBytes([&](MetaStream& stream) { stream.SerializeString(name); });
    ReadBytes(named, [&](MetaStream& stream) { Serialize(odd, stream); });
    EXPECT_EQ(odd.GetTypeDescription(), GetTypeDescription<Scene>());

    // An empty name leaves a non-null handle where it was.
    String empty;
    std::vector<uint8_t> none = WriteBytes([&](MetaStream& stream) { stream.SerializeString(empty); });
    ReadBytes(none, [&](MetaStream& stream) { Serialize(read, stream); });
    EXPECT_EQ(read.GetHandleObjectInfo(), mpCache->FindObjectInfo(String("level.scene")));
    source.Clear();
}

TEST_F(HandleReflectionTest, ConversionsEndOnTheCacheRecordOfTheTargetType) {
    TypeDescription* sceneHandle = GetTypeDescription<Handle<Scene>>();
    Handle<Rules> rules("quest.rules");
    ASSERT_EQ(rules.GetTypeDescription(), GetTypeDescription<Rules>());
    Handle<Scene> scene;
    // The block is reused for three conversions. Source and description must change together,
    // since the description is what tells the operation how to read the untyped source pointer.
    MetaConvertFromData data;
    data.mpSource = &rules;
    data.mpSourceDescription = GetTypeDescription<Handle<Rules>>();
    // A record of the wrong type still counts as a finished conversion: the answer is eOpDone and
    // the handle ends on the cache's empty record. Callers cannot tell a match from a mismatch by
    // the result alone.
    EXPECT_EQ(PerformMetaOperation(&scene, sceneHandle, nullptr, eMetaOpConvertFrom, &data), eOpDone);
    EXPECT_EQ(scene.GetHandleObjectInfo(), mpCache->GetEmptyInfo()) << "the name is cached as a Rules";

    String text("Street.scene");
    data.mpSource = &text;
    data.mpSourceDescription = GetTypeDescription<String>();
    // Shows that the conversion itself brings the record into being, and under the lower-case form
    // of the name: "Street.scene" becomes "street.scene".
    EXPECT_FALSE(mpCache->Exists(String("street.scene")));
    EXPECT_EQ(PerformMetaOperation(&scene, sceneHandle, nullptr, eMetaOpConvertFrom, &data), eOpDone);
    EXPECT_EQ(scene.GetObjectName(), "street.scene");
    EXPECT_EQ(scene.GetTypeDescription(), GetTypeDescription<Scene>());

    int number = 3;
    data.mpSource = &number;
    data.mpSourceDescription = GetTypeDescription<int>();
    EXPECT_EQ(PerformMetaOperation(&scene, sceneHandle, nullptr, eMetaOpConvertFrom, &data), eOpFailed);
    // A source type that cannot be converted leaves the handle on its previous object instead of
    // clearing it.
    EXPECT_EQ(scene.GetObjectName(), "street.scene");
}

TEST_F(HandleReflectionTest, ComputedValueStartsEmptyWhateverTheOffer) {
    Handle<Scene> offered("offered.scene");
    MetaCreateComputedValueData data;
    data.mpInitialValue = &offered;
    // No object is passed because the operation creates something new from the type alone; the
    // result comes back in data.mpResult.
    ASSERT_EQ(
        PerformMetaOperation(nullptr, GetTypeDescription<Handle<Scene>>(), nullptr, eMetaOpCreateComputedValue, &data),
        eOpDone);
    // The cast is valid only because the description above was that of Handle<Scene>; the template
    // argument has to match it.
    auto* value = static_cast<ComputedValueDerived<Handle<Scene>>*>(data.mpResult);
    ASSERT_NE(value, nullptr);
    EXPECT_TRUE(value->mValue.IsNull());
    EXPECT_TRUE(value->mAdditiveValue.IsNull());
    EXPECT_EQ(value->mContribution, 0.0f);
    EXPECT_EQ(value->mMixScale, 1.0f);
    EXPECT_EQ(value->GetWeight(), 0.0f);
    EXPECT_EQ(value->GetValuePtr(), value->GetValuePtrConst());

    static_cast<Handle<Scene>*>(value->GetValuePtr())->SetObject(String("computed.scene"));
    value->mContribution = 0.25f;
    // A handle cannot be mixed in part, so a contribution of 0.25 already gives the full weight of
    // 1, where a contribution of 0 gave 0.
    EXPECT_EQ(value->GetWeight(), 1.0f);
    Handle<Scene> target = offered;
    // Even at 0.5 the target takes the computed handle whole and drops its offered one.
    value->BlendInto(&target, 0.5f);
    EXPECT_EQ(target.GetObjectName(), "computed.scene");
    // The caller owns the created value and frees it through the pointer it was returned in.
    delete data.mpResult;
}

TEST_F(HandleReflectionTest, ColourArrayReadAppendsAndNewColoursAreOpaqueBlack) {
    DCArray<Color> three;
    for (float r : {0.1f, 0.2f, 0.3f})
        three.Add(Color{r, 0, 0, 0.5f});
    std::vector<uint8_t> bytes = WriteBytes([&](MetaStream& stream) { Serialize(three, stream); });
    DCArray<Color> two;
    two.Add(Color{});
    two.Add(Color{});
    ReadBytes(bytes, [&](MetaStream& stream) { Serialize(two, stream); });
    ASSERT_EQ(two.GetSize(), 5);
    EXPECT_EQ(two[4].r, 0.3f);
    ContainerInterface& container = two;
    // Index 5 is one past the last element, and with neither key nor value given the container
    // appends a default colour. The colours read before were written with alpha 0.5, so an alpha
    // of 1 cannot be a copy of the last one.
    container.AddElement(5, nullptr, nullptr);
    ASSERT_EQ(two.GetSize(), 6);
    EXPECT_EQ(two[5].r + two[5].g + two[5].b, 0.0f);
    EXPECT_EQ(two[5].a, 1.0f);
}

} // namespace
