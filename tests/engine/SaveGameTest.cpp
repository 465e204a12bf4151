// Save games over the engine fixture: files written by WriteSaveGame and read back with the stream
// and the record's description; damaged files made from them or by the same writers; the scene side
// stood in by a recorder that hands out fixed agent records.
#include "EngineTestFixture.h"

#include "../common/ConsoleCapture.h"
#include "../common/FileBytes.h"
#include "core/FileMemory.h"
#include "engine/SaveGame.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/PropertySetKeys.h"
#include "meta/RuntimePropertySets.h"
#include "render/K3Texture.h"
#include "render/K3TextureFile.h"
#include "render/PlatformViewServices.h"
#include "render/RenderWiring.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "script/ScriptManager.h"
#include "script/ScriptRun.h"
#include "tools/qvtool/QvToolCommands.h"

#include <cinttypes>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <sys/resource.h>

namespace {

// The scene folder's part of writing: fixed records; the teardown counted.
struct SaveGameScenes final : SceneServices {
    // Tests fill this before calling WriteSaveGame, and each entry is copied into the record being
    // written.
    std::vector<SaveGame::AgentInfo> mAgents;
    void RecordSaveGameAgents(SaveGame& save) override {
        for (const SaveGame::AgentInfo& info : mAgents)
            save.mAgentInfo.Add(info);
    }
    // Nothing is torn down here. The log line lets tests count whether a load got as far as the
    // teardown.
    void RemoveAllScenes() override { EngineLog::Add("RemoveAllScenes"); }
};

// The values are chosen to differ from plain defaults, so a field lost on the way to the file or
// back shows up. The quaternion has unit length: 0.36 + 0.64 = 1.
SaveGame::AgentInfo MovedBox() {
    SaveGame::AgentInfo box;
    box.mAgentName = "Box";
    box.mPosition = {1.0f, 2.0f, 3.0f};
    box.mQuaternion = {0.0f, 0.0f, 0.6f, 0.8f};
    box.mbAttached = true;
    box.mAttachedToAgent = "Table";
    box.mAttachedToNode = Symbol("hand");
    return box;
}

// Writing leaves the position behind the data, so the file is rewound before it is read into a
// buffer of its full size.
std::vector<uint8_t> ToBytes(FileMemory& file) {
    std::vector<uint8_t> bytes(size_t(file.GetSize()));
    file.Seek(0, FileInterface::kSeekStart);
    file.Read(bytes.data(), int32_t(bytes.size()));
    return bytes;
}

// A save file from the record and the sets given, by the stream and the record's description. The
// plain variant leaves the body's bytes as they are, so tests can damage single fields.
std::vector<uint8_t> ComposeSave(SaveGame& record, const std::vector<PropertySet*>& sets, bool filler = true) {
    FileMemory file;
    {
        // The stream lives in an inner block, so it is closed and destroyed before the bytes are
        // taken, while the file it writes to outlives it.
        MetaStream stream;
        EXPECT_TRUE(stream.OpenFile(&file, MetaStream::eModeWrite));
        stream.SetWriteMagic(kMetaMagicSymbolPlain);
        PerformMetaOperation(&record, GetTypeDescription<SaveGame>(), nullptr, eMetaOpSerialize, &stream);
        // Sets follow the record in the order given. A reader pairs them with the names in the
        // record by position, so the caller must pass one set for each name, in name order.
        for (PropertySet* set : sets)
            PerformMetaOperation(set, GetTypeDescription<PropertySet>(), nullptr, eMetaOpSerialize, &stream);
        // The filler ends a complete save. Leaving it out gives a file that a load must refuse.
        const uint8_t zeros[SaveGame::kFillerBytes] = {};
        if (filler)
            stream.WriteBytes(zeros, SaveGame::kFillerBytes);
        EXPECT_EQ(stream.Close(), 1);
    }
    return ToBytes(file);
}

// The u32 stored `back` bytes before the first occurrence of the text.
void PatchBefore(std::vector<uint8_t>& bytes, const std::string& text, size_t back, uint32_t value) {
    // The text has to be readable in the bytes, so this works on the plain variant only, and the
    // first match must be the wanted one. That is why callers use a distinctive set name.
    auto at = std::search(bytes.begin(), bytes.end(), text.begin(), text.end());
    ASSERT_NE(at, bytes.end()) << text;
    // The target may not be aligned for a 32-bit write, so the value is copied bytewise. The
    // caller must make sure that at least `back` bytes precede the text.
    std::memcpy(&*(at - ptrdiff_t(back)), &value, 4);
}

// Writes the lowest byte first: 0x12345678 becomes 78 56 34 12.
void AppendU32(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(value >> (8 * i)));
}

// While it lives, writes past `bytes` fail (the signal they raise ignored).
class FileSizeLimit {
public:
    // Exceeding the limit raises SIGXFSZ, which would end the process by default. With the signal
    // ignored, the write returns an error that the engine can handle. The limit holds for the
    // whole process, so keep the object's scope short.
    explicit FileSizeLimit(rlim_t bytes) : mpPreviousHandler(std::signal(SIGXFSZ, SIG_IGN)) {
        rlimit limit{};
        // If the current limit cannot be read, mbSet stays false and the destructor leaves the
        // limit alone. Tests assert IsSet so that they do not pass without a limit.
        if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
            return;
        mSaved = limit;
        // Only the soft limit is lowered. The hard limit stays as it was, which lets an
        // unprivileged process raise the soft one again afterwards.
        limit.rlim_cur = bytes;
        mbSet = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        // The limit is lifted before the old handler returns, so there is no moment in which the
        // low limit is in force and the signal could end the process.
        if (mbSet)
            setrlimit(RLIMIT_FSIZE, &mSaved);
        std::signal(SIGXFSZ, mpPreviousHandler);
    }
    // A copy would restore the limit and the signal handler a second time, possibly while the
    // first object still needs them.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool IsSet() const { return mbSet; }

private:
    void (*mpPreviousHandler)(int);
    rlimit mSaved{};
    bool mbSet = false;
};

class SaveGameTest : public EngineTest {
protected:
    // The files are put in place before Start so that the engine's folders list them. Each test
    // then begins with _boot.lua as the last script run, which is the script a save records.
    void SetUp() override {
        EngineTest::SetUp();
        // The script copies the global `loaded` into a variable that tests can read afterwards. It
        // gives "false" for a fresh start and "true" when a save restarts the script; an unset
        // global would give "nil" instead.
        mTree.WriteFile("pack/default/_boot.lua", "bootLoaded = tostring(loaded)\n");
        mTree.WriteFile("pack/default/chapter2.lua", "chapter = 2; bootLoaded = tostring(loaded)\n");
        // There is no intro.lua, only this file, so it shows whether a lookup of the .lua name
        // also finds the .lenc one.
        mTree.WriteFile("pack/default/intro.lenc", "enciphered");
        // This script exists but lies in the user folder, so a save that names it as its script
        // must be refused.
        mTree.WriteFile("user/user_only.lua", "chapter = 'user'\n");
        WriteProp("pack/default/agent_scene.prop", "Scene: Start Visibility | bool | true\n");
        SceneServices::Install(&mSaveScenes);
        ASSERT_TRUE(Start());
        Frame(); // runs _boot.lua: the last project script
        ASSERT_EQ(ScriptValue("bootLoaded"), "false");
        // The baseline is taken after the first frame, because ExpectSettled compares against it
        // and not against zero.
        mBusyBefore = GameEngine::GetBusyCount();
    }

    std::string ScriptValue(const std::string& expression) {
        DCArray<String> values = ExecuteScriptString(String(("return " + expression).c_str()));
        return values.GetSize() > 0 ? values[0].c_str() : "<none>";
    }

    // The local handle is gone on return, so the reference relies on the cache or another holder
    // keeping the set. Do not use it after the runtime sets have been cleared.
    static PropertySet& Runtime(const char* name) {
        Handle<PropertySet> handle = GetOrCreateRuntimePropertySet(String(name));
        EXPECT_NE(handle.Get(), nullptr) << name;
        return *handle.Get();
    }

    // A result of -1 stands for a missing key, so tests store values of zero and up.
    static int32_t IntKey(PropertySet& set, const char* key) { return Value<int32_t>(set, key, -1); }

    std::vector<uint8_t> UserFile(const std::string& name) { return ReadFileBytes(mTree.Path("user/" + name)); }

    // Replaces a save's bytes; the first write goes through the engine so the user folder lists it.
    void PutSave(const std::string& name, const std::vector<uint8_t>& bytes) {
        // An empty result means that the file does not exist yet. Later calls for the same name
        // overwrite the file directly.
        if (UserFile(name + ".save").empty()) {
            ASSERT_TRUE(WriteSaveGame(String(name.c_str())));
        }
        ASSERT_TRUE(WriteFileBytes(mTree.Path("user/" + name + ".save"), bytes));
    }

    // The stored record and sets of a save in the user folder, read back as the stream gives them.
    struct Stored {
        SaveGame mRecord;
        std::vector<std::unique_ptr<PropertySet>> mSets;
        // Taken after the sets and before the filler is read, so a complete save leaves exactly
        // kFillerBytes here.
        uint32_t mBytesLeft = 0;
        bool mbFillerZero = false;
    };
    // Reads in the order of writing: the record, one set for each runtime name, then the filler.
    // The set count comes from the record, so the record must be read first. The stream must end
    // without an error and with nothing left over.
    Stored ReadStored(const char* fileName) {
        Stored stored;
        MetaStream stream;
        EXPECT_TRUE(stream.Open(String(fileName), MetaStream::eModeRead));
        PerformMetaOperation(&stored.mRecord, GetTypeDescription<SaveGame>(), nullptr, eMetaOpSerialize, &stream);
        for (size_t i = 0; i < stored.mRecord.mRuntimePropNames.size(); ++i) {
            stored.mSets.emplace_back(new PropertySet());
            PerformMetaOperation(stored.mSets.back().get(), GetTypeDescription<PropertySet>(), nullptr,
                                 eMetaOpSerialize, &stream);
        }
        stored.mBytesLeft = stream.GetBytesLeft();
        uint8_t filler[SaveGame::kFillerBytes];
        stream.ReadBytes(filler, SaveGame::kFillerBytes);
        stored.mbFillerZero = std::all_of(filler, filler + SaveGame::kFillerBytes, [](uint8_t b) { return b == 0; });
        EXPECT_FALSE(stream.HasError());
        EXPECT_EQ(stream.GetBytesLeft(), 0u);
        return stored;
    }

    // The busy mark and the exit watchers as they were before the test's save work.
    void ExpectSettled(const std::string& context) {
        // Called after failed work as well as successful work: each path has to give back its busy
        // mark and enable the exit watchers again. A count of exactly 1 catches both a missing and
        // a surplus enable.
        EXPECT_EQ(GameEngine::GetBusyCount(), mBusyBefore) << context;
        GameEngine::HardwareExit* watchers[] = {&GetHardwareExitReset(), &GetHardwareExitPower(),
                                                &GetHardwareExitChannel(), &GetHardwareExitDataScreen(),
                                                &GetHardwareExitManual()};
        for (GameEngine::HardwareExit* watcher : watchers)
            EXPECT_EQ(watcher->GetEnableCount(), 1) << context;
    }

    SaveGameScenes mSaveScenes;
    int32_t mBusyBefore = 0;
};

TEST_F(SaveGameTest, FileHoldsTheRecordThenRuntimeSetsInNameOrderWithoutParentsThenZeroFiller) {
    mSaveScenes.mAgents = {MovedBox()};
    // The sets are created out of name order, and each Health value is the index expected after
    // sorting. '_' (0x5F) sorts before 'a' (0x61), so "_z_state.prop" comes first with 0.
    PropertySet& b = Runtime("b_state.prop");
    b.SetKeyValue(Symbol("Health"), int32_t(2));
    PropertySet& a = Runtime("a_state.prop");
    a.SetKeyValue(Symbol("Health"), int32_t(1));
    ASSERT_TRUE(a.AddParent(Handle<PropertySet>("agent_scene.prop"), false));
    Runtime("_z_state.prop").SetKeyValue(Symbol("Health"), int32_t(0));
    Handle<PropertySet> classSet("agent_scene.prop"); // loaded, not a run-time set: never saved
    ASSERT_NE(classSet.Get(), nullptr);

    // The folder and the extension of the requested name are dropped: "Saves/slot1.txt" is stored
    // as slot1.save.
    ASSERT_TRUE(WriteSaveGame(String("Saves/slot1.txt")));
    ExpectSettled("write");
    Stored stored = ReadStored("slot1.save");
    EXPECT_EQ(stored.mRecord.mLuaDoFile, "_boot.lua");
    ASSERT_EQ(stored.mRecord.mAgentInfo.GetSize(), 1);
    const SaveGame::AgentInfo& box = stored.mRecord.mAgentInfo[0];
    EXPECT_EQ(box.mAgentName, "Box");
    EXPECT_EQ(box.mPosition, MovedBox().mPosition);
    EXPECT_EQ(box.mQuaternion, MovedBox().mQuaternion);
    EXPECT_TRUE(box.mbAttached);
    EXPECT_EQ(box.mAttachedToAgent, "Table");
    EXPECT_EQ(box.mAttachedToNode, Symbol("hand"));
    const std::vector<std::string> expectedNames = {"_z_state.prop", "a_state.prop", "b_state.prop"};
    std::vector<std::string> names;
    for (const String& name : stored.mRecord.mRuntimePropNames)
        names.push_back(name.c_str());
    EXPECT_EQ(names, expectedNames) << "byte-wise order, the class set left out";
    EXPECT_TRUE(stored.mRecord.mAdditionalPropNames.empty());
    ASSERT_EQ(stored.mSets.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(IntKey(*stored.mSets[i], "Health"), int32_t(i)) << names[i];
        // The parent is left out of the file although set `a` has one, so a reader gets just the
        // set's own keys.
        EXPECT_TRUE(stored.mSets[i]->GetParentList().empty()) << names[i];
    }
    EXPECT_EQ(a.GetParentList().size(), 1u) << "the live set keeps its parent";
    EXPECT_EQ(stored.mBytesLeft, SaveGame::kFillerBytes);
    EXPECT_TRUE(stored.mbFillerZero);
}

TEST_F(SaveGameTest, SetsThatRepeatTheirStartOrAreLeftOutAreNotSaved) {
    const Handle<PropertySet> start("agent_scene.prop");
    // The parent says that the start visibility is true. A set whose one key is "Runtime: Visible"
    // with that same value adds nothing and is skipped, while a different value or a second key
    // makes it worth saving. The flag overrides this: left_out.prop has both and is still skipped.
    const struct {
        const char* mName;
        bool mbVisible;
        bool mbSecondKey;
        bool mbLeftOut;
        bool mbSaved;
    } kCases[] = {
        {"visible_as_start.prop", true, false, false, false},
        {"visible_with_more.prop", true, true, false, true},
        {"hidden_unlike_start.prop", false, false, false, true},
        {"left_out.prop", false, true, true, false},
    };
    for (const auto& c : kCases) {
        PropertySet& set = Runtime(c.mName);
        ASSERT_TRUE(set.AddParent(start, false));
        set.SetKeyValue(Symbol("Runtime: Visible"), c.mbVisible);
        if (c.mbSecondKey)
            set.SetKeyValue(Symbol("Door Open"), true);
        if (c.mbLeftOut)
            set.mPropertyFlags.Set(PropertySet::eDontSaveInSaveGames);
    }
    // A key equal to the one it inherits is pruned, and nothing else is left.
    PropertySet& repeats = Runtime("repeats_parent.prop");
    ASSERT_TRUE(repeats.AddParent(start, false));
    repeats.SetKeyValue(Symbol("Scene: Start Visibility"), true);

    ASSERT_TRUE(WriteSaveGame(String("slot")));
    Stored stored = ReadStored("slot.save");
    for (const auto& c : kCases)
        EXPECT_EQ(stored.mRecord.mRuntimePropNames.count(String(c.mName)), c.mbSaved ? 1u : 0u) << c.mName;
    // Pruning leaves this set without keys of its own, so its name does not reach the record.
    EXPECT_EQ(stored.mRecord.mRuntimePropNames.count(String("repeats_parent.prop")), 0u);
    // Pruning changes the live set too, not just what is written: after the save its own key map
    // is empty. Lookups still find the value through the parent.
    EXPECT_EQ(repeats.GetKeyMap().size(), 0u);
}

TEST_F(SaveGameTest, RequestsTakeEffectAtTheNextFrame) {
    // Written while _boot.lua is the last script, so loading x.save runs _boot.lua again.
    ASSERT_TRUE(WriteSaveGame(String("x")));
    const struct {
        std::vector<const char*> mRequests;
        const char* mChapter;
        const char* mLoaded;
    } kCases[] = {
        {{"chapter2.lua"}, "2", "false"},      // a new game
        {{"x.LUA"}, "nil", "true"},            // a save name: x.save restarts _boot.lua
        {{"x", "chapter2.lua"}, "2", "false"}, // the second request wins
    };
    for (const auto& c : kCases) {
        // Both variables are cleared so that any value found later must come from a script run by
        // this request.
        ExecuteScriptString(String("chapter = nil; bootLoaded = nil"));
        // The log keeps lines from earlier cases, so the check is for one more teardown, not for a
        // total. With two requests it also shows that the first did not start a load of its own.
        const int32_t teardowns = EngineLog::Count("RemoveAllScenes");
        for (const char* request : c.mRequests)
            RequestSaveGameLoad(String(request));
        EXPECT_TRUE(ScriptValue("chapter") == "nil" && ScriptValue("bootLoaded") == "nil") << "not before the frame";
        Frame();
        EXPECT_TRUE(GetSaveGameLoadRequest().empty());
        EXPECT_EQ(ScriptValue("chapter"), c.mChapter) << c.mRequests.back();
        EXPECT_EQ(ScriptValue("bootLoaded"), c.mLoaded) << c.mRequests.back();
        EXPECT_EQ(EngineLog::Count("RemoveAllScenes"), teardowns + 1) << c.mRequests.back();
        ExpectSettled(c.mRequests.back());
    }
}

TEST_F(SaveGameTest, LoadRestartsTheSavedScriptAndLiveSetsTakeTheFileValues) {
    mSaveScenes.mAgents = {MovedBox()};
    // Two ways of keeping a set are covered: this handle is held across the load and must see the
    // new values in the same object, while cache_only.prop is looked up again by name afterwards.
    Handle<PropertySet> held = GetOrCreateRuntimePropertySet(String("held.prop"));
    held->SetKeyValue(Symbol("Health"), int32_t(5));
    Runtime("cache_only.prop").SetKeyValue(Symbol("Health"), int32_t(6));
    ASSERT_TRUE(WriteSaveGame(String("slot")));

    // The live sets are changed after the save, so getting back 5 and 6 proves that the values
    // came from the file.
    held->SetKeyValue(Symbol("Health"), int32_t(9));
    held->SetKeyValue(Symbol("Extra"), true);
    Runtime("cache_only.prop").SetKeyValue(Symbol("Health"), int32_t(7));
    ExecuteScriptString(String("marker = 1"));
    // Clearing the loaded record makes sure that the agent checked below comes from this load.
    SaveGame::GetLoaded().Clear();
    RequestSaveGameLoad(String("slot.save"));
    Frame();

    EXPECT_EQ(ScriptValue("marker"), "nil") << "the script state was restarted";
    EXPECT_EQ(ScriptValue("bootLoaded"), "true");
    EXPECT_EQ(IntKey(*held, "Health"), 5);
    // A load replaces the contents of a set and does not merge them: a key added after the save is
    // gone.
    EXPECT_FALSE(held->ExistKey(Symbol("Extra"), false));
    EXPECT_EQ(IntKey(Runtime("cache_only.prop"), "Health"), 6);
    const SaveGame& loaded = SaveGame::GetLoaded();
    EXPECT_EQ(loaded.mLuaDoFile, "_boot.lua");
    ASSERT_EQ(loaded.mAgentInfo.GetSize(), 1);
    EXPECT_EQ(loaded.mAgentInfo[0].mAgentName, "Box");
    // Loading keeps the agent's record but does not yet mark it as applied.
    EXPECT_FALSE(loaded.mAgentInfo[0].mbApplied);
    ExpectSettled("load");
}

TEST_F(SaveGameTest, BadFilesAndUnloadableScriptsLeaveTheGameAsItWas) {
    mSaveScenes.mAgents = {MovedBox()};
    Runtime("state.prop").SetKeyValue(Symbol("Health"), int32_t(1));
    ASSERT_TRUE(WriteSaveGame(String("good")));
    const std::vector<uint8_t> good = UserFile("good.save");
    // A good load comes first, so there is a loaded record with one agent that the failing loads
    // below could wrongly clear.
    RequestSaveGameLoad(String("good"));
    Frame();
    ASSERT_EQ(SaveGame::GetLoaded().mAgentInfo.GetSize(), 1);

    // Records made by the same writers, then damaged where a reader must refuse them.
    auto record = [](const char* script, std::initializer_list<const char*> names) {
        SaveGame save;
        save.mLuaDoFile = script;
        for (const char* name : names)
            save.mRuntimePropNames.insert(String(name));
        return save;
    };
    PropertySet one;
    one.SetKeyValue(Symbol("Health"), int32_t(3));
    // Each name gets the same set, which keeps the number of sets equal to the number of names, as
    // a reader expects.
    auto compose = [&](const char* script, std::initializer_list<const char*> names) {
        SaveGame save = record(script, names);
        return ComposeSave(save, std::vector<PropertySet*>(names.size(), &one));
    };
    std::vector<uint8_t> hostileCount = compose("_boot.lua", {"marker_set_name.prop"});
    PatchBefore(hostileCount, "marker_set_name.prop", 8, 0x40000000u); // the set's element count
    std::vector<uint8_t> hostileLength = compose("_boot.lua", {"marker_set_name.prop"});
    PatchBefore(hostileLength, "marker_set_name.prop", 4, 0x7FFFFFF0u); // the name's length
    std::vector<uint8_t> garbage(400, 0xA5);
    // The first four bytes of a good save are put in front of the garbage, so the file gets past a
    // check of its start and has to be refused further in.
    std::vector<uint8_t> magicThenGarbage = garbage;
    std::copy(good.begin(), good.begin() + 4, magicThenGarbage.begin());
    SaveGame noFiller = record("_boot.lua", {"state.prop"});
    const std::vector<uint8_t> plain = compose("_boot.lua", {"state.prop"});
    // Keeps the first `keep` bytes. For example, keeping all but the filler and 6 more bytes ends
    // the file inside the last set.
    auto cut = [](const std::vector<uint8_t>& bytes, size_t keep) {
        return std::vector<uint8_t>(bytes.begin(), bytes.begin() + ptrdiff_t(keep));
    };
    // An image after the save: the filler before it is whole too, whatever follows.
    const std::vector<uint8_t> image =
        MakeTextureFileBytes(MakeRgb565TextureContents(String("pic"), 2, 1, {0xF800, 0x001F}));
    // Appends the image, then its offset, then the tag. The offset is the size before appending,
    // so the trailer is correct even when the save in front of it has been cut.
    auto withImage = [&](std::vector<uint8_t> bytes) {
        const uint32_t offset = uint32_t(bytes.size());
        bytes.insert(bytes.end(), image.begin(), image.end());
        AppendU32(bytes, offset);
        AppendU32(bytes, SaveGame::kImageTag);
        return bytes;
    };

    const struct {
        const char* mCase;
        std::vector<uint8_t> mBytes;
    } kCases[] = {
        {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 6)},
        {"cut in half", std::vector<uint8_t>(good.begin(), good.begin() + ptrdiff_t(good.size() / 2))},
        {"cut in the filler", std::vector<uint8_t>(good.begin(), good.end() - 100)},
        {"plain, cut in the set", cut(plain, plain.size() - SaveGame::kFillerBytes - 6)},
        {"plain, cut in the filler", cut(plain, plain.size() - 100)},
        {"cut in the filler, an image after", withImage(cut(good, good.size() - 100))},
        {"plain, no filler, an image after", withImage(cut(plain, plain.size() - SaveGame::kFillerBytes))},
        {"garbage", garbage},
        {"magic then garbage", magicThenGarbage},
        {"hostile set count", hostileCount},
        {"hostile name length", hostileLength},
        {"set name with a folder", compose("_boot.lua", {"../escape.prop"})},
        {"no filler", ComposeSave(noFiller, {&one}, false)},
        {"empty script", compose("", {"state.prop"})},
        {"missing script", compose("missing.lua", {"state.prop"})},
        {"script in the user folder", compose("user_only.lua", {"state.prop"})},
    };
    for (const auto& c : kCases) {
        // Health is 42 in the live set, 3 in the composed files and 1 in the good save, so a load
        // that had applied any of them would show.
        PutSave("bad", c.mBytes);
        Runtime("state.prop").SetKeyValue(Symbol("Health"), int32_t(42));
        ExecuteScriptString(String("alive = 'yes'"));
        const int32_t teardowns = EngineLog::Count("RemoveAllScenes");
        // A capture for each case keeps an error line from an earlier case from satisfying this
        // one.
        ConsoleCapture capture;
        RequestSaveGameLoad(String("bad"));
        Frame();
        EXPECT_EQ(ScriptValue("alive"), "yes") << c.mCase;
        EXPECT_EQ(IntKey(Runtime("state.prop"), "Health"), 42) << c.mCase;
        // No further teardown means that the file and its script were checked before the running
        // game was touched.
        EXPECT_EQ(EngineLog::Count("RemoveAllScenes"), teardowns) << c.mCase;
        EXPECT_EQ(SaveGame::GetLoaded().mAgentInfo.GetSize(), 1) << c.mCase << ": the last loaded save is kept";
        EXPECT_TRUE(GetSaveGameLoadRequest().empty()) << c.mCase;
        const CapturedLine* line = capture.Find("\"bad.save\": not loaded");
        ASSERT_NE(line, nullptr) << c.mCase;
        EXPECT_EQ(line->mLevel, kConsoleLevelError);
        EXPECT_EQ(line->Category(), kConsoleCategoryFileSystem);
        ExpectSettled(c.mCase);
    }
    // A new game whose script is missing keeps the game too.
    RequestSaveGameLoad(String("nowhere.lua"));
    Frame();
    EXPECT_EQ(ScriptValue("alive"), "yes");
}

// A class set and the preferences named as run-time sets in a file keep their keys.
TEST_F(SaveGameTest, SetsThatAreNotRuntimeSetsAreNeverOverwrittenByALoad) {
    PropertySet stored;
    stored.SetKeyValue(Symbol("Scene: Start Visibility"), false);
    SaveGame save;
    save.mLuaDoFile = "_boot.lua";
    // Both names belong to sets that exist but were not created as run-time sets. Each still needs
    // a set in the file, or the ones after it would be read out of step.
    save.mRuntimePropNames = {String("agent_scene.prop"), String("prefs.prop")};
    PutSave("clash", ComposeSave(save, {&stored, &stored}));
    ConsoleCapture capture;
    RequestSaveGameLoad(String("clash"));
    Frame();
    EXPECT_EQ(ScriptValue("bootLoaded"), "true") << "the rest of the save loads";
    for (const char* name : {"agent_scene.prop", "prefs.prop"}) {
        const CapturedLine* line = capture.Find((std::string("\"") + name + "\" is not a run-time set").c_str());
        ASSERT_NE(line, nullptr) << name;
        EXPECT_EQ(line->mLevel, kConsoleLevelWarning);
    }
    EXPECT_FALSE(Prefs().ExistKey(Symbol("Scene: Start Visibility"), false));
    Handle<PropertySet> classSet("agent_scene.prop");
    ASSERT_NE(classSet.Get(), nullptr);
    // The file holds false and the folder's version holds true. The fallback is false, so a key
    // lost in the load fails the check as well.
    EXPECT_TRUE(Value<bool>(*classSet, "Scene: Start Visibility", false));
}

TEST_F(SaveGameTest, AWriteCutByTheFileSizeLimitKeepsTheOldSave) {
    Runtime("state.prop").SetKeyValue(Symbol("Health"), int32_t(1));
    ASSERT_TRUE(WriteSaveGame(String("slot")));
    const std::vector<uint8_t> before = UserFile("slot.save");
    // The old save must be larger than the limit set below, so that writing it again is sure to be
    // cut short.
    ASSERT_GT(before.size(), 64u);

    std::string direct;
    std::string scripted;
    {
        // The results are kept in strings and checked after the block, once the limit is lifted,
        // so that it cannot also cut the test's own output.
        FileSizeLimit limit(64);
        ASSERT_TRUE(limit.IsSet());
        direct = WriteSaveGame(String("slot")) ? "true" : "false";
        // The script function reports the failed write as nil in place of a file name.
        scripted = ScriptValue("SaveGame('slot')");
    }

    EXPECT_EQ(direct, "false");
    EXPECT_EQ(scripted, "nil");
    EXPECT_EQ(UserFile("slot.save"), before);
    ExpectSettled("cut write");
    std::vector<std::string> files;
    // Reads the folder directly, not through the engine, so a leftover temporary file shows up
    // even if the engine does not list it.
    if (DIR* folder = opendir(mTree.Path("user").c_str())) {
        while (dirent* entry = readdir(folder))
            files.push_back(entry->d_name);
        closedir(folder);
    }
    for (const std::string& file : files)
        EXPECT_TRUE(file == "." || file == ".." || file == "slot.save" || file == "prefs.prop" ||
                    file == "user_only.lua")
            << "left behind: " << file;
}

TEST_F(SaveGameTest, ImagesComeOnlyFromAWholeTrailer) {
    ASSERT_TRUE(WriteSaveGame(String("pic")));
    const std::vector<uint8_t> save = UserFile("pic.save");
    // A 2 x 1 RGB565 image by the texture writer. The texture keeps no pixels in memory: a load
    // shows as its size, format and a device texture (the null GL backend's).
    const std::vector<uint8_t> texture =
        MakeTextureFileBytes(MakeRgb565TextureContents(String("pic"), 2, 1, {0xF800, 0x001F}));
    ASSERT_FALSE(texture.empty());
    // The last eight bytes of the file are the offset of the image and then the tag. The
    // parameters allow either one to be wrong while the image itself stays whole.
    auto withTrailer = [&](uint32_t offset, uint32_t tag) {
        std::vector<uint8_t> bytes = save;
        bytes.insert(bytes.end(), texture.begin(), texture.end());
        AppendU32(bytes, offset);
        AppendU32(bytes, tag);
        return bytes;
    };
    const uint32_t size = uint32_t(save.size());
    // Includes the eight trailer bytes, so total - 8 is where the trailer starts. An offset there
    // leaves no bytes for an image, and total - 7 lies inside the trailer.
    const uint32_t total = size + uint32_t(texture.size()) + 8;
    // The cases share one cached texture, so their order matters. The failures after the first
    // valid file show that the old picture is cleared, and the last case shows that the texture
    // can be filled again.
    const struct {
        const char* mCase;
        std::vector<uint8_t> mBytes;
        bool mbImage;
    } kCases[] = {
        {"valid", withTrailer(size, SaveGame::kImageTag), true},
        {"absent (as written)", save, false},
        {"wrong tag", withTrailer(size, SaveGame::kImageTag ^ 1), false},
        {"shorter than a trailer", {0x45, 0x56, 0x41, 0x53, 0}, false},
        {"offset past the trailer", withTrailer(total - 7, SaveGame::kImageTag), false},
        {"offset at the trailer", withTrailer(total - 8, SaveGame::kImageTag), false},
        {"valid again", withTrailer(size, SaveGame::kImageTag), true},
    };
    for (const auto& c : kCases) {
        PutSave("pic", c.mBytes);
        Handle<K3Texture> loaded = LoadSaveGameImage(String("Saves/pic"));
        // The texture named after the save exists in the cache either way. On failure the returned
        // handle is empty while this texture stays, with no size and no data.
        Handle<K3Texture> cached("pic.d3dtx");
        ASSERT_NE(cached.Get(), nullptr) << c.mCase;
        EXPECT_TRUE(cached.GetHandleObjectInfo()->HasFlag(HandleObjectInfo::eNonPurgable));
        EXPECT_EQ(loaded.GetHandleObjectInfo() != nullptr, c.mbImage) << c.mCase;
        EXPECT_EQ(cached->HasTextureData(), c.mbImage) << c.mCase;
        EXPECT_EQ(cached->GetGLTexture() != 0, c.mbImage) << c.mCase;
        EXPECT_EQ(cached->GetWidth(), c.mbImage ? 2 : 0) << c.mCase;
        EXPECT_EQ(cached->GetHeight(), c.mbImage ? 1 : 0) << c.mCase;
        EXPECT_EQ(cached->GetD3DFormat(), c.mbImage ? 0x1907 : 0) << c.mCase; // GL_RGB
        ExpectSettled(c.mCase);
    }
}

namespace {

// A view whose back buffer is 4 x 2 (read through the null GL backend).
struct SaveGameImageView final : PlatformViewServices {
    void GetBackBufferSize(int32_t& width, int32_t& height) override {
        width = 4;
        height = 2;
    }
};

} // namespace

TEST_F(SaveGameTest, CachedImageCapturesTheFrameBuffer) {
    CacheSaveGameImage(); // no renderer provider: the texture is made, nothing captured
    Handle<K3Texture> cached(kSaveGameImageName);
    ASSERT_NE(cached.Get(), nullptr);
    EXPECT_FALSE(cached->HasTextureData());
    // From here on the real renderer is in place of the fixture's. It lasts until the fixture's
    // services are installed again below.
    InstallRenderFolder();
    CacheSaveGameImage(); // the renderer without a view: still nothing
    EXPECT_FALSE(cached->HasTextureData());
    {
        SaveGameImageView view;
        // Declared after the view, so the registration ends before the view it points to is
        // destroyed.
        ScopedServiceGroup<PlatformViewServices> scoped(view);
        CacheSaveGameImage();
    }
    RenderServices::Install(&mRenderServices);
    // The view is already gone here: the captured picture belongs to the texture and does not need
    // it any more.
    EXPECT_TRUE(cached->HasTextureData());
    EXPECT_EQ(cached->GetWidth(), 4);
    EXPECT_EQ(cached->GetHeight(), 2);
    EXPECT_EQ(cached->GetD3DFormat(), K3Texture::kCaptureFormat);
    EXPECT_TRUE(cached.GetHandleObjectInfo()->HasFlag(HandleObjectInfo::eNonPurgable));
}

TEST_F(SaveGameTest, ScriptFunctionsFollowTheirRows) {
    // The rows run in order and depend on each other: FileExists('Slot1.save') is true because the
    // first row wrote it. A number is accepted as a name, while a missing argument, nil, a table
    // or a path without a file name gives nil.
    const struct {
        const char* mCall;
        const char* mResult;
    } kCases[] = {
        {"SaveGame('Saves/Slot1.txt')", "Slot1.save"},
        {"SaveGame(7)", "7.save"},
        {"SaveGame('x', false)", "x.save"},
        {"SaveGame()", "nil"},
        {"SaveGame(nil)", "nil"},
        {"SaveGame({})", "nil"},
        {"SaveGame('Saves/')", "nil"},
        {"FileExists('scripts/chapter2.lua')", "true"},
        {"FileExists('Slot1.save')", "true"},
        {"FileExists('intro.lua')", "true"},
        {"FileExists('intro.LUA')", "true"},
        {"FileExists('intro.txt')", "false"},
        {"FileExists()", "false"},
        {"FileExists(nil)", "false"},
        {"FileExists({})", "false"},
    };
    ConsoleCapture capture;
    for (const auto& c : kCases)
        EXPECT_EQ(ScriptValue(c.mCall), c.mResult) << c.mCall;
    EXPECT_FALSE(UserFile("Slot1.save").empty());

    // Set to zero so that the checks show which calls raise the delay: the refused ones leave it
    // at 0 and the accepted one sets 3.
    Application::SetRenderDelay(0);
    for (const char* call : {"LoadGame()", "LoadGame('')", "LoadGame(nil)", "LoadGame({})"}) {
        EXPECT_EQ(ScriptValue(call), "<none>") << call;
        EXPECT_TRUE(GetSaveGameLoadRequest().empty()) << call;
    }
    EXPECT_EQ(Application::GetRenderDelay(), 0);
    ScriptValue("LoadGame('Slot1')");
    EXPECT_EQ(GetSaveGameLoadRequest(), "Slot1");
    EXPECT_EQ(Application::GetRenderDelay(), 3);
    // An empty name withdraws the request, so no load is left waiting.
    RequestSaveGameLoad(String());
    // Unsuitable arguments have to be answered with a result, not with a script error.
    for (const CapturedLine& line : capture.Lines())
        EXPECT_NE(line.Category(), kConsoleCategoryScriptError) << line.mText;
    ExpectSettled("script functions");
}

TEST_F(SaveGameTest, ScriptRowsStartGamesAndHandOutRuntimeSets) {
    Application::SetRenderDelay(0);
    ScriptValue("LoadGame('x')");
    ScriptValue("NewGame('')");
    EXPECT_TRUE(GetSaveGameLoadRequest().empty()) << "the empty name cancels";
    // The LoadGame call above raised the delay, so it is reset before checking that NewGame leaves
    // it at 0.
    Application::SetRenderDelay(0);
    EXPECT_EQ(ScriptValue("NewGame('chapter2.lua')"), "<none>");
    EXPECT_EQ(GetSaveGameLoadRequest(), "chapter2.lua");
    EXPECT_EQ(Application::GetRenderDelay(), 0);
    // Only chapter2.lua runs here: the earlier request for "x" was cancelled and then replaced, so
    // it does not matter that no such save exists.
    Frame();
    EXPECT_EQ(ScriptValue("chapter"), "2");
    EXPECT_EQ(ScriptValue("bootLoaded"), "false");

    ExecuteScriptString(String("held = SaveLoadGetRuntimeProperties('held.prop') "
                               "bare = SaveLoadGetRuntimeProperties('bare')"));
    Runtime("cache_only.prop");
    // Asking twice for the same set must give the same script object and not a new wrapper around
    // it, as rawequal compares identity.
    EXPECT_EQ(ScriptValue("rawequal(held, SaveLoadGetRuntimeProperties('held.prop'))"), "true");
    ObjectCache* cache = ObjectCache::Get();
    EXPECT_NE(cache->FindObjectInfo(String("bare")), nullptr) << "no extension is added";
    EXPECT_EQ(cache->FindObjectInfo(String("bare.prop")), nullptr);
    // This handle holds the set across the clearing call below, so it is emptied in place. Nothing
    // holds cache_only.prop, so it goes from the cache altogether.
    Handle<PropertySet> held("held.prop");
    ASSERT_NE(held.Get(), nullptr);
    EXPECT_TRUE(held->mPropertyFlags.Test(PropertySet::eRuntime));
    held->SetKeyValue(Symbol("Health"), int32_t(5));
    ScriptValue("SaveLoadClearRuntimeProperties()");
    EXPECT_FALSE(held->ExistKey(Symbol("Health"), false)) << "a set still held is emptied";
    EXPECT_NE(cache->FindObjectInfo(String("held.prop")), nullptr);
    EXPECT_EQ(cache->FindObjectInfo(String("cache_only.prop")), nullptr) << "a set only the cache held is dropped";
    ExpectSettled("script rows");
}

TEST_F(SaveGameTest, ScriptImagesComeFromWholeTrailersAndIncrementalSavesSurviveCutWrites) {
    ASSERT_TRUE(WriteSaveGame(String("pic")));
    const std::vector<uint8_t> save = UserFile("pic.save");
    const std::vector<uint8_t> texture =
        MakeTextureFileBytes(MakeRgb565TextureContents(String("pic"), 2, 1, {0xF800, 0x001F}));
    std::vector<uint8_t> withImage = save;
    withImage.insert(withImage.end(), texture.begin(), texture.end());
    AppendU32(withImage, uint32_t(save.size()));
    AppendU32(withImage, SaveGame::kImageTag);
    std::vector<uint8_t> lying = withImage;
    // These are the lowest and the highest byte of the stored offset. An offset of 0x00000200, for
    // example, would become 0x7F0002FF, far past the end, while the tag stays valid.
    lying[lying.size() - 8] = 0xFF; // the offset points past the file
    lying[lying.size() - 5] = 0x7F;
    const struct {
        const char* mCase;
        // The rows refer to the vectors above and do not copy them, so those must outlive the
        // table.
        const std::vector<uint8_t>& mBytes;
        const char* mType;
    } kCases[] = {
        {"whole", withImage, "table"},
        {"lying offset", lying, "nil"},
        {"no trailer", save, "nil"},
        {"whole again", withImage, "table"},
    };
    for (const auto& c : kCases) {
        PutSave("pic", c.mBytes);
        EXPECT_EQ(ScriptValue("type(GetSaveGameImage('Saves/pic.txt'))"), c.mType) << c.mCase;
        Handle<K3Texture> cached("pic.d3dtx");
        ASSERT_NE(cached.Get(), nullptr) << c.mCase;
        EXPECT_EQ(cached->GetWidth(), std::string(c.mType) == "table" ? 2 : 0) << c.mCase;
    }

    // A name without a number gets " - 01", and a numbered name counts up from there, as the next
    // call shows with " - 02".
    EXPECT_EQ(ScriptValue("SaveGameIncremental('slot')"), "slot - 01.save");
    const std::vector<uint8_t> first = UserFile("slot - 01.save");
    ASSERT_FALSE(first.empty());
    std::string cut;
    {
        FileSizeLimit limit(64);
        ASSERT_TRUE(limit.IsSet());
        cut = ScriptValue("SaveGameIncremental('slot - 01.save')");
    }
    // Unlike SaveGame, which gives nil for a cut write, this function returns the name even though
    // no file was made. A script cannot tell the failure from the result.
    EXPECT_EQ(cut, "slot - 02.save") << "the name tried comes back";
    EXPECT_TRUE(UserFile("slot - 02.save").empty());
    EXPECT_EQ(UserFile("slot - 01.save"), first);
    ExpectSettled("incremental");
}

namespace {

// A renderer whose capture file is a fixed 2 x 1 RGB565 image; the textures it is asked about are
// counted.
struct SaveImageWriter final : RenderServices {
    std::vector<uint8_t> mFile = [] {
        TextureFileContents contents = MakeRgb565TextureContents(String("capture"), 2, 1, {0xF800, 0x001F});
        contents.mWriteMagic = kMetaMagicSymbolPlain;
        return MakeTextureFileBytes(contents);
    }();
    int32_t mAsked = 0;
    bool WriteTextureFile(void* texture, std::vector<uint8_t>& bytes) override {
        // Counted before the null check, so a request without a texture would show in the count as
        // well.
        ++mAsked;
        if (!texture)
            return false;
        bytes = mFile;
        return true;
    }
};

} // namespace

TEST_F(SaveGameTest, SavesCarryTheCachedCaptureForTheImageReader) {
    // The writer is declared before its registration, so it is still alive when the registration
    // ends.
    SaveImageWriter writer;
    ScopedServiceGroup<RenderServices> scoped(writer);
    EXPECT_EQ(ScriptValue("SaveGame('before')"), "before.save");
    EXPECT_EQ(writer.mAsked, 0) << "no capture cached: nothing asked";
    EXPECT_EQ(ScriptValue("type(GetSaveGameImage('before'))"), "nil");

    // Puts a capture in the cache. That is the one difference between the two saves: "before" gets
    // no image and "after" gets one.
    ScriptValue("CacheSaveGameImage()");
    EXPECT_EQ(ScriptValue("SaveGame('after')"), "after.save");
    EXPECT_EQ(writer.mAsked, 1);
    const std::vector<uint8_t> bytes = UserFile("after.save");
    // Makes sure that the eight trailer bytes and the image fit, so the index and the offset used
    // below stay inside the file.
    ASSERT_GT(bytes.size(), writer.mFile.size() + 8);
    uint32_t offset = 0;
    std::memcpy(&offset, &bytes[bytes.size() - 8], 4);
    // The image ends right where the trailer begins, so the file size is the offset plus the image
    // size plus 8.
    EXPECT_EQ(offset, bytes.size() - 8 - writer.mFile.size());
    EXPECT_TRUE(std::equal(writer.mFile.begin(), writer.mFile.end(), bytes.begin() + offset));
    EXPECT_EQ(ScriptValue("type(GetSaveGameImage('after'))"), "table");
    Handle<K3Texture> image("after.d3dtx");
    ASSERT_NE(image.Get(), nullptr);
    EXPECT_EQ(image->GetWidth(), 2);
    EXPECT_EQ(image->GetHeight(), 1);

    // The save itself still loads.
    ConsoleCapture capture;
    RequestSaveGameLoad(String("after"));
    Frame();
    EXPECT_EQ(ScriptValue("bootLoaded"), "true");
    // Any console line during the load counts as a failure, so the appended image must not even
    // cause a warning.
    for (const CapturedLine& line : capture.Lines())
        ADD_FAILURE() << line.mText;
    ExpectSettled("image saves");
}

TEST_F(SaveGameTest, SaveDumpPrintsTheRecordAndTheSets) {
    mSaveScenes.mAgents = {MovedBox()};
    Runtime("state.prop").SetKeyValue(Symbol("Health"), int32_t(4));
    ASSERT_TRUE(WriteSaveGame(String("slot")));
    // The tool is called without a running engine, so it has to read the file by its own means.
    GameEngine::Shutdown();
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(QvToolSaveDumpTo(out, mTree.Path("user/slot.save").c_str()), 0);
    // After the dump the file position equals the number of bytes written. It gives the buffer
    // size and must be read before the rewind.
    std::string text(size_t(std::ftell(out)), '\0');
    std::rewind(out);
    text.resize(std::fread(text.data(), 1, text.size(), out));
    std::fclose(out);
    char key[32];
    // The dump shows symbols by their 64-bit hash as 16 hex digits with leading zeros, so the
    // expected text is built from the hash and not from the name.
    std::snprintf(key, sizeof(key), "%016" PRIx64, Symbol("Health").mCrc64);
    char node[32];
    std::snprintf(node, sizeof(node), "%016" PRIx64, Symbol("hand").mCrc64);
    for (const std::string& expected :
         {std::string("mLuaDoFile: \"_boot.lua\""), std::string("agents: 1"),
          std::string("\"Box\"  position (1, 2, 3)  rotation (0, 0, 0.6, 0.8)  attached to \"Table\" node ") + node,
          std::string("set \"state.prop\""), std::string(key), std::string("bytes after the sets: 255"),
          std::string("image: none")})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

// The image a trailer names is shown (offset, bytes, size, format, level-0 texels); a filler cut short
// before it fails the dump as it fails the load.
TEST_F(SaveGameTest, SaveDumpShowsTheImageTrailerAndRefusesACutFiller) {
    // A plain stream: appended bytes would turn a scrambled stream's short last block into a whole one.
    SaveGame record;
    record.mLuaDoFile = "_boot.lua";
    const std::vector<uint8_t> save = ComposeSave(record, {});
    GameEngine::Shutdown();
    const std::vector<uint8_t> image =
        MakeTextureFileBytes(MakeRgb565TextureContents(String("pic"), 2, 1, {0xF800, 0x001F}));
    // Appends a correct image and trailer to the bytes given, dumps the file and returns the text,
    // with the tool's result in `code`. The offset is taken from the size passed in, so it is
    // right for a shortened save too.
    auto dump = [&](std::vector<uint8_t> bytes, int& code) {
        const uint32_t offset = uint32_t(bytes.size());
        bytes.insert(bytes.end(), image.begin(), image.end());
        AppendU32(bytes, offset);
        AppendU32(bytes, SaveGame::kImageTag);
        mTree.WriteFile("user/dumped.save", std::string(bytes.begin(), bytes.end()));
        FILE* out = std::tmpfile();
        code = QvToolSaveDumpTo(out, mTree.Path("user/dumped.save").c_str());
        std::string text(size_t(std::ftell(out)), '\0');
        std::rewind(out);
        text.resize(std::fread(text.data(), 1, text.size(), out));
        std::fclose(out);
        return text;
    };
    int code = -1;
    const std::string text = dump(save, code);
    EXPECT_EQ(code, 0);
    char line[160];
    std::snprintf(line, sizeof(line), "image: offset %zu, %zu bytes with the trailer, 2 x 1, format", save.size(),
                  image.size() + 8);
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_NE(text.find("level 0: 2 texels"), std::string::npos) << text;
    EXPECT_NE(text.find("bytes after the sets: 255"), std::string::npos) << text;
    // Removes 100 of the 255 filler bytes and leaves 155. The image and trailer behind them are
    // still whole, so the short filler is the one reason to refuse the file.
    const std::string cut = dump(std::vector<uint8_t>(save.begin(), save.end() - 100), code);
    EXPECT_EQ(code, 1);
    // The dump must be empty, not partial: the file is checked to its end before anything is
    // printed.
    EXPECT_EQ(cut, "");
}

} // namespace
