// The animation resource and its file: versions 0 to 4 read alike, the version-4 blocks, lookups and
// ownership, the complete writer, and every rejection of a damaged file (one error line, nothing
// kept). Fixtures come from the engine's writer and from AnimationFileBuilder.h for older versions
// and coded names.
#include "common/TypeRegistrationForTests.h"
#include "animation/Animation.h"
#include "animation/AnimationFileBuilder.h"
#include "animation/CompressedKeys.h"
#include "animation/KeyframedValue.h"
#include "animation/SingleValue.h"
#include "common/ConsoleCapture.h"
#include "common/PtrCountChecks.h"
#include "core/FileMemory.h"
#include "core/HuffmanTree.h"
#include "meta/MemberDescription.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/TypeRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// The stored form of a value, as its class writes it (values compare equal by it).
std::vector<uint8_t> StoredForm(AnimationValueInterfaceBase* value) {
    FileMemory file;
    {
        // The stream is closed and gone before the bytes are taken from the file it writes to.
        MetaStream stream;
        stream.OpenFile(&file, MetaStream::eModeWrite);
        stream.SetWriteMagic(kMetaMagicSymbolPlain);
        // Only the stream is set: writing needs no key buffer, not even for compressed keys.
        AnimationLoadContext context;
        context.mpStream = &stream;
        EXPECT_TRUE(value->Serialize(&context));
        stream.Close();
    }
    return file.GetBytes();
}

// The values every fixture holds: keyed, constant, another keyed class, optionally compressed keys
// (which only a version-4 file can carry).
struct FixtureValues {
    // Owns the values; mValues lists the same pointers in the same order, in the raw form that
    // recipes and WriteEngine take. Add is the one place that fills both, which keeps them in
    // step.
    std::vector<std::unique_ptr<AnimationValueInterfaceBase>> mOwned;
    std::vector<AnimationValueInterfaceBase*> mValues;

    template <class V>
    V* Add(V* value) {
        mOwned.emplace_back(value);
        mValues.push_back(value);
        return value;
    }

    // The order matters, since tests pick values by index: 0 Light Intensity, 1 Dim, 2 Offset, 3
    // Count, 4 Turn. The two float tracks stand side by side and so form one group of two, which
    // gives three groups for the four plain values and four groups with Turn.
    explicit FixtureValues(bool withCompressed) {
        auto* light = Add(new KeyframedValue<float>(Symbol("Light Intensity")));
        light->SetValueKind(eValueKindProperty);
        light->AddKey(0.0f, 1.0f);
        light->AddKey(1.0f, 2.0f);
        auto* dim = Add(new KeyframedValue<float>(Symbol("Dim")));
        dim->SetValueKind(eValueKindProperty);
        dim->AddKey(0.5f, 4.0f, eTangentStepped);
        auto* offset = Add(new KeyframedValue<Vector3>(Symbol("Offset")));
        offset->SetValueKind(eValueKindNodeTransform);
        // The one additive value; the test of older versions looks for this bit at index 2.
        offset->mFlags |= kAnimValueAdditive;
        offset->AddKey(0.0f, Vector3{0, 0, 0});
        offset->AddKey(2.0f, Vector3{2, 4, 6}, eTangentSmooth);
        // The constant class that ExpectSameValues treats apart, because its own stored form
        // carries neither name nor flags.
        auto* count = Add(new SingleValue<int>());
        count->mName = Symbol("Count");
        count->mValue = 7;
        count->SetValueKind(eValueKindSkeletonPose);
        if (withCompressed) {
            auto* turn = Add(new CompressedKeys<Quaternion>());
            turn->mName = Symbol("Turn");
            turn->SetValueKind(eValueKindNodeTransform);
            // Three keys: the key block test computes the expected size for exactly this number.
            const float times[] = {0.0f, 0.5f, 1.0f};
            const int32_t modes[] = {eTangentKnot, eTangentKnot, eTangentStepped};
            const Quaternion keys[] = {{0, 0, 0, 1}, Normalized({0, 0.5f, 0, 1}), Normalized({0, 1, 0, 1})};
            EXPECT_TRUE(turn->SetKeys(times, modes, keys, 3));
        }
    }
};

// Shared ground for the file tests. WriteEngine makes version-4 files through Animation itself,
// while BuildAnimationFile covers the other versions and the forms the engine does not write;
// ExpectSameValues then compares what was read with the fixture it came from.
class AnimationFileTest : public ::testing::Test {
protected:
    // Files name their value classes, so the classes must be registered before a reader can find
    // them. This runs before each test of the fixture.
    void SetUp() override { RegisterTypesForTests(); }

    // Writes borrowed values through a temporary animation with a length of 2. The values come
    // back without kAnimValueNotOwned, even if one had it set before the call.
    static std::vector<uint8_t> WriteEngine(const std::vector<AnimationValueInterfaceBase*>& values, Symbol name) {
        std::vector<uint8_t> bytes;
        {
            // The inner scope ends the animation while its values are still flagged as not owned;
            // clearing the flag any earlier would let it delete them.
            Animation animation; // borrows the values
            for (AnimationValueInterfaceBase* value : values) {
                // Without this the animation would delete the value on its way out, and the
                // fixture's unique_ptr would delete it a second time.
                value->mFlags |= kAnimValueNotOwned;
                animation.AddValue(value);
            }
            animation.mName = name;
            animation.mLength = 2.0f;
            bytes = animation.WriteFileBytes();
        }
        for (AnimationValueInterfaceBase* value : values)
            value->mFlags &= ~kAnimValueNotOwned;
        return bytes;
    }

    // Constant values store neither name nor flags themselves: a version 0 or 1 file leaves them
    // unnamed, a version below 3 without flags.
    static void ExpectSameValues(const Animation& read, const std::vector<AnimationValueInterfaceBase*>& expected,
                                 int32_t version = 4) {
        // A wrong count leaves this function at once, so the loop cannot index past the end of
        // expected. The calling test goes on.
        ASSERT_EQ(read.GetValueCount(), int32_t(expected.size()));
        for (int32_t i = 0; i < read.GetValueCount(); ++i) {
            AnimationValueInterfaceBase* value = read.GetValue(i);
            SCOPED_TRACE(i);
            EXPECT_EQ(value->GetTypeDescription(), expected[size_t(i)]->GetTypeDescription());
            const bool constant = value->GetTypeDescription() == GetTypeDescription<SingleValue<int>>();
            // Names enter the section with version 2, so a constant read from version 0 or 1 has
            // the empty Symbol. Keyed values bring their names in their own data and must match in
            // any version.
            EXPECT_EQ(value->mName, constant && version < 2 ? Symbol() : expected[size_t(i)]->mName);
            // The same for flags, which enter with version 3: a version-2 constant has its name
            // back but a flag word of 0.
            EXPECT_EQ(value->mFlags, constant && version < 3 ? 0 : expected[size_t(i)]->mFlags);
            // Covers what the class itself writes, such as keys and constants, without this helper
            // having to know each class.
            EXPECT_EQ(StoredForm(value), StoredForm(expected[size_t(i)]));
        }
    }
};

TEST_F(AnimationFileTest, EveryVersionAndNameFormReadsTheSameValues) {
    struct Case {
        int32_t mVersion;
        bool mbCodedNames;
        bool mbCompressed;
    };
    // Coded names start at version 2, where the name block begins, and compressed keys appear only
    // with version 4, the one version with a key block.
    const Case cases[] = {{0, false, false}, {1, false, false}, {2, false, false}, {2, true, false},
                          {3, false, false}, {3, true, false},  {4, false, true},  {4, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.mVersion << (c.mbCodedNames ? " coded" : ""));
        FixtureValues fixture(c.mbCompressed);
        HuffmanTree tree;
        BuildNameTree(tree, fixture.mValues);
        AnimationFileRecipe recipe;
        recipe.mVersion = c.mVersion;
        recipe.mName = Symbol("walk");
        recipe.mLength = 2.0f;
        recipe.mValues = fixture.mValues;
        recipe.mpNameTree = c.mbCodedNames ? &tree : nullptr;
        const AnimationFileLayout layout = BuildAnimationFile(recipe);
        Animation animation;
        // The tree is passed for plain names too. Their name block has size 0, which tells the
        // reader to take Symbols, so an unneeded tree must do no harm.
        ASSERT_TRUE(animation.ReadFileBytes(layout.mBytes.data(), layout.mBytes.size(), "walk.anm", &tree));
        EXPECT_EQ(animation.mVersion, c.mVersion);
        EXPECT_EQ(animation.mName, Symbol("walk"));
        EXPECT_FLOAT_EQ(animation.mLength, 2.0f);
        ExpectSameValues(animation, fixture.mValues, c.mVersion);
        // Version 4 takes values from one block; older versions make heap objects.
        for (int32_t i = 0; i < animation.GetValueCount(); ++i)
            EXPECT_EQ(animation.IsInValueBlock(animation.GetValue(i)), c.mVersion == 4);
    }
}

// Versions 0 and 1 carry neither names nor flags in the section; version 2 names only: what the
// section would say is left to the values' own data.
TEST_F(AnimationFileTest, OlderVersionsKeepTheValuesOwnNamesAndFlags) {
    FixtureValues fixture(false);
    for (int32_t version : {0, 1, 2}) {
        AnimationFileRecipe recipe;
        recipe.mVersion = version;
        recipe.mValues = fixture.mValues;
        AnimationFileLayout layout = BuildAnimationFile(recipe);
        EXPECT_EQ(layout.mFlags, 0u);
        EXPECT_EQ(layout.mNameSize != 0, version == 2);
        Animation animation;
        ASSERT_TRUE(animation.ReadFileBytes(layout.mBytes.data(), layout.mBytes.size(), "old.anm"));
        // The kind sits in the top byte of the flag word, so finding it here shows that the keyed
        // class stored its flags with its own data.
        EXPECT_EQ(animation.GetValue(0)->GetValueKind(), eValueKindProperty) << version;
        EXPECT_EQ(animation.GetValue(2)->mFlags & kAnimValueAdditive, kAnimValueAdditive) << version;
    }
}

TEST_F(AnimationFileTest, VersionFourUsesOneValueBlockAndOneKeyBlock) {
    FixtureValues fixture(true);
    const std::vector<uint8_t> bytes = WriteEngine(fixture.mValues, Symbol("blocks"));
    ASSERT_FALSE(bytes.empty());
    Animation animation;
    ASSERT_TRUE(animation.ReadFileBytes(bytes.data(), bytes.size(), "blocks.anm"));
    int32_t expected = 0;
    // Plain sum of object sizes: the block has no padding between values and no header.
    for (AnimationValueInterfaceBase* value : fixture.mValues)
        expected += value->GetTypeDescription()->mSize;
    EXPECT_EQ(animation.GetValueBlockSize(), expected);
    // Values follow the group order, back to back.
    const uint8_t* place = animation.GetValueBlock();
    for (int32_t i = 0; i < animation.GetValueCount(); ++i) {
        AnimationValueInterfaceBase* value = animation.GetValue(i);
        // Compares the address of the whole object, which a pointer to its interface need not
        // equal.
        EXPECT_EQ(static_cast<const uint8_t*>(value->GetObjectPointer()), place) << i;
        place += value->GetTypeDescription()->mSize;
    }
    // Turn is the one value that takes key bytes, so the block is exactly its buffer for three
    // keys, with no alignment gap before it.
    EXPECT_EQ(animation.GetKeyBlockSize(), CompressedKeys<Quaternion>::GetKeyBufferBytes(3));
    ASSERT_NE(animation.GetKeyBlock(), nullptr);
    // Key data are placed at offsets that are multiples of 32, which gives aligned addresses only
    // if the block itself starts on such a boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(animation.GetKeyBlock()) % 32, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(animation.GetValueBlock()) % 32, 0u);

    // Without compressed keys, K is 0 and no key block is made.
    FixtureValues plain(false);
    const std::vector<uint8_t> noKeys = WriteEngine(plain.mValues, Symbol("plain"));
    // Reads into the animation that still holds the five values above: the new file replaces them,
    // so the count is 4 rather than 9 and the old key block is gone.
    ASSERT_TRUE(animation.ReadFileBytes(noKeys.data(), noKeys.size(), "plain.anm"));
    EXPECT_EQ(animation.GetKeyBlockSize(), 0);
    EXPECT_EQ(animation.GetKeyBlock(), nullptr);
    EXPECT_EQ(animation.GetValueCount(), 4);
}

// Many short compressed tracks: their 32-aligned key data take more bytes than the file stores.
TEST_F(AnimationFileTest, KeyBlockMayExceedTheStoredKeyBytes) {
    Animation animation;
    // Each track holds a single bool key, yet its key data start on a 32-byte boundary, so the
    // last of the 40 starts at offset 39 * 32 = 1248 or later. A reader that limited K to the size
    // of the file would refuse this valid one.
    for (int32_t i = 0; i < 40; ++i) {
        auto* flag = new CompressedKeys<bool>();
        const float time = 0.0f;
        const int32_t mode = eTangentStepped;
        const bool value = (i & 1) != 0;
        ASSERT_TRUE(flag->SetKeys(&time, &mode, &value, 1));
        // The value is not flagged as borrowed, so the animation deletes it.
        animation.AddValue(flag);
    }
    const std::vector<uint8_t> bytes = animation.WriteFileBytes();
    Animation read;
    ASSERT_TRUE(read.ReadFileBytes(bytes.data(), bytes.size(), "flags.anm"));
    EXPECT_GT(size_t(read.GetKeyBlockSize()), bytes.size());
    ASSERT_EQ(read.GetValueCount(), 40);
    // Odd tracks hold true, so track 39 does. It lies at the far end of the key block, where an
    // offset that drifted along the way would show.
    EXPECT_EQ(static_cast<CompressedKeys<bool>*>(read.GetValue(39))->GetKeyValue(0), true);
}

TEST_F(AnimationFileTest, EmptyAnimationHasNoBlocks) {
    const std::vector<uint8_t> bytes = WriteEngine({}, Symbol("empty"));
    Animation animation;
    ASSERT_TRUE(animation.ReadFileBytes(bytes.data(), bytes.size(), "empty.anm"));
    EXPECT_EQ(animation.GetValueCount(), 0);
    EXPECT_EQ(animation.GetValueBlock(), nullptr);
    EXPECT_EQ(animation.GetKeyBlock(), nullptr);
}

TEST_F(AnimationFileTest, UnnamedAnimationTakesTheFileName) {
    // The empty name is what makes the reader fall back to the path it is given.
    const std::vector<uint8_t> bytes = WriteEngine({}, Symbol());
    const struct {
        const char* mpPath;
        const char* mpName;
    } cases[] = {{"a/b/c.anm", "c.anm"}, {"c.anm", "c.anm"}, {"a\\b/c\\d.anm", "d.anm"}};
    // Both slash and backslash separate, in any mix, and the last of either kind counts:
    // "a\b/c\d.anm" gives "d.anm". The extension stays.
    for (const auto& c : cases) {
        Animation animation;
        ASSERT_TRUE(animation.ReadFileBytes(bytes.data(), bytes.size(), c.mpPath));
        EXPECT_EQ(animation.mName, Symbol(c.mpName)) << c.mpPath;
    }
}

// Three values share one name, so type and kind have to tell them apart. With the name alone, the
// first one added wins.
TEST_F(AnimationFileTest, FindValueByNameTypeAndKind) {
    Animation animation;
    auto* pose = new KeyframedValue<Transform>(Symbol("hip"));
    pose->SetValueKind(eValueKindSkeletonPose);
    auto* node = new KeyframedValue<Transform>(Symbol("hip"));
    node->SetValueKind(eValueKindNodeTransform);
    auto* other = new SingleValue<float>();
    other->mName = Symbol("hip");
    animation.AddValue(pose);
    animation.AddValue(node);
    animation.AddValue(other);
    EXPECT_EQ(animation.FindValue(Symbol("hip")), pose);
    EXPECT_EQ(animation.FindValue(Symbol("hip"), nullptr, eValueKindNodeTransform), node);
    EXPECT_EQ(animation.FindValue(Symbol("hip"), nullptr, eValueKindSkeletonPose), pose);
    // The type asked for is that of the animated value, float, and not the class that holds it.
    // Both Transform tracks drop out.
    EXPECT_EQ(animation.FindValue(Symbol("hip"), GetTypeDescription<float>(), 0), other);
    // The conditions hold together: a float named "hip" exists, but not as a node transform.
    EXPECT_EQ(animation.FindValue(Symbol("hip"), GetTypeDescription<float>(), eValueKindNodeTransform), nullptr);
    EXPECT_EQ(animation.FindValue(Symbol("knee")), nullptr);
}

// Brings the three forms of ownership together in one list: five values inside the block, one
// borrowed from the stack and one on the heap. Each must survive the move and then be released in
// its own way.
TEST_F(AnimationFileTest, OwnershipClearRemoveAndMove) {
    FixtureValues fixture(true);
    const std::vector<uint8_t> bytes = WriteEngine(fixture.mValues, Symbol("move"));
    Animation source;
    ASSERT_TRUE(source.ReadFileBytes(bytes.data(), bytes.size(), "move.anm"));
    KeyframedValue<float> borrowed(Symbol("borrowed"));
    borrowed.mFlags |= kAnimValueNotOwned;
    source.AddValue(&borrowed);
    auto* added = new SingleValue<float>();
    source.AddValue(added);

    Animation target;
    // List and blocks have to change hands together. The target must recognise the block's values
    // as its own, because those are destroyed in place while heap values are deleted.
    target.MoveFrom(source);
    EXPECT_EQ(source.GetValueCount(), 0);
    EXPECT_EQ(source.GetValueBlock(), nullptr);
    EXPECT_EQ(source.GetKeyBlock(), nullptr);
    // Five values from the file, then borrowed at index 5 and added at index 6.
    EXPECT_EQ(target.GetValueCount(), 7);
    EXPECT_EQ(target.mName, Symbol("move"));
    EXPECT_FLOAT_EQ(target.mLength, 2.0f);
    EXPECT_EQ(target.GetValue(5), &borrowed);
    EXPECT_TRUE(target.IsInValueBlock(target.GetValue(0)));

    // Removing a heap value deletes it (ASan would see a leak otherwise); a listed block value is
    // destroyed in place; an unknown value is left alone.
    AnimationValueInterfaceBase* removed = added;
    // RemoveValue takes the pointer by reference and sets it to null on success, so the caller
    // keeps no dangling pointer. That is why the test passes a variable of the interface type
    // instead of added.
    EXPECT_TRUE(target.RemoveValue(removed));
    EXPECT_EQ(removed, nullptr);
    AnimationValueInterfaceBase* first = target.GetValue(0);
    EXPECT_TRUE(target.RemoveValue(first));
    // The list closes up and keeps its order: Dim moves from index 1 to 0.
    EXPECT_EQ(target.GetValue(0)->mName, Symbol("Dim"));
    KeyframedValue<float> stranger;
    AnimationValueInterfaceBase* unknown = &stranger;
    // A value that is not in the list gives false, and the caller's pointer keeps its value.
    EXPECT_FALSE(target.RemoveValue(unknown));
    EXPECT_EQ(unknown, &stranger);

    // Clearing destroys what it owns and leaves the value flagged as someone else's.
    borrowed.AddKey(0.0f, 3.0f);
    target.ClearValues();
    EXPECT_EQ(target.GetValueCount(), 0);
    EXPECT_EQ(target.GetValueBlockSize(), 0);
    EXPECT_FLOAT_EQ(target.mLength, 0.0f);
    // The key added just before the clear is still there and still evaluates, so the borrowed
    // value was neither destroyed nor emptied.
    EXPECT_EQ(borrowed.GetNumKeys(), 1);
    EXPECT_FLOAT_EQ(borrowed.Evaluate(0.0f), 3.0f);
}

// The description's copy is a move: the new animation takes the values.
TEST_F(AnimationFileTest, DescriptionRegistersTheExtensionAndMovesOnCopy) {
    TypeDescription* description = GetTypeDescription<Animation>();
    EXPECT_EQ(FindTypeDescriptionByExtension("anm"), description);
    EXPECT_EQ(FindTypeDescriptionBySymbol(Symbol("Animation")), description);
    Animation source;
    source.AddValue(new SingleValue<float>());
    source.mLength = 3.0f;
    // Raw storage, since CopyConstruct builds the object in place. Nothing destroys it
    // automatically, so the test must end with Destroy.
    alignas(Animation) unsigned char memory[sizeof(Animation)];
    description->CopyConstruct(memory, &source);
    auto* copy = reinterpret_cast<Animation*>(memory);
    EXPECT_EQ(copy->GetValueCount(), 1);
    // The source is changed by being copied. Code that copies an animation through its description
    // must not count on the values of the original afterwards.
    EXPECT_EQ(source.GetValueCount(), 0);
    float length = 0.0f;
    EXPECT_EQ(PerformMetaOperation(copy, description, nullptr, eMetaOpGetLength, &length), eOpDone);
    EXPECT_FLOAT_EQ(length, 3.0f);
    // Runs the destructor without freeing the memory, which is on the stack. The moved value goes
    // with it.
    description->Destroy(copy);
}

// The members in their stored order, the value list among them but never written; the state
// checksum covers the members and every value's whole object, and no address.
TEST_F(AnimationFileTest, DescriptionListsTheValuesAndChecksumsTheirContent) {
    TypeDescription* description = GetTypeDescription<Animation>();
    std::vector<std::string> names;
    for (MemberDescription* m = description->mpFirstMember; m; m = m->mpNext) {
        names.push_back(m->mpName);
        if (names.back() == "mValues") {
            // The values go into the section after the members, so a default serialiser that walks
            // this list has to pass over the array.
            EXPECT_EQ(m->mFlags & kMemberNotSerialized, kMemberNotSerialized);
            EXPECT_STREQ(m->GetMemberTypeDescription()->mpName, "DCArray<Ptr<AnimationValueInterfaceBase>>");
        }
    }
    // This order is the order in the file, so moving a member changes the format. The builder also
    // relies on mVersion being first when it works out its position.
    EXPECT_EQ(names, (std::vector<std::string>{"mVersion", "mFlags", "mName", "mLength", "mAdditiveMask", "mValues",
                                               "mToolProps"}));

    FixtureValues fixture(true);
    const std::vector<uint8_t> bytes = WriteEngine(fixture.mValues, Symbol("sum"));
    auto checksum = [&](Animation& animation) {
        MetaStateChecksumData data;
        EXPECT_EQ(PerformMetaOperation(&animation, description, nullptr, eMetaOpStateChecksum, &data), eOpDone);
        return data.mCrc;
    };
    Animation first, second;
    // The same bytes are read twice, so the two animations differ only in where their blocks lie.
    // An address in the checksum would make the sums differ.
    ASSERT_TRUE(first.ReadFileBytes(bytes.data(), bytes.size(), "sum.anm"));
    ASSERT_TRUE(second.ReadFileBytes(bytes.data(), bytes.size(), "sum.anm"));
    const uint32_t sum = checksum(first);
    EXPECT_EQ(checksum(second), sum) << "two copies in other memory sum alike";
    auto* light = static_cast<KeyframedValue<float>*>(second.GetValue(0));
    light->mSamples[1].mValue = 3.0f;
    EXPECT_NE(checksum(second), sum) << "a key value counts";
    // Back to the fixture's value, so that each later check sees one change at a time. The sum
    // returning to its old value also shows that it depends on content alone.
    light->mSamples[1].mValue = 2.0f;
    EXPECT_EQ(checksum(second), sum);
    second.mLength = 3.0f;
    EXPECT_NE(checksum(second), sum) << "a member counts";
    // The length is restored before the name is changed; otherwise the last check could pass on
    // the length alone.
    second.mLength = first.mLength;
    second.GetValue(2)->mName = Symbol("Other");
    EXPECT_NE(checksum(second), sum) << "a value's name counts";
}

// The cache's load path (the description's default load over the file's bytes) yields the animation.
TEST_F(AnimationFileTest, LoadsThroughTheDescription) {
    FixtureValues fixture(true);
    // Stored without a name, so the name checked below can only come from the path in the request.
    const std::vector<uint8_t> bytes = WriteEngine(fixture.mValues, Symbol());
    MetaLoadRequest request;
    request.mName = "anims/lamp.anm";
    request.mpData = bytes.data();
    request.mDataSize = uint32_t(bytes.size());
    TypeDescription* description = GetTypeDescription<Animation>();
    // No object is passed in: the operation creates the animation and hands it back in mpObject.
    EXPECT_EQ(PerformMetaOperation(nullptr, description, nullptr, eMetaOpLoad, &request), eOpDone);
    // Stops here on failure, since mpObject is used next.
    ASSERT_TRUE(request.mbOk);
    auto* animation = static_cast<Animation*>(request.mpObject);
    EXPECT_EQ(animation->GetValueCount(), 5);
    EXPECT_EQ(animation->mName, Symbol("lamp.anm"));
    // The caller owns the loaded object and releases it through the description that made it.
    description->Delete(animation);
}

TEST_F(AnimationFileTest, WriteReadWriteIsByteIdentical) {
    FixtureValues fixture(true);
    // Ownership bits are the run time's: never stored.
    fixture.mValues[1]->mFlags |= kAnimValueHolderOwned;
    const std::vector<uint8_t> first = WriteEngine(fixture.mValues, Symbol("twice"));
    ASSERT_FALSE(first.empty());
    Animation animation;
    ASSERT_TRUE(animation.ReadFileBytes(first.data(), first.size(), "twice.anm"));
    EXPECT_EQ(animation.GetValue(1)->mFlags & kAnimValueHolderOwned, 0);
    // The first file was written from values with both ownership bits set, one here and one by
    // WriteEngine; the values read back lack the holder bit. Equal bytes show that the writer
    // leaves such bits out.
    EXPECT_EQ(animation.WriteFileBytes(), first);
    EXPECT_EQ(animation.mVersion, 4);

    // The builder's version-4 body with Symbol names is the engine's own (magic aside).
    fixture.mValues[1]->mFlags &= ~kAnimValueHolderOwned;
    AnimationFileRecipe recipe;
    recipe.mName = Symbol("twice");
    recipe.mLength = 2.0f;
    recipe.mValues = fixture.mValues;
    const AnimationFileLayout layout = BuildAnimationFile(recipe);
    ASSERT_EQ(layout.mBytes.size(), first.size()); // the engine scrambles its body: compare read-backs
    Animation fromBuilder;
    ASSERT_TRUE(fromBuilder.ReadFileBytes(layout.mBytes.data(), layout.mBytes.size(), "twice.anm"));
    // Once read, the builder's file is written by the engine, so both sides have the same body
    // form and can be compared byte by byte.
    EXPECT_EQ(fromBuilder.WriteFileBytes(), first);
}

// A value of a class files cannot hold: nothing is written and the writer says which.
TEST_F(AnimationFileTest, WriterRefusesAClassItCannotStore) {
    // The first value could be stored, so the test shows that one unsuitable value costs the whole
    // file and that the message counts from its place in the list, here 1.
    Animation animation;
    animation.AddValue(new KeyframedValue<float>(Symbol("fine")));
    animation.AddValue(new SingleContributionValue<float>(Symbol("runtime")));
    // Starts after the values are added, so it holds only what writing prints.
    ConsoleCapture capture;
    EXPECT_TRUE(animation.WriteFileBytes().empty());
    // The writer's line; the stream then says that it wrote nothing.
    const CapturedLine* line = capture.Find("value 1 (AnimatedValueInterface<float>)");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->mLevel, kConsoleLevelError);
    // The cause must come before the stream's follow-up line, hence the check that it is the
    // first.
    EXPECT_EQ(&capture.Lines().front(), line);
}

TEST_F(AnimationFileTest, LongerSectionIsSkipped) {
    // One version from each side of the layout change: groups with their values inline, and group
    // records followed by all the values.
    for (int32_t version : {1, 4}) {
        FixtureValues values(version == 4);
        AnimationFileRecipe recipe;
        recipe.mVersion = version;
        recipe.mValues = values.mValues;
        // The builder writes these bytes before it closes the section, so the section size
        // includes them. The reader has to accept a section that goes on after the last field it
        // knows, without a message.
        recipe.mTrailing.assign(37, 0xAB);
        const AnimationFileLayout layout = BuildAnimationFile(recipe);
        Animation animation;
        ConsoleCapture capture;
        ASSERT_TRUE(animation.ReadFileBytes(layout.mBytes.data(), layout.mBytes.size(), "long.anm")) << version;
        EXPECT_TRUE(capture.Empty());
        ExpectSameValues(animation, values.mValues, version);
    }
}

// Every damaged file is refused whole: no values, no blocks, one error line naming file and cause.
TEST_F(AnimationFileTest, DamagedFilesAreRejected) {
    // Two fixtures, because a file older than version 4 cannot hold the compressed track: old has
    // four values, fixture five.
    FixtureValues fixture(true);
    FixtureValues old(false);
    HuffmanTree tree;
    BuildNameTree(tree, fixture.mValues);
    auto build = [&](int32_t version, bool coded = false, bool compressed = true) {
        AnimationFileRecipe recipe;
        recipe.mVersion = version;
        recipe.mValues = compressed ? fixture.mValues : old.mValues;
        recipe.mpNameTree = coded ? &tree : nullptr;
        return BuildAnimationFile(recipe);
    };
    using Bytes = std::vector<uint8_t>;
    struct Case {
        const char* mpLabel;
        Bytes mBytes;
        const char* mpCause;
        // Null for the cases that must be refused without a tree, or never get as far as the
        // names.
        HuffmanTree* mpTree = nullptr;
    };
    std::vector<Case> cases;
    // Takes the layout by value, so each case damages its own copy and the good file stays intact
    // for the next.
    auto patched = [](AnimationFileLayout layout, size_t position, uint32_t value, size_t width = 4) {
        PatchWord(layout.mBytes, position, value, width);
        return layout.mBytes;
    };
    const AnimationFileLayout v4 = build(4);
    const AnimationFileLayout v3 = build(3, false, false);
    const AnimationFileLayout coded = build(4, true);
    cases.push_back({"version 5", patched(v4, v4.mVersion, 5), "version 5"});
    cases.push_back({"version -1", patched(v4, v4.mVersion, uint32_t(-1)), "version -1"});
    // In this and the next cases a count or size exceeds what the remaining bytes could hold. The
    // expected cause names the field, so a refusal at some later step does not pass.
    cases.push_back({"N beyond the bytes", patched(v4, v4.mCount, 0x7FFFFFFF), "values exceed"});
    cases.push_back({"K beyond the bytes", patched(v4, v4.mKeySize, 0xFFFFFFF0u), "key block of"});
    cases.push_back({"G beyond the bytes", patched(v4, v4.mGroupCount, 0x10000000), "groups exceed"});
    cases.push_back({"old G beyond the bytes", patched(v3, v3.mGroupCount, 0x10000000), "groups exceed"});
    cases.push_back({"S beyond the bytes", patched(v4, v4.mNameSize, 0xFFFF, 2), "name block of"});
    // The section size counts its own four bytes, so 2 is as impossible as 65536, which reaches
    // beyond the file. Both ends of the range give the same cause.
    cases.push_back({"section past the file", patched(v4, v4.mSection, 0x10000), "passes the end"});
    cases.push_back({"section below its word", patched(v4, v4.mSection, 2), "passes the end"});
    // Replaces the lower half of the 8-byte class Symbol, which leaves a hash that no registered
    // class has.
    cases.push_back({"unknown class", patched(v4, v4.mFirstGroup, 0x12345678), "no description"});
    {
        // Two classes that do have a description but cannot stand in a group: Animation is no
        // animated value at all, and the interface is abstract. The whole 8-byte hash is replaced,
        // so the lookup succeeds and the check after it must refuse.
        AnimationFileLayout layout = v4;
        const uint64_t crc = GetTypeDescription<Animation>()->mNameSymbol.mCrc64;
        std::memcpy(layout.mBytes.data() + layout.mFirstGroup, &crc, 8);
        cases.push_back({"not a value class", layout.mBytes, "not a stored value class"});
        const uint64_t base = GetTypeDescription<AnimationValueInterfaceBase>()->mNameSymbol.mCrc64;
        std::memcpy(layout.mBytes.data() + layout.mFirstGroup, &base, 8);
        cases.push_back({"the interface", layout.mBytes, "not a stored value class"});
    }
    // The groups hold 2 + 1 + 1 + 1 = 5 values, so neither 4 nor 6 agrees with them.
    cases.push_back({"counts short of N", patched(v4, v4.mCount, 4), "not 4"});
    cases.push_back({"counts beyond N", patched(v4, v4.mCount, 6), "not 6"});
    // Older versions learn each count as they reach the group: 2, then 1 makes 3, and the third
    // group would bring the fourth value.
    cases.push_back({"old counts beyond N", patched(v3, v3.mCount, 3), "more than 3"});
    // A small K passes the size check, so the refusal comes only when Turn asks for more key bytes
    // than the block has.
    cases.push_back({"keys past K", patched(v4, v4.mKeySize, 8), "past the 8-byte key block"});
    {
        AnimationFileRecipe recipe;
        recipe.mVersion = 3;
        recipe.mValues = fixture.mValues; // compressed keys in a version-3 body
        cases.push_back({"old version wanting keys", BuildAnimationFile(recipe).mBytes, "wants key data, which"});
    }
    {
        Bytes cut = v4.mBytes;
        // Keeps one byte of the 2-byte name size. The section word is set to the new end, since
        // otherwise the reader would already stop at a section that passes the end of the file.
        cut.resize(v4.mNameSize + 1);
        PatchWord(cut, v4.mSection, uint32_t(cut.size() - v4.mSection));
        cases.push_back({"short section", cut, "the section ends"});
        Bytes noFlags = v3.mBytes;
        // Keeps one flag word of the four that this file needs.
        noFlags.resize(v3.mFlags + 4);
        PatchWord(noFlags, v3.mSection, uint32_t(noFlags.size() - v3.mSection));
        cases.push_back({"short flags", noFlags, "value flags"});
    }
    cases.push_back({"coded names without a tree", coded.mBytes, "without a name tree"});
    // Five different names need at least 2 + 2 + 2 + 3 + 3 = 12 bits in any binary prefix code, so
    // a block said to be 1 byte long runs out before the last name.
    cases.push_back({"decode past S", patched(coded, coded.mNameSize, 1, 2), "runs past the 1-byte name block", &tree});
    {
        // The value data claims more samples than the section holds.
        AnimationFileRecipe recipe;
        recipe.mVersion = 4;
        auto* track = new KeyframedValue<float>(Symbol("x"));
        // The recipe does not own its values, so the track needs an owner of its own.
        std::unique_ptr<AnimationValueInterfaceBase> owned(track);
        track->AddKey(0.0f, 1.0f);
        recipe.mValues = {track};
        AnimationFileLayout layout = BuildAnimationFile(recipe);
        // 12 bytes are the single group record, an 8-byte Symbol and two 16-bit words. Another 20
        // leave the value's own data cut off partway.
        layout.mBytes.resize(layout.mFirstGroup + 12 + 20);
        PatchWord(layout.mBytes, layout.mSection, uint32_t(layout.mBytes.size() - layout.mSection));
        cases.push_back({"value past the section", layout.mBytes, "value 0"});
    }
    // One loop holds all cases to the same result, whatever step refused them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpLabel);
        Animation animation;
        animation.AddValue(new SingleValue<float>()); // a reader replaces what was there
        ConsoleCapture capture;
        EXPECT_FALSE(animation.ReadFileBytes(c.mBytes.data(), c.mBytes.size(), "dir/bad.anm", c.mpTree));
        EXPECT_EQ(animation.GetValueCount(), 0);
        EXPECT_EQ(animation.GetValueBlock(), nullptr);
        EXPECT_EQ(animation.GetKeyBlock(), nullptr);
        // Exactly one line: a refusal must not be reported again by the layers above. A failure
        // here ends the test, so the cases after it do not run.
        ASSERT_EQ(capture.Count(), 1u);
        EXPECT_EQ(capture.Last().mLevel, kConsoleLevelError);
        // The message gives the file name without its directory.
        EXPECT_NE(capture.Last().mText.find("animation \"bad.anm\""), std::string::npos) << capture.Last().mText;
        EXPECT_NE(capture.Last().mText.find(c.mpCause), std::string::npos) << capture.Last().mText;
    }
}

// Times drive evaluation: a key time or a length that is not a number refuses the file with one line
// naming the value and key; large finite times load.
TEST_F(AnimationFileTest, TimesThatAreNotFiniteAreRefused) {
    // Each row spoils at most one of three places: a keyed time, a packed time or the length. The
    // last row spoils none and guards against a check that is too strict.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* mCase;
        float mKeyTime;    // of the keyed track's second key
        float mPackedTime; // of the compressed track's last key
        float mLength;
        const char* mpCause; // null: the file loads
    } kCases[] = {
        {"keyed NaN", nan, 1.0f, 2.0f, "value 0 (KeyframedValue<float>) key 1 has a time that is not finite"},
        {"packed infinity", 1.0f, inf, 2.0f, "value 1 (CompressedKeys<Quaternion>) key 2 has a time that is not"},
        {"length -inf", 1.0f, 1.0f, -inf, "the length is not finite"},
        {"large finite", 1e30f, 3e38f, 1e30f, nullptr},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mCase);
        auto* keyed = new KeyframedValue<float>(Symbol("x"));
        // The times are put straight into the samples, so the NaN reaches the file at key 1
        // whatever AddKey would do with it.
        keyed->mSamples.Resize(2);
        keyed->mSamples[0].mTime = 0.0f;
        keyed->mSamples[1].mTime = c.mKeyTime;
        auto* packed = new CompressedKeys<Quaternion>();
        packed->mName = Symbol("turn");
        const float times[] = {0.0f, 0.5f, c.mPackedTime};
        const int32_t modes[] = {eTangentKnot, eTangentKnot, eTangentKnot};
        const Quaternion keys[] = {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}};
        // SetKeys accepts an infinite time; the refusal belongs to the reader.
        ASSERT_TRUE(packed->SetKeys(times, modes, keys, 3));
        std::vector<uint8_t> bytes;
        {
            Animation written;
            // The animation takes over both tracks and deletes them at the end of this scope, so
            // only the bytes are used afterwards.
            written.AddValue(keyed);
            written.AddValue(packed);
            written.mLength = c.mLength;
            bytes = written.WriteFileBytes();
        }
        // The writer does not refuse such times either, which lets the engine's own output serve
        // as the damaged file.
        ASSERT_FALSE(bytes.empty());
        Animation read;
        ConsoleCapture capture;
        EXPECT_EQ(read.ReadFileBytes(bytes.data(), bytes.size(), "times.anm"), c.mpCause == nullptr);
        // The row that loads: 3e38 is still below the largest float, about 3.4e38.
        if (!c.mpCause) {
            EXPECT_EQ(read.GetValueCount(), 2);
            continue;
        }
        EXPECT_EQ(read.GetValueCount(), 0);
        ASSERT_EQ(capture.Count(), 1u);
        EXPECT_EQ(capture.Last().mLevel, kConsoleLevelError);
        EXPECT_NE(capture.Last().mText.find("animation \"times.anm\""), std::string::npos) << capture.Last().mText;
        EXPECT_NE(capture.Last().mText.find(c.mpCause), std::string::npos) << capture.Last().mText;
    }
}

// Ownership bits in a file never reach the values: a holder must not delete a block value.
TEST_F(AnimationFileTest, FileFlagsNeverClaimOwnership) {
    FixtureValues fixture(false);
    // Version 1 has flags only in the keyed values' own data, versions 3 and 4 also in the
    // section, so both ways into a value are covered.
    for (int32_t version : {1, 3, 4}) {
        // The builder writes the flag words as they are, unlike the engine's writer, so these bits
        // do reach the file.
        for (AnimationValueInterfaceBase* value : fixture.mValues)
            value->mFlags |= kAnimValueHolderOwned | kAnimValueNotOwned;
        AnimationFileRecipe recipe;
        recipe.mVersion = version;
        recipe.mValues = fixture.mValues;
        const AnimationFileLayout layout = BuildAnimationFile(recipe);
        // Gives the fixture its own flags back, so the two bits are set only in the file that is
        // read next.
        for (AnimationValueInterfaceBase* value : fixture.mValues)
            value->mFlags &= ~(kAnimValueHolderOwned | kAnimValueNotOwned);
        Animation animation;
        ASSERT_TRUE(animation.ReadFileBytes(layout.mBytes.data(), layout.mBytes.size(), "own.anm"));
        for (int32_t i = 0; i < animation.GetValueCount(); ++i)
            EXPECT_EQ(animation.GetValue(i)->mFlags & (kAnimValueHolderOwned | kAnimValueNotOwned), 0) << version;
    }
}

// An animation made at run time (a camera's track) is counted by its Ptrs and deleted with the last.
TEST(AnimationTest, PtrCountsAndDeletesWithTheLastHolder) {
    bool deleted = false;
    auto* animation = new DeletionWatched<Animation>(&deleted);
    // Gives the animation something to release, so that its deletion also covers a heap value in
    // the list.
    animation->AddValue(new SingleValue<float>(Symbol("held")));
    // The watcher sets deleted through the pointer it was given, and the helper reads the same
    // variable. The animation is gone after this call and must not be used.
    ExpectPtrCountsAndDeletesWithTheLastHolder<Animation>(animation, deleted);
}

} // namespace
