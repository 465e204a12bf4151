// Property files end to end: written by the engine into a temporary home folder, loaded on demand
// through handles, linked in load batches, saved back, and read in their older forms.
#include "PropertySetTestUtil.h"

#include "core/Callbacks/MethodOptimizedImpl.h"
#include "core/Set.h"
#include "core/Vector3.h"
#include "meta/ContainerReflection.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySetKeys.h"
#include "meta/PropertySetParentless.h"
#include "meta/RuntimePropertySets.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescription.h"
#include "meta/ValueTypeReflection.h"

#include <csignal>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using prop_test::PropertySetFileTest;

// WriteHandMadeSet spells "Speed", "Name" and "Own" again as plain text. Rename a key here without
// renaming it there and the tests on hand-made files look up a key that the file doesn't hold.
const Symbol kSpeed("Speed");
const Symbol kName("Name");
const Symbol kOwn("Own");

// Compares through the type's own equivalence operation. That operation receives the other value
// only as a bare address and takes the type from `a`, so the types have to match before it runs.
bool ValuesEqual(const PropertySet::KeyInfo& a, const PropertySet::KeyInfo& b) {
    if (a.mValue.GetType() != b.mValue.GetType())
        return false;
    MetaEquivalenceData data;
    data.mpOther = b.mValue.GetAddress();
    PerformMetaOperation(a.mValue.GetAddress(), a.mValue.GetType(), nullptr, eMetaOpEquivalence, &data);
    return data.mbEqual;
}

// Same version, flags, parent names in order and own keys with equal values.
::testing::AssertionResult SetsEqual(PropertySet& a, PropertySet& b) {
    // Flags are compared as one raw word, so run-time state bits count as much as stored ones. Two
    // sets that differ only in such a bit come out as different.
    if (a.mPropVersion != b.mPropVersion || a.mPropertyFlags.mFlags != b.mPropertyFlags.mFlags)
        return ::testing::AssertionFailure() << "version or flags differ";
    // Parents are compared by name because the two sets may refer to them through separate
    // handles. The vectors keep list order, so the same parents in another order count as a
    // difference.
    std::vector<std::string> parentsA, parentsB;
    for (const Handle<PropertySet>& parent : a.GetParentList())
        parentsA.push_back(parent.GetObjectName().c_str());
    for (const Handle<PropertySet>& parent : b.GetParentList())
        parentsB.push_back(parent.GetObjectName().c_str());
    if (parentsA != parentsB)
        return ::testing::AssertionFailure() << "parents differ";
    // With equal counts, the one-way loop below is enough: key names are unique within a set, so
    // if each key of `a` is found in `b`, then `b` has no room for an extra one.
    if (a.GetNumKeys(false) != b.GetNumKeys(false))
        return ::testing::AssertionFailure() << "key counts differ";
    for (const PropertySet::KeyInfo& key : a.GetKeyMap()) {
        PropertySet::KeyInfo* other = b.FindOwnKey(key.mKeyName);
        if (!other || !ValuesEqual(key, *other))
            return ::testing::AssertionFailure() << "key " << std::hex << key.mKeyName.mCrc64 << " differs";
    }
    return ::testing::AssertionSuccess();
}

// Target for a key callback. It keeps each value in call order, so a test can check how often the
// callback ran as well as what it was given.
struct Recorder {
    std::vector<int> mValues;
    void OnInt(int value) { mValues.push_back(value); }
};

class PropertyFilesTest : public PropertySetFileTest {
protected:
    // Writes the pair of files that most linking tests start from. The child has no "Speed" of its
    // own, so reading it there yields 5 through base.prop. Tests also count on both sets still
    // being unloaded when this returns.
    void MakeBaseAndChild() {
        MakeFile("base.prop", {}, [](PropertySet& set) {
            set.SetKeyValue(kSpeed, 5);
            set.SetKeyValue(kName, String("base"));
        });
        MakeFile("child.prop", {"base.prop"}, [](PropertySet& set) {
            set.SetKeyValue(kOwn, 1);
            set.SetKeyValue(Symbol("Where"), Vector3{1, 2, 3});
        });
    }
};

TEST_F(PropertyFilesTest, ChildLoadsOnFirstAccessAndInheritsFromBase) {
    MakeBaseAndChild();
    // The upper-case spelling must lead to the same record as the lower-case one, whose name is
    // what the record reports.
    Handle<PropertySet> child("CHILD.PROP");
    HandleObjectInfo* info = child.GetHandleObjectInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetObjectName(), String("child.prop"));
    EXPECT_EQ(Handle<PropertySet>("child.prop").GetHandleObjectInfo(), info);
    EXPECT_EQ(info->GetObject(), nullptr); // nothing loads before the first dereference
    EXPECT_TRUE(info->HasFlag(HandleObjectInfo::eReloadOnAccess));

    int speed = 0;
    // Get() is the access that triggers the load; the record's flags and memory size are checked
    // only after it.
    ASSERT_NE(child.Get(), nullptr);
    EXPECT_TRUE(info->HasFlag(HandleObjectInfo::eLoaded));
    EXPECT_TRUE(info->HasFlag(HandleObjectInfo::eExists));
    EXPECT_GE(info->mMemoryKB, 1);
    EXPECT_TRUE(child->GetKeyValue<int>(kSpeed, speed));
    EXPECT_EQ(speed, 5);
    // The value alone can't tell a copied key from an inherited one. The owner can: the key still
    // belongs to base.prop and was not pulled into the child.
    EXPECT_EQ(child->GetKeyOwner(kSpeed).GetObjectName(), String("base.prop"));
    EXPECT_EQ(child->mPropVersion, 1);

    // A write makes a local key; base keeps its value.
    Handle<PropertySet> base("base.prop");
    child->SetKeyValue(kSpeed, 9);
    EXPECT_TRUE(child->GetKeyValue<int>(kSpeed, speed));
    EXPECT_EQ(speed, 9);
    // Read through a separate handle to the parent, to show that the child's 9 shadows the 5 and
    // does not overwrite it.
    EXPECT_TRUE(base->GetKeyValue<int>(kSpeed, speed));
    EXPECT_EQ(speed, 5);
    // The change pinned the cached set, with a notice naming it.
    EXPECT_TRUE(info->HasFlag(HandleObjectInfo::eNonPurgable));
    ASSERT_NE(mConsole.Find("child.prop"), nullptr);
    EXPECT_EQ(mConsole.Find("child.prop")->mLevel, kConsoleLevelNotice);
}

TEST_F(PropertyFilesTest, KeyCallbackOfALoadedSetRunsOnceWithTheLaterWrite) {
    MakeBaseAndChild();
    Handle<PropertySet> child("child.prop");
    Recorder recorder;
    // The arrow dereferences the handle, so this line also loads child.prop, and with it the link
    // to the base that the next write depends on.
    child->AddKeyCallback(kSpeed, new MethodOptimizedImpl<Recorder, void(int)>(&recorder, &Recorder::OnInt));
    Handle<PropertySet> base("base.prop");
    base->SetKeyValue(kSpeed, 6); // reaches the child through the base's child list
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(recorder.mValues, std::vector<int>{6});
    // Two writes before one processing pass: the recorder still holds one entry afterwards, and
    // the pass then delivers only 8. The 7 is never reported, since a pending callback runs once
    // with the value current at that time.
    child->SetKeyValue(kSpeed, 7);
    child->SetKeyValue(kSpeed, 8);
    EXPECT_EQ(recorder.mValues.size(), 1u);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(recorder.mValues, (std::vector<int>{6, 8}));
}

TEST_F(PropertyFilesTest, ChildJoinsItsParentsChildListWhenTheOutermostBatchEnds) {
    MakeBaseAndChild();
    Handle<PropertySet> child("child.prop");
    Handle<PropertySet> base("base.prop");
    // While a batch is open, a loaded set only notes that it awaits its parents. Linking, which
    // needs the parent loaded, is put off until the outermost EndLoadBatch.
    PropertySet::BeginLoadBatch();
    ASSERT_NE(child.Get(), nullptr);
    EXPECT_TRUE(child->IsAwaitingParentLink());
    EXPECT_EQ(child.GetHandleObjectInfo()->mLockCount, 1);       // held until linked
    EXPECT_EQ(base.GetHandleObjectInfo()->GetObject(), nullptr); // not even loaded yet
    PropertySet::EndLoadBatch();
    EXPECT_FALSE(child->IsAwaitingParentLink());
    EXPECT_EQ(child.GetHandleObjectInfo()->mLockCount, 0);
    // Asked of the record and not through `base->`, because dereferencing the handle would load
    // the set by itself and hide a batch end that had failed to do so.
    ASSERT_NE(base.GetHandleObjectInfo()->GetObject(), nullptr);
    ASSERT_EQ(base->GetChildList().size(), 1u);
    EXPECT_EQ(base->GetChildList().front(), child.Get());
    EXPECT_EQ(base.GetHandleObjectInfo()->mLockCount, 1); // the children's lock
    // Begin and End must balance. A depth left above 0 would keep later loads in this process
    // waiting for their parent links.
    EXPECT_EQ(PropertySet::GetLoadBatchDepth(), 0);
}

TEST_F(PropertyFilesTest, SaveReadsBackEqualAndAFailedWriteKeepsTheOldFile) {
    MakeBaseAndChild();
    Handle<PropertySet> child("child.prop");
    child->SetKeyValue(Symbol("Added"), String("later"));
    ASSERT_TRUE(child.Save());
    // Reference bytes of the last good save, compared again after the save that is made to fail.
    const std::string saved = Bytes("child.prop");
    {
        PropertySet reread;
        ASSERT_EQ(prop_test::ReadSetFile("child.prop", reread), 1);
        EXPECT_TRUE(SetsEqual(*child, reread));
    }

    // The 6000 characters alone exceed the 4096-byte file limit set below, so the save cannot
    // complete whatever else the set holds.
    child->SetKeyValue(Symbol("Big"), String(std::string(6000, 'x').c_str()));
    struct sigaction ignore = {}, previous = {};
    // Exceeding the file size limit raises SIGXFSZ, which ends the process by default. Once it is
    // ignored, the write call fails with an error instead, and that is the path under test.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit limit = {}, limited = {};
    getrlimit(RLIMIT_FSIZE, &limit);
    limited = limit;
    // Only the soft limit is lowered. An unprivileged process can raise that again up to the hard
    // limit, but could not undo a lowered hard limit.
    limited.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &limited);
    const bool wrote = child.Save();
    // Restored before any expectation runs, so that other file output is not cut off at 4096
    // bytes. The limit goes back first and the signal action second, so the default action never
    // meets the small limit.
    setrlimit(RLIMIT_FSIZE, &limit);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_FALSE(wrote);
    EXPECT_EQ(Bytes("child.prop"), saved);
    // The exact listing also shows that the failed save left no partial or temporary file beside
    // the two originals.
    EXPECT_EQ(mTree.List("home"), (std::vector<std::string>{"base.prop", "child.prop"}));
    ASSERT_FALSE(mConsole.Empty());
    EXPECT_EQ(mConsole.Last().mLevel, kConsoleLevelError);
    EXPECT_EQ(mConsole.Last().Category(), kConsoleCategoryFileSystem);
}

TEST_F(PropertyFilesTest, GroupsOfSeveralTypesReadBackAndEqualSetsWriteEqualBytes) {
    // Fills a set with six keys, in list order or reversed. The two int keys are kept apart by
    // other types, so the writer has to gather them into one group itself.
    auto fill = [](PropertySet& set, bool reversed) {
        std::vector<std::function<void()>> writes = {
            [&] { set.SetKeyValue(Symbol("i1"), 1); },
            [&] { set.SetKeyValue(Symbol("f1"), 1.5f); },
            [&] { set.SetKeyValue(Symbol("s1"), String("one")); },
            [&] { set.SetKeyValue(Symbol("i2"), 2); },
            [&] { set.SetKeyValue(Symbol("y1"), Symbol("sym")); },
            [&] { set.SetKeyValue(Symbol("b1"), true); },
        };
        if (reversed)
            std::reverse(writes.begin(), writes.end());
        for (auto& write : writes)
            write();
    };
    PropertySet first, second;
    fill(first, false);
    fill(second, true);
    ASSERT_TRUE(Write("one.prop", first));
    ASSERT_TRUE(Write("two.prop", second));
    // Insertion order must not show in the file: the same keys added first to last and last to
    // first give identical bytes.
    EXPECT_EQ(Bytes("one.prop"), Bytes("two.prop"));
    PropertySet read;
    ASSERT_EQ(prop_test::ReadSetFile("one.prop", read), 1);
    EXPECT_TRUE(SetsEqual(first, read));
    EXPECT_EQ(read.GetKeyType(Symbol("y1")), GetTypeDescription<Symbol>());
}

TEST_F(PropertyFilesTest, AnEmptySetWritesAKeySectionOfOneCount) {
    PropertySet empty;
    ASSERT_TRUE(Write("empty.prop", empty, kMetaMagicSymbolPlain));
    const std::string bytes = Bytes("empty.prop");
    // Guards the substr below: with fewer than 8 bytes, the unsigned subtraction would wrap around
    // to a huge offset.
    ASSERT_GE(bytes.size(), 8u);
    // The key section's block: its size (8, itself included) and a group count of 0.
    EXPECT_EQ(bytes.substr(bytes.size() - 8), std::string("\x08\0\0\0\0\0\0\0", 8));
}

TEST_F(PropertyFilesTest, MeshSetParentsStayInMemoryButAreNotWritten) {
    MakeFile("base.prop", {}, [](PropertySet& set) { set.SetKeyValue(kSpeed, 5); });
    PropertySet mesh;
    mesh.mPropertyFlags.Set(PropertySet::eMeshGenerated);
    PropertySet set;
    ASSERT_TRUE(set.AddParent(Handle<PropertySet>("base.prop"), false));
    ASSERT_TRUE(set.AddParent(mesh.GetHandle(), false));
    ASSERT_TRUE(Write("withmesh.prop", set));
    // Checked after the write, to show that leaving out the mesh parent happens only in the file
    // and doesn't touch the list in memory.
    EXPECT_EQ(set.GetParentList().size(), 2u);
    PropertySet read;
    ASSERT_EQ(prop_test::ReadSetFile("withmesh.prop", read), 1);
    ASSERT_EQ(read.GetParentList().size(), 1u);
    EXPECT_EQ(read.GetParentList().front().GetObjectName(), String("base.prop"));
}

// The old way of writing a set without its parents, kept here as the oracle: a copy of the own keys
// into an empty set with the set's version and flags, less the link state.
bool WriteParentlessCopy(const std::string& path, PropertySet& set) {
    PropertySet copy;
    copy.mPropVersion = set.mPropVersion;
    copy.mPropertyFlags = set.mPropertyFlags;
    // The copy was never queued for linking and took no lock on a record, so it must not carry
    // flags that claim either.
    copy.mPropertyFlags.Clear(PropertySet::eAwaitingParentLink | PropertySet::eHoldsRecordLock);
    // The arguments mean: no keys from ancestors, no parents adopted, and no reference set whose
    // keys would be skipped. Keys of a mesh-generated set are not copied at all, which is why that
    // case below expects a file without keys.
    copy.CopyKeysFrom(&set, false, false, Handle<PropertySet>());
    return prop_test::WriteSetFile(path, copy);
}

bool WriteWithoutParents(const std::string& path, PropertySet& set) {
    MetaStream stream;
    if (!stream.Open(String(path.c_str()), MetaStream::eModeWrite))
        return false;
    // Whole files are compared, header included, so this has to be the same magic that
    // prop_test::WriteSetFile puts into the copy's file.
    stream.SetWriteMagic(kMetaMagicSymbolB);
    const bool wrote = WritePropertySetWithoutParents(set, stream);
    // Close() stands first on purpose: with `wrote` in front, a failed write would short-circuit
    // the expression and leave the stream unclosed.
    return stream.Close() == 1 && wrote;
}

TEST_F(PropertyFilesTest, WritingWithoutParentsGivesTheBytesOfAParentlessCopyAndLeavesTheSetAlone) {
    MakeBaseAndChild();
    Handle<PropertySet> base("base.prop");
    ASSERT_NE(base.Get(), nullptr);
    const uint32_t kLinkState = PropertySet::eAwaitingParentLink | PropertySet::eHoldsRecordLock;
    // One row per kind of content: the label printed on failure, the version and flags to force
    // onto the set, and a function that adds its own keys.
    const struct {
        const char* mName;
        int32_t mVersion;
        uint32_t mFlags;
        std::function<void(PropertySet&)> mFill;
    } kCases[] = {
        {"empty", 1, 0, [](PropertySet&) {}},
        {"several types, version 0", 0, PropertySet::eRuntime,
         [](PropertySet& set) {
             set.SetKeyValue(Symbol("i"), 7);
             set.SetKeyValue(Symbol("f"), 2.5f);
             set.SetKeyValue(Symbol("s"), String("text"));
             set.SetKeyValue(Symbol("b"), true);
             set.SetKeyValue(Symbol("y"), Symbol("sym"));
             set.SetKeyValue(Symbol("v"), Vector3{1, 2, 3});
             set.SetKeyValue(Symbol("h"), Handle<PropertySet>("base.prop"));
         }},
        {"link state and the old embedded mark", 1,
         PropertySet::eRuntime | PropertySet::eEmbeddedSetFollows | kLinkState,
         [](PropertySet& set) { set.SetKeyValue(Symbol("i"), 1); }},
        {"a key without a value", 1, 0,
         [](PropertySet& set) {
             PropertySet* owner = nullptr;
             // A find in write mode creates the missing key but gives it no value. The direct
             // writer has to treat such a key just as the copy does.
             set.FindKeyInfo(Symbol("empty"), &owner, PropertySet::eFindWrite);
             set.SetKeyValue(Symbol("i"), 1);
         }},
        {"mesh-generated: no keys", 1, PropertySet::eMeshGenerated,
         [](PropertySet& set) { set.SetKeyValue(Symbol("i"), 1); }},
        {"a set inside a value", 1, 0,
         [](PropertySet& set) {
             // The inner set has a version, a flag and a parent of its own. Only the outer set is
             // written without parents; whatever the copy writes for the nested one, the direct
             // writer must write too.
             PropertySet inner;
             inner.mPropVersion = 0;
             inner.mPropertyFlags.Set(PropertySet::eRuntime);
             inner.AddParent(Handle<PropertySet>("base.prop"), false);
             inner.SetKeyValue(Symbol("deep"), String("value"));
             set.SetKeyValue(Symbol("inner"), inner);
         }},
        {"more keys than the stack holds", 1, 0,
         [](PropertySet& set) {
             // The remainder of i by 3 picks the type: 0 gives int, 1 float, 2 String. That makes
             // 14 ints, 13 floats and 13 strings, interleaved so that each group is collected from
             // across the set.
             for (int i = 0; i < 40; ++i) {
                 const Symbol key(("k" + std::to_string(i)).c_str());
                 if (i % 3 == 0)
                     set.SetKeyValue(key, i);
                 else if (i % 3 == 1)
                     set.SetKeyValue(key, float(i));
                 else
                     set.SetKeyValue(key, String(std::to_string(i).c_str()));
             }
         }},
    };
    for (const auto& c : kCases) {
        PropertySet set;
        ASSERT_TRUE(set.AddParent(base, false)) << c.mName;
        c.mFill(set);
        // Version and flags are forced only after the keys are in. A set already flagged
        // mesh-generated would mark its new keys as such, and the case would then test something
        // else.
        set.mPropVersion = c.mVersion;
        set.mPropertyFlags.Set(c.mFlags);
        const int32_t keys = set.GetNumKeys(false);
        ASSERT_TRUE(WriteParentlessCopy(HomePath("copy.prop"), set)) << c.mName;
        ASSERT_TRUE(WriteWithoutParents(HomePath("direct.prop"), set)) << c.mName;
        EXPECT_EQ(Bytes("direct.prop"), Bytes("copy.prop")) << c.mName;
        EXPECT_EQ(set.mPropVersion, c.mVersion) << c.mName;
        // Masked with the case's own bits, because the set may carry further flags. What matters
        // is that writing cleared none of these.
        EXPECT_EQ(uint32_t(set.mPropertyFlags.mFlags) & c.mFlags, c.mFlags) << c.mName;
        EXPECT_EQ(set.GetParentList().size(), 1u) << c.mName;
        EXPECT_EQ(set.GetNumKeys(false), keys) << c.mName;
        set.mPropertyFlags.Clear(kLinkState); // never in the deferred list, and holds no lock
    }

    PropertySet prefs;
    prefs.mPropertyFlags.Set(PropertySet::eNotSerializable);
    MetaStream stream;
    ASSERT_TRUE(stream.Open(String(HomePath("never.prop").c_str()), MetaStream::eModeWrite));
    // A set flagged as not serializable is refused with false, so a caller has to check the result
    // and not just the stream.
    EXPECT_FALSE(WritePropertySetWithoutParents(prefs, stream));
    stream.SetError();
    stream.Close();
}

// Lays a set body by hand with the stream's primitives: version 0 stores type and key names as
// text; with `embedded`, flag 0x400 and one more set after the keys.
void WriteHandMadeSet(MetaStream& stream, int32_t version, uint32_t flags, PropertySet* embedded) {
    stream.SerializeInt32(version);
    stream.SerializeUInt32(flags);
    stream.BeginBlock(); // parent list
    uint32_t parents = 1;
    stream.SerializeUInt32(parents);
    String parent("base.prop");
    stream.SerializeString(parent);
    stream.EndBlock();
    stream.BeginBlock(); // keys
    // Keys are stored by type: each group gives a type name, a key count, then name and value
    // pairs. Here that is one String key and two int keys, three in all, the count the tests
    // expect after a load.
    uint32_t groups = 2;
    stream.SerializeUInt32(groups);
    // Version 0 stores the text as it stands; later versions store a Symbol. Type names are
    // cleaned first, so "class String" gives the symbol of the plain type name, while key names
    // are used unchanged.
    auto name = [&](const char* text, bool typeName) {
        if (version == 0) {
            String value(text);
            stream.SerializeString(value);
        } else {
            Symbol symbol(typeName ? CleanTypeName(text).c_str() : text);
            PerformMetaOperation(&symbol, GetTypeDescription<Symbol>(), nullptr, eMetaOpSerialize, &stream);
        }
    };
    // Type names as an old file spelled them.
    name("class String", true);
    uint32_t count = 1;
    stream.SerializeUInt32(count);
    name("Name", false);
    String text("old");
    PerformMetaOperation(&text, GetTypeDescription<String>(), nullptr, eMetaOpSerialize, &stream);
    name("int", true);
    count = 2;
    stream.SerializeUInt32(count);
    // Stores Speed = 40 and Own = 41. Speed differs from the 5 in base.prop, so an inherited value
    // can't pass for the stored one.
    for (int i = 0; i < 2; ++i) {
        name(i == 0 ? "Speed" : "Own", false);
        int value = 40 + i;
        PerformMetaOperation(&value, GetTypeDescription<int>(), nullptr, eMetaOpSerialize, &stream);
    }
    // Written before EndBlock, so the embedded set counts towards the key block's size. The caller
    // must pass matching flags; nothing here checks that the flag and the pointer agree.
    if (embedded)
        PerformMetaOperation(embedded, GetTypeDescription<PropertySet>(), nullptr, eMetaOpSerialize, &stream);
    stream.EndBlock();
}

bool WriteHandMadeFile(const std::string& path, int32_t version, uint32_t flags, PropertySet* embedded) {
    MetaStream stream;
    if (!stream.Open(String(path.c_str()), MetaStream::eModeWrite))
        return false;
    WriteHandMadeSet(stream, version, flags, embedded);
    return stream.Close() == 1;
}

TEST_F(PropertyFilesTest, VersionZeroFilesReadLikeTheirVersionOneTwin) {
    MakeFile("base.prop", {}, [](PropertySet& set) { set.SetKeyValue(kSpeed, 5); });
    ASSERT_TRUE(WriteHandMadeFile(HomePath("zero.prop"), 0, 0x200, nullptr));
    ASSERT_TRUE(WriteHandMadeFile(HomePath("one.prop"), 1, 0x200, nullptr));
    Handle<PropertySet> zero("zero.prop"), one("one.prop");
    ASSERT_NE(zero.Get(), nullptr);
    ASSERT_NE(one.Get(), nullptr);
    EXPECT_EQ(zero->mPropVersion, 0);
    EXPECT_EQ(one->mPropVersion, 1);
    // Evens out the one intended difference, since SetsEqual compares versions first and would
    // stop there without looking at parents or keys.
    one->mPropVersion = 0;
    EXPECT_TRUE(SetsEqual(*zero, *one));
    int own = 0;
    EXPECT_TRUE(zero->GetKeyValue<int>(kOwn, own));
    // 40 + 1, the second int that WriteHandMadeSet lays down.
    EXPECT_EQ(own, 41);

    ASSERT_TRUE(zero.Save());
    PropertySet reread;
    ASSERT_EQ(prop_test::ReadSetFile("zero.prop", reread), 1);
    // Saving upgrades the format: a set read as version 0 is written as version 1.
    EXPECT_EQ(reread.mPropVersion, 1);
}

TEST_F(PropertyFilesTest, LinkStateAndNeverSerialisedBitsStoredInAFileAreIgnored) {
    MakeFile("base.prop", {}, [](PropertySet& set) { set.SetKeyValue(kSpeed, 5); });
    // A damaged file marking its set never-serialised would make it unwritable for good.
    const uint32_t stored = PropertySet::eDontSaveInSaveGames | PropertySet::eAwaitingParentLink |
                            PropertySet::eHoldsRecordLock | PropertySet::eKeptAcrossLoad |
                            PropertySet::eNotSerializable;
    ASSERT_TRUE(WriteHandMadeFile(HomePath("bits.prop"), 1, stored, nullptr));
    Handle<PropertySet> bits("bits.prop");
    ASSERT_NE(bits.Get(), nullptr);
    // Compared as a whole word and not bit by bit, so any other stored bit that got through would
    // fail the test too.
    EXPECT_EQ(uint32_t(bits->mPropertyFlags.mFlags), uint32_t(PropertySet::eDontSaveInSaveGames));
    EXPECT_EQ(bits.GetHandleObjectInfo()->mLockCount, 0);
    Handle<PropertySet> base("base.prop");
    // The stored "awaiting" bit must not make the loader believe that the link is already queued:
    // the set still joins its parent's child list, and exactly once.
    EXPECT_EQ(base->GetChildList().size(), 1u);
}

TEST_F(PropertyFilesTest, OldEmbeddedSetIsConsumedAndNotWrittenBack) {
    MakeFile("base.prop", {}, [](PropertySet& set) { set.SetKeyValue(kSpeed, 5); });
    PropertySet embedded;
    embedded.SetKeyValue(Symbol("Hidden"), 99);
    embedded.AddParent(Handle<PropertySet>("base.prop"), false);
    ASSERT_TRUE(WriteHandMadeFile(HomePath("old.prop"), 1, PropertySet::eEmbeddedSetFollows, &embedded));
    // `embedded` was itself given base.prop as a parent above. Starting from a fresh cache lets
    // the child count further down show only links made by reading old.prop.
    ResetCache();

    Handle<PropertySet> old("old.prop");
    ASSERT_NE(old.Get(), nullptr);
    // The mark read from the file stays on the set in memory; it is the save below that leaves it
    // out.
    EXPECT_TRUE(old->mPropertyFlags.Test(PropertySet::eEmbeddedSetFollows));
    EXPECT_EQ(old->GetNumKeys(false), 3);
    // Searched through the parents as well, so the embedded set's key has not slipped in as an
    // inherited one either.
    EXPECT_FALSE(old->ExistKey(Symbol("Hidden"), true));
    Handle<PropertySet> base("base.prop");
    EXPECT_EQ(base->GetChildList().size(), 1u); // only old.prop: the dropped set linked nothing

    ASSERT_TRUE(old.Save());
    PropertySet reread;
    ASSERT_EQ(prop_test::ReadSetFile("old.prop", reread), 1);
    EXPECT_FALSE(reread.mPropertyFlags.Test(PropertySet::eEmbeddedSetFollows));
    EXPECT_EQ(reread.GetNumKeys(false), 3);
}

TEST_F(PropertyFilesTest, SetsInsideValuesNestAtMost64Deep) {
    for (int depth : {64, 65}) {
        // `depth` sets in all: each holds the next as the value of kName.
        auto* current = new PropertySet();
        current->SetKeyValue(kSpeed, depth);
        // Starts at 1 because the innermost set already counts: depth 64 means 63 wrappings. Each
        // outer set holds its own copy, so the inner one can be deleted straight away.
        for (int level = 1; level < depth; ++level) {
            auto* outer = new PropertySet();
            outer->SetKeyValue(kName, *current);
            delete current;
            current = outer;
        }
        const std::string name = "nested" + std::to_string(depth) + ".prop";
        // Writing has no depth limit: the 65-deep file is produced without error, and only reading
        // it back fails.
        ASSERT_TRUE(Write(name, *current));
        delete current;
        PropertySet read;
        bool error = false;
        const int32_t answer = prop_test::ReadSetFile(name, read, &error);
        EXPECT_EQ(answer == eOpDone && !error, depth == 64) << depth;
        if (depth == 65) {
            EXPECT_TRUE(mConsole.Contains("nested more than 64 deep"));
            EXPECT_EQ(Handle<PropertySet>(name.c_str()).Get(), nullptr); // a load fails whole
        }
    }
}

TEST_F(PropertyFilesTest, RunTimeSetsAreMadeOnceAndSurviveFlushes) {
    MakeFile("exists.prop", {}, [](PropertySet& set) { set.SetKeyValue(kSpeed, 5); });
    Handle<PropertySet> first = GetOrCreateRuntimePropertySet(String("Quest:  Door"));
    // Differs from the first name only in case, and must therefore find the set already made
    // instead of creating a second one.
    Handle<PropertySet> second = GetOrCreateRuntimePropertySet(String("quest:  door"));
    ASSERT_NE(first.Get(), nullptr);
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_TRUE(first->mPropertyFlags.Test(PropertySet::eRuntime));
    EXPECT_TRUE(first.GetHandleObjectInfo()->HasFlag(HandleObjectInfo::eNonPurgable));
    first->SetKeyValue(kOwn, 3);
    // Kept only to compare addresses. Both handles are dropped before the flush, so it is the
    // non-purgable flag, not a handle, that has to keep the set alive.
    PropertySet* made = first.Get();
    first = Handle<PropertySet>();
    second = Handle<PropertySet>();
    mpCache->FlushAll();
    Handle<PropertySet> after = GetOrCreateRuntimePropertySet(String("quest:  door"));
    EXPECT_EQ(after.Get(), made);

    // A name the cache knows as a resource loads it (run-time names alone never reach the files).
    Handle<PropertySet> known("exists.prop");
    EXPECT_EQ(known.GetHandleObjectInfo()->GetObject(), nullptr);
    Handle<PropertySet> loaded = GetOrCreateRuntimePropertySet(String("exists.prop"));
    ASSERT_NE(loaded.Get(), nullptr);
    EXPECT_EQ(loaded.GetHandleObjectInfo(), known.GetHandleObjectInfo());
    // Shows that the set came from the file: one made on the spot would carry the run-time flag
    // and have no Speed.
    EXPECT_FALSE(loaded->mPropertyFlags.Test(PropertySet::eRuntime));
    int speed = 0;
    EXPECT_TRUE(loaded->GetKeyValue<int>(kSpeed, speed));

    // A name whose file failed to load gets a fresh set on the same record.
    Handle<PropertySet> missing("missing.prop");
    // The failed load leaves a record without an object. The call below must fill that same
    // record, so handles taken earlier see the new set too.
    EXPECT_EQ(missing.Get(), nullptr);
    Handle<PropertySet> fresh = GetOrCreateRuntimePropertySet(String("missing.prop"));
    EXPECT_EQ(fresh.GetHandleObjectInfo(), missing.GetHandleObjectInfo());
    ASSERT_NE(fresh.Get(), nullptr);
    EXPECT_TRUE(fresh->mPropertyFlags.Test(PropertySet::eRuntime));
}

} // namespace
