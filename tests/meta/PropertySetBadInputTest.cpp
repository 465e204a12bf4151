// Property files that point in circles, name unregistered types or are damaged: every walk ends,
// what can be kept is kept, and a broken file fails alone.
#include "PropertySetTestUtil.h"

#include "core/Callbacks/MethodOptimizedImpl.h"
#include "core/Set.h"
#include "meta/IntrinsicTypes.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Writes property files with circular parents, a missing parent, an unreadable value type, an
// unknown version or damaged bytes, then loads them through handles or a direct read and checks
// what survives. MakeFile and Write produce the files, and Overwrite replaces the raw bytes of
// one. Ghost is a described value type whose function table two tests take away for a while, so a
// key can be written normally and then be unreadable. That description is a static shared by the
// whole process, so the table must be put back before anything that can end the test early.
struct Ghost {
    int mValue = 0;
};

} // namespace

QV_TYPE_NAME(Ghost, "PropTestGhost");
QV_DECLARE_TYPE_DESCRIPTION(Ghost);
TypeDescription* TypeDescriptionGetter<Ghost>::Get() {
    static TypeDescription sDescription;
    // Later calls return what the first one built; without this check each call would run the
    // builder over the same statics again.
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Ghost> builder(sDescription);
    // Static like the description, so it is still there after this call returns.
    static MemberDescription sValue;
    QV_META_MEMBER(builder, sValue, Ghost, mValue);
    return builder.Get();
}

namespace {

using prop_test::PropertySetFileTest;

const Symbol kA("A");
const Symbol kB("B");
const Symbol kX("X");

// Ignores the value it gets, because the ring test only asks how often each set was notified.
struct Counter {
    int mCalls = 0;
    void OnInt(int) { ++mCalls; }
};

class PropertySetBadInputTest : public PropertySetFileTest {
protected:
    // Binary mode keeps bytes such as 0x0A unchanged on platforms that translate text, and "w"
    // cuts the old file, so a shorter content leaves no old tail. A failed ASSERT here returns
    // from this helper only; the calling test goes on.
    void Overwrite(const std::string& name, const std::string& bytes) {
        FILE* file = std::fopen(HomePath(name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
};

// Set a holds A and inherits from b, while b holds B and inherits from a. A walk up the parents
// therefore comes back to its start and has to stop there.
TEST_F(PropertySetBadInputTest, ParentCyclesFromFilesEndEveryWalk) {
    MakeFile("a.prop", {"b.prop"}, [](PropertySet& set) { set.SetKeyValue(kA, 1); });
    MakeFile("b.prop", {"a.prop"}, [](PropertySet& set) { set.SetKeyValue(kB, 2); });
    Handle<PropertySet> a("a.prop"), b("b.prop");
    ASSERT_NE(a.Get(), nullptr);
    ASSERT_NE(b.Get(), nullptr);
    // Neither is linked as the other's child: a ring of child locks could never be unloaded.
    b->LinkToParents();
    EXPECT_TRUE(a->GetChildList().empty());
    EXPECT_TRUE(b->GetChildList().empty());

    int value = 0;
    EXPECT_TRUE(a->GetKeyValue<int>(kB, value));
    EXPECT_EQ(value, 2);
    EXPECT_TRUE(b->GetKeyValue<int>(kA, value));
    // X is in neither set, so these lookups go round the whole ring and must end without a hit.
    EXPECT_FALSE(a->ExistKey(kX, true));
    EXPECT_EQ(a->GetKeyValuePtr(kX, true), nullptr);
    EXPECT_TRUE(a->GetKeyOwner(kX).IsNull());
    // A from a itself and B from b: arriving at a again must not count A a second time.
    EXPECT_EQ(a->GetNumKeys(true), 2);
    Set<Symbol> keys;
    b->GetKeys(keys, true);
    EXPECT_EQ(keys.size(), 2u);
    Set<Handle<PropertySet>> parents;
    a->GetParents(parents, true);
    // The parents of a are b and, through b, a itself.
    EXPECT_EQ(parents.size(), 2u);
    EXPECT_TRUE(a->IsMyParent(b, true));
    EXPECT_EQ(a->FindKeyOrigin(kB).GetHandleObjectInfo(), b.GetHandleObjectInfo());
    a->FindKeyOrigin(kA);
    // Going up from a leads back to a's own A. That must not pass for an inherited copy, or
    // pruning would remove the only one.
    a->PruneInheritedKeys();
    EXPECT_EQ(a->GetNumKeys(false), 1);

    // Notification runs round a ring of children once.
    a->AddChild(b.Get(), a);
    b->AddChild(a.Get(), b);
    Counter onA, onB;
    a->AddKeyCallback(kX, new MethodOptimizedImpl<Counter, void(int)>(&onA, &Counter::OnInt));
    b->AddKeyCallback(kX, new MethodOptimizedImpl<Counter, void(int)>(&onB, &Counter::OnInt));
    a->SetKeyValue(kX, 5);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(onA.mCalls, 1);
    EXPECT_EQ(onB.mCalls, 1);
    a->AddParent(b, true);

    // Closing a further circle is refused; a set outside it may join.
    PropertySet outside;
    EXPECT_TRUE(outside.AddParent(a, false));
    // outside already inherits from a, so making it a parent of a would close the circle a,
    // outside, a.
    EXPECT_FALSE(a->AddParent(outside.GetHandle(), false));
    EXPECT_FALSE(a->AddParent(b, false));
    outside.ClearParents();
    // Takes the child ring apart again, since sets locked as each other's children could not be
    // unloaded.
    a->RemoveChild(b.Get());
    b->RemoveChild(a.Get());
    // The callbacks point at onA and onB, which are destroyed before the handles a and b, so they
    // must not stay registered.
    a->RemoveAllCallbacks(&onA);
    b->RemoveAllCallbacks(&onB);
}

TEST_F(PropertySetBadInputTest, ASetNamingItselfAsParentLoadsAndLooksUpOnce) {
    MakeFile("self.prop", {"self.prop"}, [](PropertySet& set) { set.SetKeyValue(kA, 1); });
    Handle<PropertySet> self("self.prop");
    ASSERT_NE(self.Get(), nullptr);
    // The link to itself is kept in the parent list as the file states it; the walks are what must
    // cope with it.
    ASSERT_EQ(self->GetParentList().size(), 1u);
    EXPECT_EQ(self->GetParentList().front().GetHandleObjectInfo(), self.GetHandleObjectInfo());
    EXPECT_FALSE(self->ExistKey(kX, true));
    EXPECT_EQ(self->GetNumKeys(true), 1);
    EXPECT_FALSE(self->AddParent(self, false));
    // The parent's A is the set's own A, so pruning has to leave it.
    self->PruneInheritedKeys();
    EXPECT_EQ(self->GetNumKeys(false), 1);
}

TEST_F(PropertySetBadInputTest, MissingParentsAreSkipped) {
    // The missing parent is listed first, so skipping it must not stop the walk before base.prop.
    MakeFile("orphan.prop", {"gone.prop", "base.prop"}, [](PropertySet& set) { set.SetKeyValue(kA, 1); });
    ASSERT_TRUE(mpFileSystem->DeleteFile(String("gone.prop")));
    {
        PropertySet base;
        base.SetKeyValue(kB, 2);
        ASSERT_TRUE(Write("base.prop", base));
    }
    Handle<PropertySet> orphan("orphan.prop");
    ASSERT_NE(orphan.Get(), nullptr);
    int value = 0;
    EXPECT_TRUE(orphan->GetKeyValue<int>(kB, value));
    EXPECT_EQ(value, 2);
    EXPECT_EQ(orphan->GetNumKeys(true), 2);
    EXPECT_TRUE(Handle<PropertySet>("gone.prop").GetHandleObjectInfo()->HasFlag(HandleObjectInfo::eLoadFailed));
}

TEST_F(PropertySetBadInputTest, AnUnregisteredValueTypeEndsTheKeySectionKeepingEarlierKeys) {
    PropertySet written;
    written.SetKeyValue(Symbol("int"), 1);
    written.SetKeyValue(Symbol("float"), 2.0f);
    written.SetKeyValue(Symbol("string"), String("three"));
    written.SetKeyValue(Symbol("ghost"), Ghost{4});
    ASSERT_TRUE(Write("ghost.prop", written));

    const Symbol ghostType = GetTypeDescription<Ghost>()->mNameSymbol;
    const TypeFunctionTable* functions = GetTypeDescription<Ghost>()->mpFunctions;
    // Writing is finished by now, so the file holds a proper Ghost group that only the reads below
    // cannot handle.
    GetTypeDescription<Ghost>()->mpFunctions = nullptr; // as good as unregistered for the reader
    Handle<PropertySet> ghost("ghost.prop");
    PropertySet* loaded = ghost.Get();
    PropertySet direct;
    // Starts as true, so the check for false shows that the read cleared it: an unreadable type
    // fails the read without counting as an error.
    bool error = true;
    EXPECT_EQ(prop_test::ReadSetFile("ghost.prop", direct, &error), eOpFailed);
    EXPECT_FALSE(error);
    // A set that failed to load gives -1, which no key count equals, so the mismatch shows up
    // here.
    EXPECT_EQ(direct.GetNumKeys(false), loaded ? loaded->GetNumKeys(false) : -1);
    GetTypeDescription<Ghost>()->mpFunctions = functions;

    ASSERT_NE(loaded, nullptr); // the set is usable with what was read
    EXPECT_FALSE(loaded->ExistKey(Symbol("ghost"), false));
    int expected = 0;
    // Which keys survive depends on how the type names compare as symbols, so the expectation is
    // worked out, not fixed. If only one of the three types sorts before the ghost's, one key
    // remains.
    for (const char* name : {"int", "float", "string"}) {
        // Groups are written in type-name order: those before the ghost's group were read.
        const bool before = written.GetKeyType(Symbol(name))->mNameSymbol < ghostType;
        EXPECT_EQ(loaded->ExistKey(Symbol(name), false), before) << name;
        expected += before ? 1 : 0;
    }
    EXPECT_EQ(loaded->GetNumKeys(false), expected);
    ASSERT_NE(mConsole.Find("not registered"), nullptr);
    EXPECT_EQ(mConsole.Find("not registered")->mLevel, kConsoleLevelWarning);
}

TEST_F(PropertySetBadInputTest, AnUnregisteredValueTypeCountsTheGroupsItSkips) {
    PropertySet written;
    written.SetKeyValue(Symbol("int"), 1);
    written.SetKeyValue(Symbol("float"), 2.0f);
    written.SetKeyValue(Symbol("string"), String("three"));
    written.SetKeyValue(Symbol("ghost"), Ghost{4});
    ASSERT_TRUE(Write("ghost.prop", written));
    PropertySet all;
    ASSERT_EQ(prop_test::ReadSetFile("ghost.prop", all), eOpDone);
    EXPECT_EQ(all.GetSkippedKeyGroups(), 0u);

    const Symbol ghostType = GetTypeDescription<Ghost>()->mNameSymbol;
    uint32_t from = 1; // the ghost's group and every group written after it (groups go in type order)
    // A type that does not sort before the ghost's adds one skipped group. With one of the three
    // before it, the sum is 1 + 0 + 1 + 1 = 3.
    for (const char* name : {"int", "float", "string"})
        from += written.GetKeyType(Symbol(name))->mNameSymbol < ghostType ? 0 : 1;
    const TypeFunctionTable* functions = GetTypeDescription<Ghost>()->mpFunctions;
    GetTypeDescription<Ghost>()->mpFunctions = nullptr;
    EXPECT_EQ(prop_test::ReadSetFile("ghost.prop", all), eOpFailed);
    EXPECT_EQ(all.GetSkippedKeyGroups(), from);
    GetTypeDescription<Ghost>()->mpFunctions = functions;
    EXPECT_EQ(prop_test::ReadSetFile("ghost.prop", all), eOpDone); // each read counts afresh
    EXPECT_EQ(all.GetSkippedKeyGroups(), 0u);
}

// A version word outside what the reader knows fails the read with the error flag and a console
// line naming the file and the word; the load through the cache fails too. Known versions read.
TEST_F(PropertySetBadInputTest, AnUnknownVersionIsRefused) {
    // Version 1 is the only one expected to load; the rest cover the next number, negative values
    // and a large one.
    const struct {
        int32_t mVersion;
        bool mbKnown;
    } kCases[] = {{1, true}, {2, false}, {-1, false}, {385570305, false}, {INT32_MIN, false}};
    for (const auto& test : kCases) {
        const std::string name = "v" + std::to_string(test.mVersion) + ".prop";
        MakeFile(name, {}, [&](PropertySet& set) {
            set.SetKeyValue(kA, 1);
            set.mPropVersion = test.mVersion; // the writer keeps a non-zero version as it is
        });
        // Drops earlier output, so a refusal found below comes from this case.
        mConsole.Clear();
        PropertySet direct;
        bool error = false;
        EXPECT_EQ(prop_test::ReadSetFile(name, direct, &error), test.mbKnown ? eOpDone : eOpFailed) << name;
        EXPECT_EQ(error, !test.mbKnown) << name;
        Handle<PropertySet> loaded(name.c_str());
        EXPECT_EQ(loaded.Get() != nullptr, test.mbKnown) << name;
        // For version 2 the line is "v2.prop": property set version 2 is not known.
        const std::string line =
            "\"" + name + "\": property set version " + std::to_string(test.mVersion) + " is not known";
        const CapturedLine* refusal = mConsole.Find(line.c_str());
        EXPECT_EQ(refusal != nullptr, !test.mbKnown) << name;
        if (refusal) {
            EXPECT_EQ(refusal->mLevel, kConsoleLevelError);
        }
    }
}

// Every truncation and every 4-byte window forced to 0xFFFFFFFF: loads fail or succeed, lookups on
// what loaded still work, and nothing is read or allocated beyond the data.
TEST_F(PropertySetBadInputTest, DamagedFilesFailAlone) {
    MakeFile("base.prop", {}, [](PropertySet& set) { set.SetKeyValue(kB, 2); });
    MakeFile(
        "child.prop", {"base.prop"},
        [](PropertySet& set) {
            set.SetKeyValue(kA, 1);
            set.SetKeyValue(kX, String("text"));
            // A set nested as a value lets the damage below hit an inner set's data too.
            PropertySet inner;
            inner.SetKeyValue(kA, 7);
            set.SetKeyValue(Symbol("inner"), inner);
        },
        kMetaMagicSymbolPlain);
    const std::string good = Bytes("child.prop");
    Handle<PropertySet> child("child.prop");
    int loads = 0;
    // Marking for reload makes the next Get read the new bytes instead of returning the set
    // already loaded. Get gives null when the load fails, and only a loaded set is walked.
    auto load = [&](const std::string& bytes) {
        Overwrite("child.prop", bytes);
        child.GetHandleObjectInfo()->MarkForReload();
        if (PropertySet* set = child.Get()) {
            ++loads;
            set->GetNumKeys(true);
            set->ExistKey(kB, true);
            set->PruneInheritedKeys();
        }
    };
    // Starts with an empty file and stops one byte short of the whole one.
    for (size_t length = 0; length < good.size(); ++length)
        load(good.substr(0, length));
    for (size_t offset = 0; offset < good.size(); ++offset) {
        std::string bad = good;
        // The window shrinks at the end of the file: at the last offset only one byte is changed,
        // and the length stays the same.
        for (size_t i = offset; i < offset + 4 && i < bad.size(); ++i)
            bad[i] = '\xFF';
        load(bad);
    }
    // The same handle gets the intact bytes again, which shows that earlier failures leave no
    // lasting mark on it.
    load(good);
    ASSERT_NE(child.Get(), nullptr);
    EXPECT_GT(loads, 0);
    int value = 0;
    EXPECT_TRUE(child->GetKeyValue<int>(kB, value));
    // A failed load has to close its batch as well, or the depth would stay above zero.
    EXPECT_EQ(PropertySet::GetLoadBatchDepth(), 0);
}

} // namespace
