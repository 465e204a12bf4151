/*
 * Builds descriptions for a few small structs and checks what can be asked of them: names, sizes,
 * members, casts to bases, object functions and the operation list. Each getter owns a static
 * TypeDescription, returns it once it is initialized and otherwise fills it through a builder that
 * links static member records in declaration order. Those descriptions and the Counted counters
 * outlive a single test, so a test that depends on their state has to reset it or be the first to
 * touch it. The last tests look at descriptions the engine supplies itself: intrinsic types,
 * callback arguments and EnumBase.
 */
#include "meta/TypeDescription.h"

#include "core/Callbacks/FunctionImpl.h"
#include "core/String.h"
#include "meta/EnumBase.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MemberDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"

#include <gtest/gtest.h>

namespace {

// Counts constructions and destructions so a test can prove that they balance. The copy
// constructor counts too; without it each copy would show up as one destruction too many. The
// default 11 tells a fresh object from a changed one.
struct Counted {
    static int sConstructed;
    static int sDestroyed;
    int mValue = 11;
    Counted() { ++sConstructed; }
    Counted(const Counted& other) : mValue(other.mValue) { ++sConstructed; }
    ~Counted() { ++sDestroyed; }
};
int Counted::sConstructed = 0;
int Counted::sDestroyed = 0;

// The constructor with a parameter suppresses the implicit default constructor, while copying
// still works. Its function table therefore has a copy entry but no construct entry.
struct NoDefault {
    explicit NoDefault(int value) : mValue(value) {}
    int mValue;
};

struct FirstBase {
    int mFirst = 1;
};
struct SecondBase {
    long long mSecond = 2;
};
// Two non-empty bases put SecondBase at a non-zero offset (8 where int has 4 bytes and long long
// is 8-aligned), so a cast that forgets the offset gives a visibly wrong pointer.
struct Derived : FirstBase, SecondBase {
    float mOwn = 3.0f;
};
struct Unrelated {
    int mX = 0;
};
// Neither base has virtual functions, but this class adds one. On the usual ABIs the vtable
// pointer then comes first, so even the first base does not start at the object's address.
struct Polymorphic : Unrelated, FirstBase {
    virtual ~Polymorphic() = default;
    int mY = 0;
};

// Both functions are compared by address and not called in these tests. Their different results
// keep the bodies distinct, so a linker that folds identical functions cannot give them one
// address.
int32_t AnswerOne(void*, TypeDescription*, MemberDescription*, void*) { return eOpDone; }
int32_t AnswerTwo(void*, TypeDescription*, MemberDescription*, void*) { return eOpNotApplicable; }

} // namespace

QV_TYPE_NAME(Counted, "Counted");
QV_TYPE_NAME(NoDefault, "NoDefault");
QV_TYPE_NAME(FirstBase, "FirstBase");
QV_TYPE_NAME(SecondBase, "SecondBase");
// The keyword is part of the stored name here, so the raw name and the cleaned one differ and both
// can be checked.
QV_TYPE_NAME(Derived, "struct Derived");
QV_TYPE_NAME(Unrelated, "Unrelated");
QV_TYPE_NAME(Polymorphic, "Polymorphic");
// C++ wants an explicit specialization declared before its first use. Polymorphic's getter below
// already refers to FirstBase and Unrelated, whose getters are defined further down.
QV_DECLARE_TYPE_DESCRIPTION(Counted);
QV_DECLARE_TYPE_DESCRIPTION(NoDefault);
QV_DECLARE_TYPE_DESCRIPTION(FirstBase);
QV_DECLARE_TYPE_DESCRIPTION(SecondBase);
QV_DECLARE_TYPE_DESCRIPTION(Derived);
QV_DECLARE_TYPE_DESCRIPTION(Unrelated);
QV_DECLARE_TYPE_DESCRIPTION(Polymorphic);

TypeDescription* TypeDescriptionGetter<Polymorphic>::Get() {
    static TypeDescription sDescription;
    // The test is on the description's own state and not on a one-time static, so a description
    // that has been cleared is built again by the next call.
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Polymorphic> builder(sDescription);
    static MemberDescription sUnrelated, sFirst, sY;
    // A base is recorded as a member too, named "Baseclass_" plus the type's name and flagged as a
    // base; its offset is what CastToBase adds.
    QV_META_BASE(builder, sUnrelated, Polymorphic, Unrelated);
    QV_META_BASE(builder, sFirst, Polymorphic, FirstBase);
    QV_META_MEMBER(builder, sY, Polymorphic, mY);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<Counted>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Counted> builder(sDescription);
    static MemberDescription sValue;
    QV_META_MEMBER(builder, sValue, Counted, mValue);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<NoDefault>::Get() {
    static TypeDescription sDescription;
    // The temporary builder does all the work, as there are no members to add. The braces matter:
    // with parentheses the statement would declare a new variable called sDescription.
    if (!sDescription.IsInitialized())
        TypeDescriptionBuilder<NoDefault>{sDescription};
    return &sDescription;
}

TypeDescription* TypeDescriptionGetter<FirstBase>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<FirstBase> builder(sDescription);
    static MemberDescription sFirst;
    QV_META_MEMBER(builder, sFirst, FirstBase, mFirst);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<SecondBase>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<SecondBase> builder(sDescription);
    static MemberDescription sSecond;
    QV_META_MEMBER(builder, sSecond, SecondBase, mSecond);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<Derived>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Derived> builder(sDescription);
    static MemberDescription sFirst, sSecond, sOwn;
    QV_META_BASE(builder, sFirst, Derived, FirstBase);
    QV_META_BASE(builder, sSecond, Derived, SecondBase);
    QV_META_MEMBER(builder, sOwn, Derived, mOwn);
    return builder.Get();
}

// Leaves mX undescribed; the cast tests need only the type's identity and its offset as a base.
TypeDescription* TypeDescriptionGetter<Unrelated>::Get() {
    static TypeDescription sDescription;
    if (!sDescription.IsInitialized())
        TypeDescriptionBuilder<Unrelated>{sDescription};
    return &sDescription;
}

TEST(TypeDescriptionTest, GetterBuildsOnceWithNameSizeAndMembers) {
    TypeDescription* description = GetTypeDescription<Derived>();
    EXPECT_EQ(description, GetTypeDescription<Derived>());
    EXPECT_TRUE(description->IsInitialized());
    EXPECT_STREQ(description->mpName, "struct Derived"); // the stored name keeps its spelling
    EXPECT_EQ(std::string(description->GetTypeName().c_str()), "Derived");
    // The symbol is made from the cleaned name, without "struct". The lower-case comparison below
    // holds too, because the hash ignores case.
    EXPECT_EQ(description->mNameSymbol, Symbol("Derived"));
    Symbol symbol;
    description->GetTypeSymbol(symbol);
    EXPECT_EQ(symbol, Symbol("derived"));
    EXPECT_EQ(description->mSize, int32_t(sizeof(Derived)));

    MemberDescription* first = description->GetMemberDescription("Baseclass_FirstBase");
    MemberDescription* second = description->GetMemberDescription(String("Baseclass_SecondBase"));
    MemberDescription* own = description->GetMemberDescription("mOwn");
    ASSERT_TRUE(first && second && own);
    EXPECT_EQ(description->mpFirstMember, first); // declaration order
    EXPECT_EQ(first->mpNext, second);
    EXPECT_EQ(second->mpNext, own);
    Derived object;
    // The expected offset is measured on a real object, since offsetof is only conditionally
    // supported for a class with data in several bases.
    EXPECT_EQ(own->mOffset, uint64_t(reinterpret_cast<char*>(&object.mOwn) - reinterpret_cast<char*>(&object)));
    EXPECT_EQ(first->mFlags & kMemberBaseClass, kMemberBaseClass);
    EXPECT_EQ(own->mpOwner, description);
    EXPECT_EQ(description->GetMemberDescription("mown"), nullptr); // exact match only

    // A member's type is looked up on first request and then remembered through the flag. The
    // record is static, so this check needs nothing earlier in the process to have asked for
    // mOwn's type.
    EXPECT_EQ(own->mFlags & kMemberTypeResolved, 0u);
    EXPECT_EQ(own->GetMemberTypeDescription(), GetTypeDescription<float>());
    EXPECT_NE(own->mFlags & kMemberTypeResolved, 0u);
    EXPECT_EQ(own->GetMemberTypeDescription(), GetTypeDescription<float>());
}

TEST(TypeDescriptionTest, CastToBaseFollowsBaseClassOffsets) {
    Derived object;
    TypeDescription* description = GetTypeDescription<Derived>();
    // A type counts as its own base and gives the pointer back unchanged.
    EXPECT_EQ(description->CastToBase(&object, description), &object);
    EXPECT_EQ(description->CastToBase(&object, GetTypeDescription<FirstBase>()), static_cast<FirstBase*>(&object));
    void* second = description->CastToBase(&object, GetTypeDescription<SecondBase>());
    // The static_cast makes the compiler apply its own adjustment, which the recorded offset has
    // to match. The inequality below proves that an offset was really added.
    EXPECT_EQ(second, static_cast<SecondBase*>(&object));
    EXPECT_NE(second, static_cast<void*>(&object));
    EXPECT_EQ(description->CastToBase(&object, GetTypeDescription<Unrelated>()), nullptr);

    EXPECT_TRUE(description->IsDerivedFrom(description));
    EXPECT_TRUE(description->IsDerivedFrom(GetTypeDescription<SecondBase>()));
    EXPECT_FALSE(description->IsDerivedFrom(GetTypeDescription<Unrelated>()));
    EXPECT_FALSE(description->IsDerivedFrom(nullptr));
    // The relation runs one way: a base is not derived from its derived class.
    EXPECT_FALSE(GetTypeDescription<FirstBase>()->IsDerivedFrom(description));

    Polymorphic polymorphic;
    TypeDescription* poly = GetTypeDescription<Polymorphic>();
    EXPECT_EQ(poly->CastToBase(&polymorphic, GetTypeDescription<FirstBase>()), static_cast<FirstBase*>(&polymorphic));
    EXPECT_EQ(poly->CastToBase(&polymorphic, GetTypeDescription<Unrelated>()), static_cast<Unrelated*>(&polymorphic));
    EXPECT_EQ(poly->GetMemberDescription("mY")->mOffset,
              uint64_t(reinterpret_cast<char*>(&polymorphic.mY) - reinterpret_cast<char*>(&polymorphic)));
}

TEST(TypeDescriptionTest, ObjectFunctionsCreateCopyAndDestroy) {
    TypeDescription* description = GetTypeDescription<Counted>();
    // The counters are shared statics, so they are cleared before the counting starts.
    Counted::sConstructed = Counted::sDestroyed = 0;
    void* object = description->New();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(static_cast<Counted*>(object)->mValue, 11);
    static_cast<Counted*>(object)->mValue = 12;

    // Raw aligned storage lets Construct, CopyConstruct and Destroy run without an allocation;
    // each object built here must be destroyed before the next takes its place.
    alignas(Counted) unsigned char storage[sizeof(Counted)];
    description->CopyConstruct(storage, object);
    EXPECT_EQ(reinterpret_cast<Counted*>(storage)->mValue, 12);
    description->Destroy(storage);
    description->Construct(storage);
    EXPECT_EQ(reinterpret_cast<Counted*>(storage)->mValue, 11);
    description->Destroy(storage);
    description->Delete(object);
    description->Delete(nullptr);
    // New, CopyConstruct and Construct make three objects; two Destroy calls and one Delete end
    // them. Delete on null adds nothing.
    EXPECT_EQ(Counted::sConstructed, 3);
    EXPECT_EQ(Counted::sDestroyed, 3);

    TypeDescription* noDefault = GetTypeDescription<NoDefault>();
    // Without a default constructor New returns null instead of failing, so callers have to check
    // its result.
    EXPECT_EQ(noDefault->New(), nullptr);
    ASSERT_NE(noDefault->mpFunctions, nullptr);
    EXPECT_EQ(noDefault->mpFunctions->mpConstruct, nullptr);
    EXPECT_NE(noDefault->mpFunctions->mpCopyConstruct, nullptr);

    TypeDescription bare;
    EXPECT_EQ(bare.New(), nullptr); // no table at all
    // This object lives on the stack, so a Delete that freed memory despite the absent function
    // table would corrupt the program.
    bare.Delete(&bare);             // nothing happens
}

TEST(TypeDescriptionTest, FirstInstallationWinsAndLookupMovesToFront) {
    TypeDescription description;
    static OperationNode sSerialize, sSerializeAgain, sToString;
    // The nodes are linked in place through their last field, so assigning whole nodes also clears
    // any old link.
    sSerialize = {eMetaOpSerialize, &AnswerOne, nullptr};
    sSerializeAgain = {eMetaOpSerialize, &AnswerTwo, nullptr};
    sToString = {eMetaOpToString, &AnswerTwo, nullptr};
    description.InstallOperation(&sToString);
    description.InstallOperation(&sSerialize);
    description.InstallOperation(&sSerializeAgain);
    // New nodes go to the front, giving Serialize, then ToString. The second Serialize node is
    // dropped because that operation already has a handler.
    EXPECT_EQ(description.mpFirstOperation, &sSerialize);
    EXPECT_EQ(description.GetOperation(eMetaOpSerialize), &AnswerOne);

    EXPECT_EQ(description.GetOperation(eMetaOpToString), &AnswerTwo);
    // The lookup moved ToString to the front. Serialize now ends the list, which also shows that
    // the refused node was never linked behind it.
    EXPECT_EQ(description.mpFirstOperation, &sToString);
    EXPECT_EQ(sToString.mpNext, &sSerialize);
    EXPECT_EQ(sSerialize.mpNext, nullptr);
    // A miss returns null and leaves the order as it was.
    EXPECT_EQ(description.GetOperation(eMetaOpLoad), nullptr);
    EXPECT_EQ(description.mpFirstOperation, &sToString);
}

TEST(TypeDescriptionTest, IntrinsicFlags) {
    EXPECT_EQ(GetTypeDescription<int>()->mFlags & (kTypeNoSizeBlock | kTypeIntrinsic),
              kTypeNoSizeBlock | kTypeIntrinsic);
    // String is intrinsic as well, but lacks the no-size-block flag that int carries.
    EXPECT_EQ(GetTypeDescription<String>()->mFlags & (kTypeNoSizeBlock | kTypeIntrinsic), kTypeIntrinsic);
    EXPECT_EQ(GetTypeDescription<String>()->mSize, 24);
    EXPECT_EQ(std::string(GetTypeDescription<unsigned long long>()->GetTypeName().c_str()), "unsigned__int64");
}

TEST(TypeDescriptionTest, CallbackArgumentDescriptionIsTheTypes) {
    // The unary plus turns the lambda into a plain function pointer, the type named in the
    // template.
    FunctionImpl<void(int), void (*)(int)> byValue(+[](int) {});
    FunctionImpl<void(const String&), void (*)(const String&)> byReference(+[](const String&) {});
    EXPECT_EQ(byValue.GetArgDescription(), GetTypeDescription<int>());
    // Const and the reference are dropped: the argument is described as String itself.
    EXPECT_EQ(byReference.GetArgDescription(), GetTypeDescription<String>());
}

TEST(TypeDescriptionTest, EnumBaseIsOneUnserialisedByte) {
    TypeDescription* description = GetTypeDescription<EnumBase>();
    EXPECT_EQ(description->mSize, 1);
    EXPECT_EQ(description->mFlags & (kTypeNotSerialized | 0x20u), kTypeNotSerialized | 0x20u);
    void* object = description->New();
    // New, Construct, Destroy and Delete all run on the same object; after this check the later
    // calls only have to complete.
    ASSERT_NE(object, nullptr);
    description->Construct(object);
    description->Destroy(object);
    description->Delete(object);
}
