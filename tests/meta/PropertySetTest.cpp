// PropertySet in memory: values, key lookup through parents and write targets, bulk operations and
// the parent graph's guards.
#include "core/Set.h"
#include "core/String.h"
#include "core/Vector3.h"
#include "meta/ContainerReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "meta/PropertySetKeys.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"
#include "meta/ValueTypeReflection.h"
#include "meta/resource/HandleObjectInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Values of 24 and 25 bytes that count their live copies.
template <int N>
struct Blob {
    static inline int sLive = 0;
    unsigned char mBytes[N];
    Blob() {
        ++sLive;
        memset(mBytes, 0, N);
    }
    Blob(const Blob& other) {
        ++sLive;
        memcpy(mBytes, other.mBytes, N);
    }
    ~Blob() { --sLive; }
};
using Blob24 = Blob<24>;
using Blob25 = Blob<25>;

} // namespace

QV_TYPE_NAME(Blob24, "PropTestBlob24");
QV_TYPE_NAME(Blob25, "PropTestBlob25");
template <int N>
struct TypeDescriptionGetter<Blob<N>> {
    static TypeDescription* Get() {
        static TypeDescription sDescription;
        if (sDescription.IsInitialized())
            return &sDescription;
        TypeDescriptionBuilder<Blob<N>> builder(sDescription);
        return builder.Get();
    }
};

namespace {

const Symbol kA("a");
const Symbol kB("b");
const Symbol kC("c");

// Sets held by the test; parents are linked through their nameless records.
struct Sets {
    PropertySet mSets[6];
    PropertySet& operator[](int i) { return mSets[i]; }
};

Handle<PropertySet> H(PropertySet& set) { return set.GetHandle(); }

int IntOf(PropertySet& set, const Symbol& key) {
    int value = -1;
    set.GetKeyValue<int>(key, value);
    return value;
}

TEST(PropertyValueTest, StoresUpTo24BytesInlineAndLargerOnTheHeap) {
    Blob24 small;
    small.mBytes[23] = 7;
    Blob25 large;
    large.mBytes[24] = 9;
    {
        PropertyValue a, b;
        ASSERT_TRUE(a.Set(&small, GetTypeDescription<Blob24>()));
        ASSERT_TRUE(b.Set(&large, GetTypeDescription<Blob25>()));
        EXPECT_TRUE(a.IsInline());
        EXPECT_EQ(a.GetAddress(), static_cast<void*>(reinterpret_cast<char*>(&a) + 8)); // after the type
        EXPECT_FALSE(b.IsInline());
        EXPECT_NE(b.GetAddress(), nullptr);
        EXPECT_FALSE(static_cast<char*>(b.GetAddress()) >= reinterpret_cast<char*>(&b) &&
                     static_cast<char*>(b.GetAddress()) < reinterpret_cast<char*>(&b) + sizeof(b));
        EXPECT_EQ(static_cast<Blob24*>(a.GetAddress())->mBytes[23], 7);
        EXPECT_EQ(static_cast<Blob25*>(b.GetAddress())->mBytes[24], 9);
        EXPECT_EQ(Blob24::sLive, 2);
        EXPECT_EQ(Blob25::sLive, 2);
        PropertyValue copy(b);
        EXPECT_EQ(static_cast<Blob25*>(copy.GetAddress())->mBytes[24], 9);
        EXPECT_EQ(Blob25::sLive, 3);
    }
    EXPECT_EQ(Blob24::sLive, 1);
    EXPECT_EQ(Blob25::sLive, 1);
}

TEST(PropertyValueTest, ReplacesTypeAndCopiesASourceInsideItself) {
    PropertyValue value;
    String text("a text long enough to leave the inline buffer of the string");
    ASSERT_TRUE(value.Set(&text, GetTypeDescription<String>()));
    float number = 2.5f;
    ASSERT_TRUE(value.Set(&number, GetTypeDescription<float>()));
    EXPECT_EQ(value.GetType(), GetTypeDescription<float>());
    EXPECT_EQ(*static_cast<float*>(value.GetAddress()), 2.5f);

    // A 25-byte value set from its own bytes, and from a part of itself.
    Blob25 large;
    large.mBytes[0] = 42;
    value.Set(&large, GetTypeDescription<Blob25>());
    ASSERT_TRUE(value.Set(value.GetAddress(), GetTypeDescription<Blob25>()));
    EXPECT_EQ(static_cast<Blob25*>(value.GetAddress())->mBytes[0], 42);
    unsigned char* inner = static_cast<Blob25*>(value.GetAddress())->mBytes;
    ASSERT_TRUE(value.Set(inner, GetTypeDescription<unsigned char>()));
    EXPECT_EQ(*static_cast<unsigned char*>(value.GetAddress()), 42);

    value.Clear();
    EXPECT_EQ(value.GetType(), nullptr);
    EXPECT_EQ(value.GetAddress(), nullptr);
}

TEST(PropertySetTest, ReadsThroughParentsDepthFirstInListOrder) {
    Sets s; // 0 = child, 1 = P, 2 = Q (parent of P), 3 = R
    ASSERT_TRUE(s[1].AddParent(H(s[2]), false));
    ASSERT_TRUE(s[0].AddParent(H(s[1]), false));
    ASSERT_TRUE(s[0].AddParent(H(s[3]), false));
    s[2].SetKeyValue(kA, 1);
    s[2].SetKeyValue(kB, 2);
    s[3].SetKeyValue(kB, 3);
    s[1].SetKeyValue(kC, 4);
    s[3].SetKeyValue(kC, 5);
    EXPECT_EQ(IntOf(s[0], kA), 1); // held only by Q, found through P
    EXPECT_EQ(IntOf(s[0], kB), 2); // Q (under P) comes before R
    EXPECT_EQ(IntOf(s[0], kC), 4);

    PropertySet* owner = nullptr;
    EXPECT_NE(s[0].FindKeyInfo(kA, &owner, PropertySet::eFindRead), nullptr);
    EXPECT_EQ(owner, &s[2]);
    EXPECT_EQ(s[0].FindKeyInfo(kA, &owner, PropertySet::eFindOwnOnly), nullptr);
    EXPECT_TRUE(s[0].ExistKey(kA, true));
    EXPECT_FALSE(s[0].ExistKey(kA, false));
    EXPECT_EQ(s[0].GetKeyOwner(kB).GetHandleObjectInfo(), s[2].GetHandleObjectInfo());
    EXPECT_EQ(s[0].GetKeyType(kA), GetTypeDescription<int>());
    EXPECT_EQ(s[0].FindKeyOrigin(kA).GetHandleObjectInfo(), s[2].GetHandleObjectInfo());
    EXPECT_EQ(s[0].FindKeyOrigin(kC).GetHandleObjectInfo(), s[1].GetHandleObjectInfo());
    EXPECT_TRUE(s[0].GetKeyOwner(Symbol("nowhere")).IsNull());
}

// Lookups follow runs of single parents quickly and keep a visited list only past them; the
// answers must stay those of the depth-first walk, also past a run longer than the quick one.
TEST(PropertySetTest, ReadsThroughLongChainsAndTheBranchesPastThem) {
    // c0 -> c1 -> ... -> c19 -> {L, R}; L -> D; R -> D (a diamond past the chain).
    constexpr int kChain = 20;
    PropertySet chain[kChain], left, right, shared;
    for (int i = 0; i + 1 < kChain; ++i)
        ASSERT_TRUE(chain[i].AddParent(H(chain[i + 1]), false));
    ASSERT_TRUE(chain[kChain - 1].AddParent(H(left), false));
    ASSERT_TRUE(chain[kChain - 1].AddParent(H(right), false));
    ASSERT_TRUE(left.AddParent(H(shared), false));
    ASSERT_TRUE(right.AddParent(H(shared), false));
    const Symbol kD("d"), kE("e"), kMissing("missing");
    chain[3].SetKeyValue(kE, 3);
    chain[kChain - 1].SetKeyValue(kA, 19);
    left.SetKeyValue(kB, 1);
    right.SetKeyValue(kB, 2);
    right.SetKeyValue(kC, 3);
    shared.SetKeyValue(kC, 4); // reached through L before R
    right.SetKeyValue(kD, 5);  // after the shared set was searched from L

    struct Case {
        int mStart;
        const Symbol* mpKey;
        int mValue;
        PropertySet* mpOwner;
    };
    const Case cases[] = {
        {0, &kE, 3, &chain[3]},       {0, &kA, 19, &chain[kChain - 1]}, {0, &kB, 1, &left},    {0, &kC, 4, &shared},
        {0, &kD, 5, &right},          {0, &kMissing, -1, nullptr},      {15, &kC, 4, &shared}, {15, &kD, 5, &right},
        {kChain - 1, &kD, 5, &right}, {kChain - 2, &kE, -1, nullptr},
    };
    for (const Case& c : cases) {
        PropertySet& start = chain[c.mStart];
        EXPECT_EQ(IntOf(start, *c.mpKey), c.mValue) << c.mStart << " " << c.mValue;
        PropertySet* owner = nullptr;
        PropertySet::KeyInfo* found = start.FindKeyInfo(*c.mpKey, &owner, PropertySet::eFindRead);
        EXPECT_EQ(owner, c.mpOwner) << c.mStart << " " << c.mValue;
        EXPECT_EQ(start.ExistKey(*c.mpKey, true), found != nullptr);
        EXPECT_EQ(start.GetKeyValuePtr(*c.mpKey, true), found ? found->mValue.GetAddress() : nullptr);
    }
    for (PropertySet& set : chain)
        set.ClearParents();
    left.ClearParents();
    right.ClearParents();
}

TEST(PropertySetTest, WritingAnInheritedKeyMakesALocalKeyUntilItIsRemoved) {
    Sets s;
    s[0].AddParent(H(s[1]), false);
    s[1].SetKeyValue(kA, 10);
    s[0].SetKeyValue(kA, 20);
    EXPECT_EQ(IntOf(s[0], kA), 20);
    EXPECT_EQ(IntOf(s[1], kA), 10);
    EXPECT_TRUE(s[0].RemoveKey(kA, true));
    EXPECT_EQ(IntOf(s[0], kA), 10);
    EXPECT_FALSE(s[0].RemoveKey(kA, true));

    // Without replace, a key a parent holds is left alone; with it, a local key appears.
    EXPECT_TRUE(s[0].SetKeyValue(kA, 30, false));
    EXPECT_EQ(s[0].FindOwnKey(kA), nullptr);
    EXPECT_TRUE(s[0].SetKeyValue(kA, 30, true));
    EXPECT_NE(s[0].FindOwnKey(kA), nullptr);
}

TEST(PropertySetTest, WriteTargetsReceiveNewKeysAndOwnKeysChangeInPlace) {
    Sets s; // 0 writes into 1, which writes into 2
    s[0].SetWriteTarget(H(s[1]));
    s[1].SetWriteTarget(H(s[2]));
    s[0].SetKeyValue(kB, 1); // own key first
    s[0].GetWriteTarget();
    PropertySet* owner = nullptr;
    PropertySet::KeyInfo* created = s[0].FindKeyInfo(kA, &owner, PropertySet::eFindWrite);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(owner, &s[2]);
    EXPECT_NE(s[2].FindOwnKey(kA), nullptr);
    EXPECT_EQ(s[0].FindOwnKey(kA), nullptr);
    EXPECT_EQ(s[1].FindOwnKey(kA), nullptr);

    // Own keys were made before the target existed; a write changes them where they are.
    PropertySet plain;
    plain.SetKeyValue(kB, 1);
    plain.SetWriteTarget(H(s[3]));
    plain.SetKeyValue(kB, 2);
    EXPECT_EQ(IntOf(plain, kB), 2);
    EXPECT_EQ(s[3].FindOwnKey(kB), nullptr);

    // Clearing keys empties the chain's end and keeps the set's own.
    plain.SetKeyValue(kC, 3);
    EXPECT_NE(s[3].FindOwnKey(kC), nullptr);
    plain.ClearKeys(false);
    EXPECT_EQ(s[3].GetNumKeys(false), 0);
    EXPECT_EQ(plain.GetNumKeys(false), 1);

    // A write-target cycle ends at the last set reached.
    s[2].SetWriteTarget(H(s[0]));
    EXPECT_NE(s[0].FindKeyInfo(Symbol("cycle"), &owner, PropertySet::eFindWrite), nullptr);
    EXPECT_EQ(owner, &s[2]);
    s[2].SetWriteTarget(Handle<PropertySet>());
}

TEST(PropertySetTest, AValueOfAnotherTypeReplacesTheKeysType) {
    PropertySet set;
    set.SetKeyValue(kA, String("text"));
    set.SetKeyValue(kA, 1.5f);
    EXPECT_EQ(set.GetKeyType(kA), GetTypeDescription<float>());
    String text("untouched");
    EXPECT_FALSE(set.GetKeyValue<String>(kA, text));
    EXPECT_EQ(text, String("untouched"));
    float number = 0;
    EXPECT_TRUE(set.GetKeyValue<float>(kA, number));
    EXPECT_EQ(number, 1.5f);
}

// A value of the key's own type replaces the old one where it lies (the old one destroyed, the
// new one copied), also when the source is the key's own value.
TEST(PropertySetTest, ASameTypedValueReplacesTheOldOneInPlace) {
    PropertySet set;
    const String longText("a text long enough to leave the inline buffer of the string");
    set.SetKeyValue(kA, longText);
    PropertySet::KeyInfo* key = set.FindOwnKey(kA);
    ASSERT_NE(key, nullptr);
    set.SetKeyValue(kA, String("short"));
    EXPECT_EQ(set.FindOwnKey(kA), key);
    String read;
    ASSERT_TRUE(set.GetKeyValue(kA, read));
    EXPECT_EQ(read, String("short"));

    set.SetKeyValue(kA, longText);
    const String& own = *static_cast<const String*>(set.GetKeyValuePtr(kA, false));
    ASSERT_TRUE(set.SetKeyValue(kA, own));
    ASSERT_TRUE(set.GetKeyValue(kA, read));
    EXPECT_EQ(read, longText);

    set.SetKeyValue(kB, 1);
    set.SetKeyValue(kB, 2);
    EXPECT_EQ(IntOf(set, kB), 2);
}

TEST(PropertySetTest, TypedGettersNeverConvert) {
    PropertySet parent, child;
    child.AddParent(H(parent), false);
    parent.SetKeyValue(kA, 7);
    float untouched = 3.25f;
    EXPECT_FALSE(child.GetKeyValue<float>(kA, untouched));
    EXPECT_EQ(untouched, 3.25f);
    int value = 0;
    EXPECT_TRUE(child.GetKeyValue<int>(kA, value, true));
    EXPECT_EQ(value, 7);
    value = 0;
    EXPECT_FALSE(child.GetKeyValue<int>(kA, value, false));
    EXPECT_EQ(value, 0);

    Vector3 position{1, 2, 3};
    child.SetKeyValue(kB, position);
    Vector3 read{};
    EXPECT_TRUE(child.GetKeyValue<Vector3>(kB, read));
    EXPECT_EQ(read.z, 3.0f);
    Set<String> names;
    names.insert(String("x"));
    child.SetKeyValue(kC, names);
    EXPECT_EQ(child.GetKeyType(kC)->GetTypeName(), String("Set<String,less<String>>"));
}

TEST(PropertySetTest, CountsKeysOfEveryDistinctAncestorOnce) {
    Sets s; // chain 0 -> 1 -> 2, and a diamond 3 -> {1, 4} -> 2 through 4 -> 2
    s[0].AddParent(H(s[1]), false);
    s[1].AddParent(H(s[2]), false);
    s[0].SetKeyValue(kA, 1);
    s[1].SetKeyValue(kA, 1);
    s[1].SetKeyValue(kB, 1);
    s[2].SetKeyValue(kC, 1);
    EXPECT_EQ(s[0].GetNumKeys(false), 1);
    EXPECT_EQ(s[0].GetNumKeys(true), 4);

    s[4].AddParent(H(s[2]), false);
    s[4].SetKeyValue(Symbol("d"), 1);
    s[3].AddParent(H(s[1]), false);
    s[3].AddParent(H(s[4]), false);
    EXPECT_EQ(s[3].GetNumKeys(true), 2 + 1 + 1); // 1, 2 and 4 once each
    Set<Symbol> keys;
    s[3].GetKeys(keys, true);
    EXPECT_EQ(keys.size(), 4u);
    Set<Handle<PropertySet>> parents;
    s[3].GetParents(parents, true);
    EXPECT_EQ(parents.size(), 3u);
}

TEST(PropertySetTest, PruneRemovesOnlyKeysEqualToWhatTheyWouldInherit) {
    Sets s; // 0 has parents 1 then 2
    s[0].AddParent(H(s[1]), false);
    s[0].AddParent(H(s[2]), false);
    s[1].SetKeyValue(kA, 1);
    s[2].SetKeyValue(kA, 2);
    s[0].SetKeyValue(kA, 2); // equals the second parent only: stays
    s[1].SetKeyValue(kB, String("same"));
    s[0].SetKeyValue(kB, String("same")); // equals the first: goes
    s[1].SetKeyValue(kC, 1);
    s[0].SetKeyValue(kC, 1.0f);         // another type: stays
    s[0].SetKeyValue(Symbol("own"), 5); // nothing to inherit: stays
    s[1].SetKeyValue(Symbol("live"), 9);
    s[0].SetKeyValue(Symbol("live"), 9);
    s[0].FindOwnKey(Symbol("live"))->mFlags.Set(PropertySet::eKeyLiveContainer);
    s[0].PruneInheritedKeys();
    EXPECT_NE(s[0].FindOwnKey(kA), nullptr);
    EXPECT_EQ(s[0].FindOwnKey(kB), nullptr);
    EXPECT_NE(s[0].FindOwnKey(kC), nullptr);
    EXPECT_NE(s[0].FindOwnKey(Symbol("own")), nullptr);
    EXPECT_NE(s[0].FindOwnKey(Symbol("live")), nullptr);
}

TEST(PropertySetTest, PruneLooksAtEveryKeyOfALargeSetThroughAChainOfParents) {
    Sets s; // 0 -> 1 -> 2: the inherited values sit two levels up
    s[0].AddParent(H(s[1]), false);
    s[1].AddParent(H(s[2]), false);
    constexpr int kKeys = 40;
    for (int i = 0; i < kKeys; ++i) {
        const Symbol key(("key" + std::to_string(i)).c_str());
        s[2].SetKeyValue(key, i);
        s[0].SetKeyValue(key, i % 2 == 0 ? i : -i - 1); // the even ones repeat what they inherit
    }
    s[0].PruneInheritedKeys();
    for (int i = 0; i < kKeys; ++i) {
        const Symbol key(("key" + std::to_string(i)).c_str());
        EXPECT_EQ(s[0].FindOwnKey(key) != nullptr, i % 2 != 0) << i;
        EXPECT_EQ(IntOf(s[0], key), i % 2 == 0 ? i : -i - 1) << i;
    }
}

TEST(PropertySetTest, AddKeyAndCreateLocalKeyLeaveTheSetUnchangedWhenTheyCannotAct) {
    PropertySet parent, child;
    child.AddParent(H(parent), false);
    child.SetKeyValue(kA, 1);
    EXPECT_FALSE(child.AddKey(kA, GetTypeDescription<float>()));
    EXPECT_EQ(child.GetKeyType(kA), GetTypeDescription<int>());
    EXPECT_TRUE(child.AddKey(kB, GetTypeDescription<String>()));
    EXPECT_EQ(child.GetKeyType(kB), GetTypeDescription<String>());

    EXPECT_EQ(child.CreateLocalKey(Symbol("nowhere")), nullptr);
    EXPECT_EQ(child.GetNumKeys(false), 2);
    parent.SetKeyValue(kC, String("inherited"));
    PropertySet::KeyInfo* local = child.CreateLocalKey(kC);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(child.FindOwnKey(kC), local);
    EXPECT_EQ(*static_cast<String*>(local->mValue.GetAddress()), String("inherited"));
    EXPECT_EQ(child.CreateLocalKey(kC), local);
}

TEST(PropertySetTest, AddParentRefusesDuplicatesSelfAndCycles) {
    Sets s;
    EXPECT_TRUE(s[0].AddParent(H(s[1]), false));
    EXPECT_FALSE(s[0].AddParent(H(s[1]), false));
    EXPECT_FALSE(s[0].AddParent(H(s[0]), false));
    EXPECT_TRUE(s[1].AddParent(H(s[2]), false));
    EXPECT_FALSE(s[0].AddParent(H(s[2]), false)); // already an ancestor
    EXPECT_FALSE(s[2].AddParent(H(s[0]), false)); // would close a cycle
    EXPECT_FALSE(s[2].AddParent(H(s[1]), false));
    EXPECT_TRUE(s[0].AddParent(Handle<PropertySet>(), false)); // nothing to add
    EXPECT_EQ(s[0].GetParentList().size(), 1u);
    EXPECT_TRUE(s[0].IsMyParent(H(s[2]), true));
    EXPECT_FALSE(s[0].IsMyParent(H(s[2]), false));
    EXPECT_EQ(s[2].GetChildList().size(), 1u);
    EXPECT_EQ(s[2].GetHandleObjectInfo()->mLockCount, 1); // children lock the parent's record
}

TEST(PropertySetTest, RemoveParentModeOneTakesOverridingKeysAlong) {
    for (int mode : {0, 1, 2}) {
        PropertySet parent, child;
        parent.SetKeyValue(kA, 1);
        child.AddParent(H(parent), false);
        child.SetKeyValue(kA, 2);
        child.SetKeyValue(kB, 3);
        child.RemoveParent(H(parent), mode);
        EXPECT_TRUE(child.GetParentList().empty());
        EXPECT_TRUE(parent.GetChildList().empty());
        EXPECT_EQ(parent.GetHandleObjectInfo()->mLockCount, 0);
        EXPECT_EQ(child.FindOwnKey(kA) != nullptr, mode != 1) << mode;
        EXPECT_NE(child.FindOwnKey(kB), nullptr);
    }
}

TEST(PropertySetTest, DestroyingAParentUnlinksItFromItsChildren) {
    PropertySet child;
    {
        PropertySet parent;
        parent.SetKeyValue(kA, 1);
        child.AddParent(H(parent), false);
        EXPECT_EQ(IntOf(child, kA), 1);
    }
    EXPECT_TRUE(child.GetParentList().empty());
    EXPECT_FALSE(child.ExistKey(kA, true));
}

TEST(PropertySetTest, CopyKeysFromTakesValuesAndParents) {
    Sets s; // source 0 with parent 1 (parent 2); target 3; reference 4
    s[1].AddParent(H(s[2]), false);
    s[0].AddParent(H(s[1]), false);
    s[0].SetKeyValue(kA, 1);
    s[1].SetKeyValue(kB, 2);
    s[2].SetKeyValue(kC, 3);
    s[3].CopyKeysFrom(&s[0], false, false, Handle<PropertySet>());
    EXPECT_EQ(s[3].GetNumKeys(false), 1);
    EXPECT_TRUE(s[3].GetParentList().empty());

    PropertySet withParents;
    withParents.CopyKeysFrom(&s[0], true, false, Handle<PropertySet>());
    EXPECT_EQ(withParents.GetNumKeys(false), 3);

    PropertySet adopting;
    adopting.CopyKeysFrom(&s[0], false, true, Handle<PropertySet>());
    ASSERT_EQ(adopting.GetParentList().size(), 1u);
    EXPECT_EQ(IntOf(adopting, kC), 3);

    // Keys the reference already sees are not copied.
    s[4].SetKeyValue(kA, 9);
    PropertySet referenced;
    referenced.CopyKeysFrom(&s[0], true, false, H(s[4]));
    EXPECT_EQ(referenced.FindOwnKey(kA), nullptr);
    EXPECT_NE(referenced.FindOwnKey(kB), nullptr);
}

// Values, flags and parents of a set's own keys, for comparing two sets.
std::string OwnState(PropertySet& set) {
    Set<Symbol> keys;
    set.GetKeys(keys, false);
    std::string state;
    for (const Symbol& key : keys) {
        const PropertySet::KeyInfo* info = set.FindOwnKey(key);
        state += std::to_string(IntOf(set, key)) + (info->mFlags.mFlags != 0 ? "* " : " ");
    }
    return state + "parents " + std::to_string(set.GetParentList().size());
}

// Taking keys ends as copying them does; the records move only where neither set could tell, and
// otherwise the source keeps its keys.
TEST(PropertySetTest, TakingKeysEndsAsCopyingThem) {
    struct Case {
        const char* mName;
        void (*mSetUp)(Sets& s); // source 0, target 1, another set 2
        bool mMoves;
    };
    const Case cases[] = {
        {"bare sets", [](Sets&) {}, true},
        {"a marked key", [](Sets& s) { s[0].FindOwnKey(kA)->mFlags.Set(PropertySet::eKeyLiveContainer); }, true},
        {"the source's parent",
         [](Sets& s) {
             s[2].SetKeyValue(kC, 3);
             s[0].AddParent(H(s[2]), false);
         },
         false},
        {"a key without value", [](Sets& s) { s[0].FindKeyInfo(kC, nullptr, PropertySet::eFindWrite); }, false},
        {"the target's own key", [](Sets& s) { s[1].SetKeyValue(kC, 5); }, false},
        {"the target's child", [](Sets& s) { s[2].AddParent(H(s[1]), false); }, false},
        {"the source's record", [](Sets& s) { H(s[0]); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        Sets copied, taken;
        for (Sets* s : {&copied, &taken}) {
            (*s)[0].SetKeyValue(kA, 1);
            (*s)[0].SetKeyValue(kB, 2);
            c.mSetUp(*s);
        }
        const std::string source = OwnState(copied[0]);
        copied[1].CopyKeysFrom(&copied[0], true, true, Handle<PropertySet>());
        taken[1].TakeKeysFrom(taken[0]);
        EXPECT_EQ(OwnState(taken[1]), OwnState(copied[1]));
        EXPECT_EQ(OwnState(taken[0]), c.mMoves ? std::string("parents 0") : source);
    }
}

TEST(PropertySetTest, KeysOfMeshSetsAreMarkedAndNotCopied) {
    PropertySet mesh;
    mesh.mPropertyFlags.Set(PropertySet::eMeshGenerated);
    mesh.SetKeyValue(kA, 1);
    EXPECT_TRUE(mesh.FindOwnKey(kA)->mFlags.Test(PropertySet::eKeyMeshGenerated));
    PropertySet copy;
    copy.CopyKeysFrom(&mesh, true, true, Handle<PropertySet>());
    EXPECT_EQ(copy.GetNumKeys(false), 0);
}

TEST(PropertySetTest, HandleOfASetWithoutRecordIsANamelessRecordHeldByTheSet) {
    HandleObjectInfo* info = nullptr;
    {
        PropertySet set;
        Handle<PropertySet> handle = set.GetHandle();
        info = handle.GetHandleObjectInfo();
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(handle.Get(), &set);
        EXPECT_EQ(info->mHandleCount, 2); // the set's own and this handle
        EXPECT_EQ(set.GetHandle().GetHandleObjectInfo(), info);
    }
    HandleObjectInfo::DeleteUnreferenced();
}

} // namespace

// The engine's shutdown, a reset's included, clears every type description; typed key access
// afterwards fills the description again instead of writing with the cleared one (which left the
// key without a type: a mesh's "Alpha Mode" after an earlier engine in the same process).
TEST(PropertySetResetTest, TypedKeysWorkAgainAfterTheDescriptionsAreCleared) {
    {
        PropertySet before;
        ASSERT_TRUE(before.SetKeyValue(kA, Blob24()));
    }
    TypeRegistry::Shutdown();
    PropertySet after;
    ASSERT_TRUE(after.SetKeyValue(kB, Blob24()));
    EXPECT_EQ(after.GetKeyType(kB), GetTypeDescription<Blob24>());
    EXPECT_EQ(Blob24::sLive, 1);
}
