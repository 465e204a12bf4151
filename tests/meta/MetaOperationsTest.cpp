// Operation lookup with the registry's defaults: serialisation layout, loading, collection,
// conversion, checksums and the reports of missing operations.
#include "MetaStreamTestUtil.h"

#include "common/ConsoleCapture.h"
#include "core/CRC32.h"
#include "meta/ContainerReflection.h"
#include "meta/EnumBase.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MemberDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"
#include "meta/TypeVersionRecord.h"

namespace {

// An aggregate, so tests can write Pair{7, "seven"}. It mixes an int, stored bare, with a String,
// which gets a size block when serialised.
struct Pair {
    int mNumber = 0;
    String mText;
};
// Holds the same fields as Pair. Only the flag on its text member differs, so a difference between
// the two bodies comes from that flag.
struct UnblockedPair {
    int mNumber = 0;
    String mText;
};
struct Skipped {
    int mA = 0;
    String mB;
};
struct Counted {
    // Counts the objects alive now. Tests read it to see whether a load leaked an object or
    // deleted one it should have handed over.
    static inline int sLive = 0;
    int mValue = 0;
    String mText;
    Counted() { ++sLive; }
    // A compiler-made copy would skip the count while its destructor still lowered it, so copying
    // has to raise it by hand.
    Counted(const Counted& other) : mValue(other.mValue), mText(other.mText) { ++sLive; }
    ~Counted() { --sLive; }
};
// Its EnumBase is registered through the base macro and so sits in the member list. That lets
// collection find it, and the conversion table treats the type as an enum.
struct Mode : EnumBase {
    int mVal = 0;
};
struct Holder {
    Pair mFirst;
    int mPlain = 0;
    Pair mSecond;
};
struct NoChecksum {
    int mValue = 0;
};
// The three members cover the three checksum cases: one that counts, one whose type opts out, and
// one that opts out by its own member flag.
struct Mixed {
    int mCounted = 0;
    NoChecksum mSkipped;
    int mNotCounted = 0;
};

} // namespace

QV_TYPE_NAME(Pair, "Pair");
QV_TYPE_NAME(UnblockedPair, "UnblockedPair");
QV_TYPE_NAME(Skipped, "Skipped");
QV_TYPE_NAME(Counted, "Counted");
QV_TYPE_NAME(Mode, "Mode");
QV_TYPE_NAME(Holder, "Holder");
QV_TYPE_NAME(NoChecksum, "NoChecksum");
QV_TYPE_NAME(Mixed, "Mixed");
QV_DECLARE_TYPE_DESCRIPTION(Pair);
QV_DECLARE_TYPE_DESCRIPTION(UnblockedPair);
QV_DECLARE_TYPE_DESCRIPTION(Skipped);
QV_DECLARE_TYPE_DESCRIPTION(Counted);
QV_DECLARE_TYPE_DESCRIPTION(Mode);
QV_DECLARE_TYPE_DESCRIPTION(Holder);
QV_DECLARE_TYPE_DESCRIPTION(NoChecksum);
QV_DECLARE_TYPE_DESCRIPTION(Mixed);

// Variadic because the registrations contain commas of their own. They are pasted between the
// builder and its Get, so they can use the name builder. The member descriptions they declare are
// static and last as long as the description they belong to.
#define QV_TEST_GETTER(Type, ...)                                                                                      \
    TypeDescription* TypeDescriptionGetter<Type>::Get() {                                                              \
        static TypeDescription sDescription;                                                                           \
        if (sDescription.IsInitialized())                                                                              \
            return &sDescription;                                                                                      \
        TypeDescriptionBuilder<Type> builder(sDescription);                                                            \
        __VA_ARGS__ return builder.Get();                                                                              \
    }

// The order of registration is the order of the bytes in a stream: the number first, then the
// text.
QV_TEST_GETTER(Pair, static MemberDescription sN, sT; QV_META_MEMBER(builder, sN, Pair, mNumber);
               QV_META_MEMBER(builder, sT, Pair, mText);)
QV_TEST_GETTER(UnblockedPair, static MemberDescription sN, sT; QV_META_MEMBER(builder, sN, UnblockedPair, mNumber);
               QV_META_MEMBER(builder, sT, UnblockedPair, mText, kMemberNoSizeBlock);)
QV_TEST_GETTER(Skipped, static MemberDescription sA, sB; QV_META_MEMBER(builder, sA, Skipped, mA, kMemberNotSerialized);
               QV_META_MEMBER(builder, sB, Skipped, mB, kMemberNotSerialized);)
QV_TEST_GETTER(Counted, static MemberDescription sV, sT; QV_META_MEMBER(builder, sV, Counted, mValue);
               QV_META_MEMBER(builder, sT, Counted, mText);)
QV_TEST_GETTER(Mode, static MemberDescription sBase, sVal; QV_META_BASE(builder, sBase, Mode, EnumBase);
               QV_META_MEMBER(builder, sVal, Mode, mVal);)
QV_TEST_GETTER(Holder, static MemberDescription sF, sP, sS; QV_META_MEMBER(builder, sF, Holder, mFirst);
               QV_META_MEMBER(builder, sP, Holder, mPlain); QV_META_MEMBER(builder, sS, Holder, mSecond);)
QV_TEST_GETTER(NoChecksum, builder.AddFlags(kTypeNoStateChecksum); static MemberDescription sV;
               QV_META_MEMBER(builder, sV, NoChecksum, mValue);)
QV_TEST_GETTER(Mixed, static MemberDescription sC, sS, sN; QV_META_MEMBER(builder, sC, Mixed, mCounted);
               QV_META_MEMBER(builder, sS, Mixed, mSkipped);
               QV_META_MEMBER(builder, sN, Mixed, mNotCounted, kMemberNoStateChecksum);)

namespace {

class MetaOperationsTest : public MetaStreamFixture {};

// A memory window whose file says it holds no size blocks (as some archives do).
class BlocklessFile : public FileInterface_MemBuffer {
public:
    bool HasSizeBlocks() const override { return false; }
};

// ---- Defaults: what a caller gets from a type that installs nothing ----

// Notices any object may be sent (attached to a handle, loaded, locked, renamed, asked for its
// handles): a type with nothing to do for them neither fails nor claims to have acted, and the
// object stays as it was.
TEST_F(MetaOperationsTest, NoticesATypeDoesNotHandleAreNotApplicableAndLeaveTheObjectAlone) {
    TypeDescription* type = GetTypeDescription<Pair>();
    for (int32_t id : {eMetaOpSetHandleObjectInfo, eMetaOpLoadDependentResources, eMetaOpScriptLock,
                       eMetaOpScriptUnlock, eMetaOpSetObjectName, eMetaOpLock, eMetaOpUnlock, eMetaOpReportHandles}) {
        // Makes sure the type has no operation of its own for this id. Otherwise the checks below
        // would say nothing about the default.
        ASSERT_EQ(type->GetOperation(id), nullptr) << id;
        // A fresh object for each id, so a change made under one id is not carried into the next.
        Pair pair{7, "seven"};
        EXPECT_EQ(PerformMetaOperation(&pair, type, nullptr, id, nullptr), eOpNotApplicable) << id;
        EXPECT_EQ(pair.mNumber, 7) << id;
        EXPECT_EQ(pair.mText, "seven") << id;
    }
}

// Requests for something a type cannot give (text in or out, chore-instance values, mixers,
// computed values) fail and leave the caller's data alone; a type's own operation answers
// instead of the default.
TEST_F(MetaOperationsTest, RequestsATypeCannotServeFailAndLeaveTheDataAlone) {
    TypeDescription* type = GetTypeDescription<Pair>();
    for (int32_t id : {eMetaOpToString, eMetaOpFromString, eMetaOpAddToChoreInst, eMetaOpCreateAnimMixer,
                       eMetaOpCreateComputedValue}) {
        ASSERT_EQ(type->GetOperation(id), nullptr) << id;
        Pair pair{7, "seven"};
        // The same String is passed for all five ids, whatever data each would normally take. That
        // works only because the defaults refuse without touching it.
        String data("untouched");
        EXPECT_EQ(PerformMetaOperation(&pair, type, nullptr, id, &data), eOpFailed) << id;
        EXPECT_EQ(data, "untouched") << id;
        EXPECT_EQ(pair.mNumber, 7) << id;
        EXPECT_EQ(pair.mText, "seven") << id;
    }
    // The contrast: int has a text form of its own, so the same request is answered by that and
    // not by the failing default.
    int number = 12;
    String text;
    EXPECT_EQ(PerformMetaOperation(&number, GetTypeDescription<int>(), nullptr, eMetaOpToString, &text), eOpDone);
    EXPECT_EQ(text, "12");
}

// Every object has a length and a name: none, and the placeholder, unless its type says otherwise.
TEST_F(MetaOperationsTest, LengthAndNameOfATypeWithoutThemAreEmptyAndThePlaceholder) {
    TypeDescription* type = GetTypeDescription<Pair>();
    Pair pair{7, "seven"};
    // Starts away from zero to prove that the default writes the length even though it answers
    // eOpFailed.
    float length = 9.0f;
    EXPECT_EQ(PerformMetaOperation(&pair, type, nullptr, eMetaOpGetLength, &length), eOpFailed);
    EXPECT_EQ(length, 0.0f);
    String name;
    // As with the length, failure here still delivers a usable value. Code that wants a real name
    // has to look at the answer and not just at the text.
    EXPECT_EQ(PerformMetaOperation(&pair, type, nullptr, eMetaOpGetObjectName, &name), eOpFailed);
    EXPECT_EQ(name, "K3 Object");
}

// An operation with no default (interpolation) is simply not applicable to a type without it.
TEST_F(MetaOperationsTest, OperationWithoutADefaultIsNotApplicable) {
    Pair a{1, "a"};
    // Holds no second object. The call must be turned away before anything tries to read through
    // it.
    MetaInterpolateData data{};
    EXPECT_EQ(PerformMetaOperation(&a, GetTypeDescription<Pair>(), nullptr, eMetaOpInterpolate, &data),
              eOpNotApplicable);
    EXPECT_EQ(a.mNumber, 1);
}

// Answers 3 because the built-in default answers 1, so the number tells which of the two ran.
int32_t AnswerThreeForChores(void*, TypeDescription*, MemberDescription*, void*) { return 3; }

TEST_F(MetaOperationsTest, AddToChoreDefaultIsAReplaceableHook) {
    TypeDescription* type = GetTypeDescription<Pair>();
    EXPECT_EQ(PerformMetaOperation(nullptr, type, nullptr, eMetaOpAddToChore, nullptr), 1);
    SetAddToChoreDefault(&AnswerThreeForChores);
    EXPECT_EQ(PerformMetaOperation(nullptr, type, nullptr, eMetaOpAddToChore, nullptr), 3);
    // The hook is shared by the whole program, so it has to be put back or later tests would get
    // 3. Passing null restores the built-in answer.
    SetAddToChoreDefault(nullptr);
    EXPECT_EQ(PerformMetaOperation(nullptr, type, nullptr, eMetaOpAddToChore, nullptr), 1);
}

TEST_F(MetaOperationsTest, ReservedIdFourteenIsInstalledOnIntFloatAndBool) {
    EXPECT_NE(GetTypeDescription<int>()->GetOperation(eMetaOpReserved14), nullptr);
    EXPECT_NE(GetTypeDescription<float>()->GetOperation(eMetaOpReserved14), nullptr);
    EXPECT_NE(GetTypeDescription<bool>()->GetOperation(eMetaOpReserved14), nullptr);
    EXPECT_EQ(GetTypeDescription<double>()->GetOperation(eMetaOpReserved14), nullptr);
    // Called straight through the pointer with four nulls, so the handler may not read any of its
    // arguments.
    EXPECT_EQ(GetTypeDescription<int>()->GetOperation(eMetaOpReserved14)(nullptr, nullptr, nullptr, nullptr), 1);
}

// ---- Members ----

int gVisits = 0;
// Adds to a file-level counter, which a test must set to zero before it relies on the number.
int32_t CountVisit(void*, TypeDescription*, MemberDescription*, void*) {
    ++gVisits;
    return eOpDone;
}
int32_t FailVisit(void*, TypeDescription*, MemberDescription*, void*) { return eOpFailed; }

TEST_F(MetaOperationsTest, PerformOperationOnMembersVisitsEveryMember) {
    SampleRecord record;
    gVisits = 0;
    // The null object is acceptable because neither visitor reads the address it is given.
    EXPECT_TRUE(GetTypeDescription<int>()->PerformOperationOnMembers(nullptr, nullptr, 99, &CountVisit, nullptr));
    EXPECT_EQ(gVisits, 0); // no members: true
    EXPECT_TRUE(GetTypeDescription<Holder>()->PerformOperationOnMembers(nullptr, nullptr, 99, &CountVisit, nullptr));
    EXPECT_EQ(gVisits, 3);
    // A null function counts as success for a member, while a single failing visit makes the whole
    // result false.
    EXPECT_TRUE(GetTypeDescription<Holder>()->PerformOperationOnMembers(nullptr, nullptr, 99, nullptr, nullptr));
    EXPECT_FALSE(GetTypeDescription<Holder>()->PerformOperationOnMembers(nullptr, nullptr, 99, &FailVisit, nullptr));
}

// ---- Serialisation layout ----

TEST_F(MetaOperationsTest, SizeBlocksWrapBlockedMembersOnly) {
    Pair pair{7, "abc"};
    UnblockedPair unblocked{7, "abc"};
    // int (flag 0x2) bare; String inside a block of 4 + 4 + 3 bytes.
    std::vector<uint8_t> expected = ByteBuilder().U32(7).U32(11).Text("abc").mBytes;
    std::vector<uint8_t> bytes = WriteObject(kMetaMagicSymbolPlain, pair);
    // Only the tail is compared, because the header in front also holds version records.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.end() - expected.size()));
    // Without the block the text's own length follows the number at once, so the body is 4 + 4 + 3
    // = 11 bytes against 15 for Pair.
    std::vector<uint8_t> bare = ByteBuilder().U32(7).Text("abc").mBytes;
    bytes = WriteObject(kMetaMagicSymbolPlain, unblocked);
    EXPECT_TRUE(std::equal(bare.begin(), bare.end(), bytes.end() - bare.size()));
}

TEST_F(MetaOperationsTest, FileWithoutSizeBlocksIsReadWithoutThem) {
    // The text follows the number with no block size between them. A reader that still expected a
    // block would take the text length 3 for the size of the block.
    std::vector<uint8_t> bytes = ByteBuilder().U32(kMetaMagicTextPlain).U32(0).U32(7).Text("abc").mBytes;
    BlocklessFile file;
    file.Init(bytes.data(), int32_t(bytes.size()), 0, false);
    MetaStream stream;
    ASSERT_TRUE(stream.OpenFile(&file, MetaStream::eModeRead));
    Pair pair;
    ReadObject(stream, pair);
    EXPECT_FALSE(stream.HasError());
    EXPECT_EQ(pair.mNumber, 7);
    EXPECT_EQ(pair.mText, "abc");
}

TEST_F(MetaOperationsTest, TypeWhoseMembersAreAllSkippedWritesNothingButIsListed) {
    Skipped skipped;
    MetaStream stream;
    FileMemory file;
    // Serialises by hand inside the callback so that the answer can be checked: 1, meaning done,
    // even though no member is written.
    std::vector<uint8_t> bytes = WriteStream(kMetaMagicSymbolPlain, [&](MetaStream& s) {
        EXPECT_EQ(PerformMetaOperation(&skipped, GetTypeDescription<Skipped>(), nullptr, eMetaOpSerialize, &s), 1);
    });
    // The whole stream is 20 bytes: magic, a count of one, the eight-byte name symbol and the
    // four-byte version checksum. No body follows, yet a reader can still see which version of the
    // type was written.
    EXPECT_EQ(bytes, ByteBuilder()
                         .U32(kMetaMagicSymbolPlain)
                         .U32(1)
                         .U64(Symbol("Skipped").mCrc64)
                         .U32(GetTypeVersionRecord(GetTypeDescription<Skipped>())->mVersionCrc)
                         .mBytes);
}

TEST_F(MetaOperationsTest, NotSerialisedTypeOrMemberAnswersTwo) {
    TypeDescription* type = GetTypeDescription<EnumBase>(); // flag 0x1
    FileMemory file;
    MetaStream stream;
    ASSERT_TRUE(stream.OpenFile(&file, MetaStream::eModeWrite));
    EnumBase object;
    // The default is called directly, so the answer comes from it and not from an operation
    // installed on the type.
    EXPECT_EQ(TypeRegistry::DefaultSerialize(&object, type, nullptr, &stream), 2);
    MemberDescription* skippedMember = GetTypeDescription<Skipped>()->mpFirstMember;
    int value = 0;
    // The type may be serialised but the member may not. The object passed is only an int while
    // the type says Pair, so the member's flag has to be tested before the object is touched.
    EXPECT_EQ(TypeRegistry::DefaultSerialize(&value, GetTypeDescription<Pair>(), skippedMember, &stream), 2);
    // Neither refusal may leave a version record behind, or the header would list a type that was
    // never written.
    EXPECT_EQ(stream.GetVersionCount(), 0);
}

// ---- Loading ----

TEST_F(MetaOperationsTest, DefaultLoadReadsByNameAndFromMemory) {
    Counted written;
    written.mValue = 31;
    written.mText = "loaded";
    std::vector<uint8_t> bytes = WriteObject(kMetaMagicSymbolB, written);
    mDirectory.SetFile("counted.obj", bytes);
    // Runs the same load twice, first from the named file and then from memory. The name stays set
    // in the second pass, so the presence of data is what selects the memory path.
    for (bool fromMemory : {false, true}) {
        MetaLoadRequest request;
        request.mName = "counted.obj";
        if (fromMemory) {
            request.mpData = bytes.data();
            request.mDataSize = uint32_t(bytes.size());
        }
        TypeDescription* type = GetTypeDescription<Counted>();
        // No object is passed in. The load creates one and hands it back in the request.
        EXPECT_EQ(PerformMetaOperation(nullptr, type, nullptr, eMetaOpLoad, &request), 1);
        ASSERT_TRUE(request.mbOk);
        auto* object = static_cast<Counted*>(request.mpObject);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->mValue, 31);
        EXPECT_EQ(object->mText, "loaded");
        // Only the body counts, 18 bytes in all, without the header in front of it.
        EXPECT_EQ(request.mBytesConsumed, 4u + 4u + 4u + 6u); // int, then a block around the text
        // The loaded object belongs to the caller, who releases it through its type because the
        // request holds only an untyped pointer.
        type->Delete(object);
    }
    // Only the local object written is left, so both loaded objects were destroyed exactly once.
    EXPECT_EQ(Counted::sLive, 1);
}

TEST_F(MetaOperationsTest, DefaultLoadOfAMissingNameAnswersOneWithoutObject) {
    ConsoleCapture capture;
    MetaLoadRequest request;
    request.mName = "absent.obj";
    // The answer 1 says only that the request was handled. Whether an object was found is in mbOk
    // and mpObject, so callers have to check those. A missing name is no corruption and is not
    // logged as such.
    EXPECT_EQ(TypeRegistry::DefaultLoad(nullptr, GetTypeDescription<Counted>(), nullptr, &request), 1);
    EXPECT_FALSE(request.mbOk);
    EXPECT_EQ(request.mpObject, nullptr);
    EXPECT_FALSE(capture.Contains("corrupt"));
}

TEST_F(MetaOperationsTest, DefaultLoadOfACorruptStreamAnswersZeroAndKeepsNoObject) {
    Counted written;
    // The text is long so that cutting 100 bytes off the end stops in the middle of the string,
    // after the header and the number have been read.
    written.mText = MakeGeneratedWords(5, 800);
    std::vector<uint8_t> good = WriteObject(kMetaMagicSymbolB, written);
    struct Case {
        const char* mWhat;
        std::vector<uint8_t> mBytes;
    } cases[] = {
        {"bad magic", ByteBuilder().U32(0xDEADBEEF).U32(0).U32(1).mBytes},
        {"cut inside the body", std::vector<uint8_t>(good.begin(), good.end() - 100)},
    };
    // Taken after the sample was made, so the sample itself is part of the baseline.
    int liveBefore = Counted::sLive;
    for (Case& c : cases) {
        for (bool fromMemory : {false, true}) {
            mDirectory.SetFile("bad.obj", c.mBytes);
            // A new capture for each pass, so a report from the row before cannot satisfy the
            // search below.
            ConsoleCapture capture;
            MetaLoadRequest request;
            request.mName = "bad.obj";
            if (fromMemory) {
                request.mpData = c.mBytes.data();
                request.mDataSize = uint32_t(c.mBytes.size());
            }
            // Damaged data answers 0, unlike a missing name, which answers 1.
            EXPECT_EQ(TypeRegistry::DefaultLoad(nullptr, GetTypeDescription<Counted>(), nullptr, &request), 0)
                << c.mWhat;
            EXPECT_FALSE(request.mbOk) << c.mWhat;
            EXPECT_EQ(request.mpObject, nullptr) << c.mWhat;
            EXPECT_EQ(Counted::sLive, liveBefore) << c.mWhat; // the half-read object was deleted
            const CapturedLine* line = capture.Find("corrupt stream");
            ASSERT_NE(line, nullptr) << c.mWhat;
            EXPECT_EQ(line->Category(), "FileSystem");
        }
    }
}

// ---- Collection, conversion, checksums ----

TEST_F(MetaOperationsTest, CollectTypedFindsNestedAndDerivedObjects) {
    Holder holder;
    MetaCollectTypedData data;
    data.mpWanted = GetTypeDescription<Pair>();
    EXPECT_EQ(PerformMetaOperation(&holder, GetTypeDescription<Holder>(), nullptr, eMetaOpCollectTyped, &data), 1);
    ASSERT_EQ(data.mObjects.mCount, 2);
    // The results are the addresses of the members inside the holder, in order of registration,
    // and not copies. They are valid only while the holder lives.
    EXPECT_EQ(data.mObjects.mpItems[0], &holder.mFirst);
    EXPECT_EQ(data.mObjects.mpItems[1], &holder.mSecond);

    Mode mode;
    MetaCollectTypedData bases;
    bases.mpWanted = GetTypeDescription<EnumBase>();
    PerformMetaOperation(&mode, GetTypeDescription<Mode>(), nullptr, eMetaOpCollectTyped, &bases);
    EXPECT_EQ(bases.mObjects.mCount, 1); // found as a member
    MetaCollectTypedData derived;
    derived.mpWanted = GetTypeDescription<EnumBase>();
    // With this flag the object itself matches through its base. The count is still 1, so the base
    // part is not gathered a second time as a member.
    derived.mFlags = kCollectTypedDerived;
    PerformMetaOperation(&mode, GetTypeDescription<Mode>(), nullptr, eMetaOpCollectTyped, &derived);
    ASSERT_EQ(derived.mObjects.mCount, 1);
    EXPECT_EQ(derived.mObjects.mpItems[0], static_cast<EnumBase*>(&mode));
}

TEST_F(MetaOperationsTest, CollectTypedArrayStartsAtEightAndDoubles) {
    MetaObjectArray array;
    int objects[20];
    // Only addresses are stored, so the ints need no values.
    for (int& object : objects)
        array.Append(&object);
    EXPECT_EQ(array.mCount, 20);
    // The capacity goes 8, 16, 32: the ninth and the seventeenth entry each force a doubling, and
    // 20 entries fit in 32.
    EXPECT_EQ(array.mCapacity, 32);
    EXPECT_EQ(array.mpItems[19], &objects[19]);
}

TEST_F(MetaOperationsTest, DefaultConversionTable) {
    Mode mode;
    mode.mVal = 6;
    // Too large for a short on purpose: 70000 - 65536 = 4464, so the conversion has to keep the
    // low 16 bits.
    int fromInt = 70000;
    float fromFloat = 2.5f;
    struct Case {
        const char* mWhat;
        TypeDescription* mTarget;
        const void* mSource;
        TypeDescription* mSourceType;
        int32_t mAnswer;
        int32_t mResult;
    } cases[] = {
        {"enum to int", GetTypeDescription<int>(), &mode, GetTypeDescription<Mode>(), 1, 6},
        {"int to short", GetTypeDescription<short>(), &fromInt, GetTypeDescription<int>(), 1, int16_t(70000)},
        {"int to int", GetTypeDescription<int>(), &fromInt, GetTypeDescription<int>(), 1, 70000},
        {"float to int", GetTypeDescription<int>(), &fromFloat, GetTypeDescription<float>(), 0, -1},
        {"int to double", GetTypeDescription<double>(), &fromInt, GetTypeDescription<int>(), 0, -1},
    };
    for (const Case& c : cases) {
        // Gives room for the widest target in the table, so a conversion that wrongly wrote a
        // double would still stay inside it.
        union {
            int32_t mInt;
            int16_t mShort;
            double mDouble;
        } target;
        // Refused rows expect this -1 to be still there afterwards.
        target.mInt = -1;
        MetaConvertFromData data{c.mSource, c.mSourceType};
        EXPECT_EQ(TypeRegistry::ConvertContainer(&target, c.mTarget, nullptr, &data), c.mAnswer) << c.mWhat;
        // A short fills only two of the four bytes and the others keep the -1 pattern, so it has
        // to be read back at its own width.
        int32_t result = c.mTarget == GetTypeDescription<short>() ? target.mShort : target.mInt;
        EXPECT_EQ(result, c.mResult) << c.mWhat;
    }
}

TEST_F(MetaOperationsTest, ContainersConvertElementByElement) {
    DCArray<int> source;
    for (int value : {1, -1, 5})
        source.Add(value);
    DCArray<unsigned int> target;
    target.Resize(3); // set-element stores into existing slots only
    MetaConvertFromData data{&source, GetTypeDescription<DCArray<int>>()};
    EXPECT_EQ(TypeRegistry::ConvertContainer(&target, GetTypeDescription<DCArray<unsigned int>>(), nullptr, &data), 1);
    EXPECT_EQ(target[0], 1u);
    // -1 keeps its bits and reads as the largest unsigned value. Elements go through the same
    // conversion as single ints.
    EXPECT_EQ(target[1], 0xFFFFFFFFu);
    EXPECT_EQ(target[2], 5u);

    Map<String, int> counts;
    counts.SetElement(String("a"), 2);
    counts.SetElement(String("b"), -3);
    // Starts empty, unlike the array above: a map makes its entries from the keys it is given, so
    // it needs no room prepared.
    Map<String, unsigned int> converted;
    MetaConvertFromData mapData{&counts, GetTypeDescription<Map<String, int>>()};
    EXPECT_EQ(PerformMetaOperation(&converted, GetTypeDescription<Map<String, unsigned int>>(), nullptr,
                                   eMetaOpConvertFrom, &mapData),
              1);
    ASSERT_EQ(converted.size(), 2u);
    // -3 modulo 2^32 is 4294967293, or 0xFFFFFFFD.
    EXPECT_EQ(converted[String("b")], 0xFFFFFFFDu);

    DCArray<int> empty;
    MetaConvertFromData emptyData{&empty, GetTypeDescription<DCArray<int>>()};
    // An empty source counts as converted, so a caller cannot read answer 1 as proof that elements
    // were stored.
    EXPECT_EQ(TypeRegistry::ConvertContainer(&target, GetTypeDescription<DCArray<unsigned int>>(), nullptr, &emptyData),
              1);
}

TEST_F(MetaOperationsTest, StateChecksumFoldsMembersThatTakePart) {
    Mixed mixed;
    // Three different values, so folding in the wrong member, or one too many, changes the
    // checksum.
    mixed.mCounted = 5;
    mixed.mSkipped.mValue = 6;
    mixed.mNotCounted = 7;
    MetaStateChecksumData data;
    EXPECT_EQ(PerformMetaOperation(&mixed, GetTypeDescription<Mixed>(), nullptr, eMetaOpStateChecksum, &data), 1);
    // Only the four bytes of mCounted take part, starting from 0. The other two drop out for
    // different reasons, one by its type and one by its member flag.
    EXPECT_EQ(data.mCrc, CRC32(0, &mixed.mCounted, 4));

    ConsoleCapture capture;
    capture.Console().SetLevel(4);
    MetaStateChecksumData verbose;
    verbose.mbVerbose = true;
    PerformMetaOperation(&mixed, GetTypeDescription<Mixed>(), nullptr, eMetaOpStateChecksum, &verbose);
    // The verbose run ends with the console at level 0, not at the 4 set above. The checksum
    // itself must not depend on being verbose.
    EXPECT_EQ(capture.Console().GetLevel(), 0);
    EXPECT_EQ(verbose.mCrc, data.mCrc);
}

TEST_F(MetaOperationsTest, DefaultEquivalenceComparesBytesAndAnswersZero) {
    NoChecksum a{3}, b{3}, c{4};
    MetaEquivalenceData data;
    data.mpOther = &b;
    // The default answers 0 even when it has compared the objects, so the result has to be taken
    // from mbEqual.
    EXPECT_EQ(PerformMetaOperation(&a, GetTypeDescription<NoChecksum>(), nullptr, eMetaOpEquivalence, &data), 0);
    EXPECT_TRUE(data.mbEqual);
    // The data still says equal from the first call, so a false afterwards proves that the flag
    // was written again.
    data.mpOther = &c;
    PerformMetaOperation(&a, GetTypeDescription<NoChecksum>(), nullptr, eMetaOpEquivalence, &data);
    EXPECT_FALSE(data.mbEqual);
}

TEST_F(MetaOperationsTest, MissingComparisonAndArithmeticAreReportedOncePerType) {
    for (int32_t id : {eMetaOpComparison, eMetaOpArithmetic}) {
        // A new capture for each id. Pair is reported again in the second pass, so the once-only
        // rule holds for each operation separately.
        ConsoleCapture capture;
        MetaComparisonData compare;
        MetaArithmeticData arithmetic;
        // Each operation gets the data type it expects, passed as an untyped pointer.
        void* data = id == eMetaOpComparison ? static_cast<void*>(&compare) : static_cast<void*>(&arithmetic);
        Pair a;
        EXPECT_EQ(PerformMetaOperation(&a, GetTypeDescription<Pair>(), nullptr, id, data), 0);
        EXPECT_EQ(PerformMetaOperation(&a, GetTypeDescription<Pair>(), nullptr, id, data), 0);
        ASSERT_EQ(capture.Count(), 1u) << id;
        EXPECT_NE(capture.Last().mText.find("\"Pair\""), std::string::npos);
        EXPECT_EQ(capture.Last().mLevel, 0);
        // The object is really a Pair. That does no harm here because the default reports the type
        // it is given and has no need of the object.
        PerformMetaOperation(&a, GetTypeDescription<Holder>(), nullptr, id, data);
        EXPECT_EQ(capture.Count(), 2u) << id; // another type is reported on its own
    }
}

TEST_F(MetaOperationsTest, ResourceExistsAsksTheFileSystemExceptForWildcards) {
    // The content does not matter, only that the name exists.
    mDirectory.SetFile("here.obj", std::vector<uint8_t>{1});
    struct Case {
        const char* mName;
        bool mResult;
    } cases[] = {{"here.obj", true}, {"HERE.OBJ", true}, {"gone.obj", false}, {"*.obj", false}, {"here.ob?", false}};
    for (const Case& c : cases) {
        MetaResourceExistsData data;
        data.mName = c.mName;
        // Starts as the opposite of the expected result, so a handler that never wrote the flag
        // would fail on every row.
        data.mbResult = !c.mResult;
        // The answer is 1 whether or not the file exists; the finding is in mbResult. Names are
        // matched without regard to case, and a wildcard gives false even where it would match
        // here.obj.
        EXPECT_EQ(PerformMetaOperation(nullptr, GetTypeDescription<Pair>(), nullptr, eMetaOpResourceExists, &data), 1);
        EXPECT_EQ(data.mbResult, c.mResult) << c.mName;
    }
}

} // namespace
