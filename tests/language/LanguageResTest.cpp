// Language records and proxies (variants, names, lengths, the record's operations as a resource)
// and the lookup map.
#include "LanguageFixture.h"

#include "common/FileBytes.h"
#include "meta/MetaOperation.h"
#include "script/ScriptManager.h"
#include "script/ScriptRun.h"
#include "script/ScriptValues.h"
#include "script/vm/VmApi.h"
#include "tools/audio_tools/ToneSynth.h"
#include "tools/audio_tools/WavFileWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace language_res_test {

namespace {

LocalizeInfo Info(uint32_t bits) {
    LocalizeInfo info;
    info.mFlags.mFlags = int32_t(bits);
    return info;
}

LineRecordSpec Variants(uint32_t id, std::initializer_list<std::pair<const char*, uint32_t>> texts,
                        uint32_t flags = 0) {
    LineRecordSpec spec;
    spec.mID = id;
    spec.mFlags = flags;
    for (const auto& [text, info] : texts)
        spec.mVariants.push_back({"P", text, info});
    return spec;
}

std::string Best(const LanguageRes& record, uint32_t current) {
    const LanguageResLocal* local = record.FindBestLocalData(Info(current));
    return local ? local->mText.c_str() : "none";
}

} // namespace

TEST(LanguageResTest, TheBestVariantScoresHighestEarlierOnTies) {
    struct Case {
        LineRecordSpec mRecord;
        uint32_t mCurrent;
        const char* mChosen;
    };
    const Case cases[] = {
        {Variants(1, {{"plain", 0x001}, {"one", 0x101}, {"two", 0x301}}), 0x101, "one"},
        {Variants(1, {{"plain", 0x001}, {"one", 0x101}, {"two", 0x301}}), 0x301, "two"},
        {Variants(1, {{"first", 0x101}, {"second", 0x101}}), 0x101, "first"},
        {Variants(1, {{"first", 0x002}, {"second", 0x102}}), 0x001, "first"}, // no fit: the first, score 0
        {Variants(1, {}), 0x001, "none"},
        // With the resolved flag its one variant answers whatever the selectors.
        {Variants(1, {{"resolved", 0x002}, {"other", 0x001}}, LanguageRes::kFlagResolvedLocalData), 0x001, "resolved"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Best(MakeLanguageRes(c.mRecord), c.mCurrent), c.mChosen) << c.mChosen;
    const LanguageRes exact = MakeLanguageRes(Variants(1, {{"a", 0x001}, {"b", 0x101}}));
    ASSERT_NE(exact.FindLocalData(Info(0x101)), nullptr);
    EXPECT_STREQ(exact.FindLocalData(Info(0x101))->mText.c_str(), "b");
    EXPECT_EQ(exact.FindLocalData(Info(0x301)), nullptr);
    const LanguageRes resolved = MakeLanguageRes(Variants(1, {{"r", 0x002}}, LanguageRes::kFlagResolvedLocalData));
    EXPECT_EQ(resolved.FindLocalData(Info(0x001)), nullptr) << "exact: the resolved variant's selector must match";
    EXPECT_NE(resolved.FindLocalData(Info(0x002)), nullptr);
    EXPECT_STREQ(exact.GetPrefix(Info(0x301), true).c_str(), "");
    EXPECT_STREQ(exact.GetText(Info(0x301), false).c_str(), "b");
}

TEST_F(LanguageTest, AnimationAndVoiceNamesFollowTheIdOrAlias) {
    struct Case {
        uint32_t mID, mAlias, mFlags;
        const char *mAnimation, *mVoice, *mAnimationName, *mVoiceName;
    };
    const Case cases[] = {
        {120, 0, 0, "", "", "120.anm", "120.wav"},
        {120, 77, 0, "", "", "77.anm", "77.wav"},
        {120, 0, LanguageRes::kFlagNoAnim, "", "", "", "120.wav"},
        {120, 77, 0, "talk.anm", "talk.wav", "talk.anm", "talk.wav"},
    };
    for (const Case& c : cases) {
        LineRecordSpec spec = EnglishLine(c.mID, "P", "t", c.mAlias, c.mFlags);
        spec.mAnimation = c.mAnimation;
        spec.mVoice = c.mVoice;
        const LanguageRes record = MakeLanguageRes(spec);
        EXPECT_STREQ(record.GetAnimation().GetObjectName().c_str(), c.mAnimationName);
        EXPECT_STREQ(record.GetVoiceData(false).GetObjectName().c_str(), c.mVoiceName);
        if (!*c.mVoice) {
            EXPECT_TRUE(record.GetVoiceData(true).IsNull()) << "no such sound: the stored (empty) handle";
        }
    }
}

class LineLengthTest : public LanguageTest {
protected:
    void BeforeStart() override {
        LanguageTest::BeforeStart();
        const std::vector<float> tone = SynthesizeTone(48000, 440.0, 0.5, 2.0);
        ASSERT_TRUE(WriteFileBytes(mTree.Path("pack/default/voiced.wav"), BuildWavFile16(ToPcm16(tone), 1, 48000)));
    }
};

// The override from a silent acting command, else the voice, else the timed-text rule (defaults
// 1 s at least, 0.075 s a letter); the override once found stays in the record.
TEST_F(LineLengthTest, LengthTable) {
    struct Case {
        const char* mText;
        uint32_t mFlags;
        const char* mVoice;
        float mOverride;
        float mLength;
    };
    const std::string forty(40, 'x');
    const Case cases[] = {
        {"{s 2.5} ...", LanguageRes::kFlagIsSilent, "voiced.wav", 0.0f, 2.5f},
        {"{s 2.5} ...", 0, "voiced.wav", 0.0f, 2.0f},
        {forty.c_str(), 0, "", 0.0f, 3.0f},
        {"0123456789", 0, "", 0.0f, 1.0f},
        {"0123456789012", 0, "", 0.0f, 1.0f},
        {"{look} {s 4} {s 9}", LanguageRes::kFlagIsSilent, "", 0.0f, 4.0f},
        {"{s 2.5}", LanguageRes::kFlagIsSilent, "", 1.5f, 1.5f},
    };
    for (const Case& c : cases) {
        LineRecordSpec spec = EnglishLine(1, "P", c.mText, 0, c.mFlags);
        spec.mVoice = c.mVoice;
        spec.mLengthOverride = c.mOverride;
        LanguageRes record = MakeLanguageRes(spec);
        EXPECT_NEAR(record.GetLength(Info(1)), c.mLength, 0.01f) << c.mText;
    }
    LanguageRes silent = MakeLanguageRes(EnglishLine(1, "P", "{s 2.5}", 0, LanguageRes::kFlagIsSilent));
    silent.GetLength(Info(1));
    EXPECT_FLOAT_EQ(silent.mLengthOverride, 2.5f);
}

// The length operation asks the search for the record's own id, aliases followed: the alias's length.
TEST_F(LanguageTest, LengthOperationFollowsTheAlias) {
    LanguageDB* database = AddDatabase(
        1, 0, {EnglishLine(1, "A", "short", 2), EnglishLine(2, "B", "{s 4.5}", 0, LanguageRes::kFlagIsSilent)});
    float length = -1.0f;
    EXPECT_EQ(PerformMetaOperation(database->FindRecord(1), GetTypeDescription<LanguageRes>(), nullptr,
                                   eMetaOpGetLength, &length),
              eOpDone);
    EXPECT_FLOAT_EQ(length, 4.5f);
    LanguageRes orphan;
    orphan.mID = 99;
    PerformMetaOperation(&orphan, GetTypeDescription<LanguageRes>(), nullptr, eMetaOpGetLength, &length);
    EXPECT_EQ(length, 0.0f);
}

TEST_F(LanguageTest, ProxiesResolveOnEveryCall) {
    AddDatabase(1, 0,
                {EnglishLine(0, "Zero", "never through a proxy"), EnglishLine(5, "Hero", "[aside] Hi", 6),
                 EnglishLine(6, "Friend", "Hello", 0, LanguageRes::kFlagIsVoiced)});
    LanguageResProxy none;
    LocalizeInfo info = Info(0xABC);
    EXPECT_EQ(none.GetLanguageRes(info, true), nullptr) << "id 0 names no line, even one stored under 0";
    EXPECT_EQ(info.Bits(), 0xABCu);
    EXPECT_STREQ(none.GetText(true).c_str(), "");
    EXPECT_EQ(none.GetFlags(true).mFlags, 0);

    LanguageResProxy proxy(5);
    EXPECT_STREQ(proxy.GetPrefix(true).c_str(), "Friend");
    EXPECT_STREQ(proxy.GetText(false).c_str(), "[aside] Hi");
    EXPECT_EQ(proxy.GetFlags(true).mFlags, int32_t(LanguageRes::kFlagIsVoiced));
    ASSERT_NE(proxy.GetLanguageRes(info, true), nullptr);
    EXPECT_EQ(info.Bits(), 1u) << "the selector of the database found";

    // To-string: the text (alias followed); refused without an output.
    String out;
    EXPECT_EQ(PerformMetaOperation(&proxy, GetTypeDescription<LanguageResProxy>(), nullptr, eMetaOpToString, &out),
              eOpDone);
    EXPECT_STREQ(out.c_str(), "Hello");
    EXPECT_EQ(PerformMetaOperation(&proxy, GetTypeDescription<LanguageResProxy>(), nullptr, eMetaOpToString, nullptr),
              eOpFailed);

    // A language switch shows at the next call: the records change under the proxy.
    mDatabases[0]->FindRecord(6)->mLocalData[0].mText = "Changed";
    EXPECT_STREQ(proxy.GetText(true).c_str(), "Changed");

    // The scripts see a proxy as its text.
    LuaPushValue(GetScriptState(), &proxy, GetTypeDescription<LanguageResProxy>());
    lua_setglobal(GetScriptState(), "proxyText");
    const DCArray<String> results = ExecuteScriptString(String("return proxyText"));
    ASSERT_EQ(results.GetSize(), 1);
    EXPECT_STREQ(results[0].c_str(), "Changed");
}

// Range matches come before additional ids; a loaded dialog is answered at once, else the last
// matching set's; "min" above "max" matches only through additional ids.
TEST_F(LanguageTest, LookupMapFindDlgTable) {
    AddDlg("loaded_a.dlog");
    AddDlg("loaded_b.dlog");
    LanguageLookupMap* map = AddLookupMap({{10, 20, {}, "absent_a.dlog"},
                                           {15, 30, {}, "loaded_a.dlog"},
                                           {40, 50, {}, "absent_b.dlog"},
                                           {45, 60, {}, "absent_c.dlog"},
                                           {100, 1, {70, 71}, "loaded_b.dlog"},
                                           {70, 70, {}, "loaded_a.dlog"},
                                           {200, 100, {300}, "absent_a.dlog"}});
    struct Case {
        uint32_t mID;
        const char* mDlg;
    };
    const Case cases[] = {
        {16, "loaded_a.dlog"},             // a loaded dialog beats an earlier one that is not
        {12, "absent_a.dlog"},             // only a dialog that is not loaded: the caller loads it
        {46, "absent_c.dlog"},             // two not loaded: the later
        {70, "loaded_a.dlog"},             // the range before the earlier set's additional id
        {71, "loaded_b.dlog"},  {150, ""}, // min above max: no range match
        {300, "absent_a.dlog"}, {999, ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(map->FindDlg(c.mID).GetObjectName().c_str(), c.mDlg) << c.mID;
    LanguageLookupMap empty;
    EXPECT_TRUE(empty.FindDlg(16).IsNull());
}

TEST_F(LanguageTest, LookupMapStoredFormRoundTrip) {
    const std::vector<uint8_t> bytes = MakeLlmSeeds()[1];
    LanguageLookupMap map;
    ASSERT_TRUE(map.ReadFileBytes(bytes.data(), bytes.size(), "x.llm"));
    ASSERT_EQ(map.mIDSets.GetSize(), 3);
    EXPECT_EQ(map.mIDSets[0].mAdditionalIDs, (Set<uint32_t>{7, 9}));
    EXPECT_STREQ(map.mIDSets[0].mhDlg.GetObjectName().c_str(), "intro.dlog");
    EXPECT_EQ(map.mIDSets[2].mIDRange.max, 0xFFFFFFFFu);
    EXPECT_EQ(map.WriteFileBytes(), bytes);
}

// "123.lang" resolves to record 123 wherever it lives (in place, never freed by the cache); a name
// without digits looks up id 0; one out of range names no id.
TEST_F(LanguageTest, RecordsLoadByNameInPlace) {
    LanguageDB* database = AddDatabase(1, 0, {EnglishLine(123, "A", "found"), EnglishLine(0, "Z", "zero")});
    struct Case {
        const char* mName;
        const LanguageRes* mRecord;
    };
    const Case cases[] = {
        {"123.lang", database->FindRecord(123)},
        {"abc.lang", database->FindRecord(0)},
        {"4294967296.lang", nullptr},
        {"77.lang", nullptr},
    };
    for (const Case& c : cases) {
        ConsoleCapture capture;
        Handle<LanguageRes> handle(c.mName);
        EXPECT_EQ(handle.Get(), c.mRecord) << c.mName;
        MetaResourceExistsData exists;
        exists.mName = c.mName;
        PerformMetaOperation(nullptr, GetTypeDescription<LanguageRes>(), nullptr, eMetaOpResourceExists, &exists);
        EXPECT_EQ(exists.mbResult, c.mRecord != nullptr) << c.mName;
        if (!c.mRecord) {
            const CapturedLine* line = capture.Find("no database holds it");
            ASSERT_NE(line, nullptr) << c.mName;
            EXPECT_EQ(line->mLevel, 0);
        }
    }
    HandleObjectInfo* info = Handle<LanguageRes>("123.lang").GetHandleObjectInfo();
    EXPECT_TRUE(info->HasFlag(HandleObjectInfo::eNonPurgable)) << "attached: never purged";
    EXPECT_EQ(database->FindRecord(123)->GetResourceInfo(), info);

    // A cleared record lets its cache record go: the next access finds the record again.
    database->FindRecord(123)->ReleaseResourceInfo();
    EXPECT_EQ(info->GetObject(), nullptr);
    EXPECT_FALSE(info->HasFlag(HandleObjectInfo::eNonPurgable));
    EXPECT_EQ(Handle<LanguageRes>("123.lang").Get(), database->FindRecord(123));

    // Destroying the database leaves nothing pointing into it (a use would trap under ASan).
    mDatabases.clear();
    EXPECT_EQ(info->GetObject(), nullptr);
    EXPECT_EQ(Handle<LanguageRes>("123.lang").Get(), nullptr);
}

} // namespace language_res_test
