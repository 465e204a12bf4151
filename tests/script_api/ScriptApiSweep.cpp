/*
 * Calls registered script functions with hostile argument lists on script threads inside a small
 * built world, and fails the test when a call raises unexpectedly, logs an error under a category
 * that is not allowed, or leaves a non-finite transform. SetUp writes the resource files, opens
 * the scene and runs BuildWorld, which keeps argument values as Lua references; Forms combines
 * their indices, StartCall pushes them behind a harness, and Raised reads the mark the harness
 * left in qvSweepState. The byte-driven calls take the same route, with the input choosing
 * function and arguments. Restore then puts process and world state back, or restarts the engine
 * when the world is damaged. Files must exist before the scene opens, and marks must be read
 * before sleeping threads are killed.
 */
#include "script_api/ScriptApiSweep.h"

#include "core/ConsoleBase.h"
#include "core/ConsoleCategory.h"
#include "dlg/DialogSystemVersion.h"
#include "dlg/DlgManager.h"
#include "dlg/DlgNodeChoices.h"
#include "dlg/DlgNodeChore.h"
#include "dlg/DlgNodeSteering.h"
#include "dlg/DlgNodeExchange.h"
#include "dlg/DlgObjectProps.h"
#include "language/LanguageRes.h"
#include "core/FrameClock.h"
#include "core/Note.h"
#include "dialog/DialogResource.h"
#include "dialog/DialogRuntime.h"
#include "dialog/DialogUI.h"
#include "dialog/DialogWiring.h"
#include "engine/Application.h"
#include "engine/GameEngine.h"
#include "engine/HardwareExit.h"
#include "language/LanguageDB.h"
#include "language/LanguageDatabase.h"
#include "meta/ContainerReflection.h"
#include "meta/PropertySet.h"
#include "walk/WalkAnimator.h"
#include "tools/audio_tools/ToneSynth.h"
#include "tools/audio_tools/WavFileWriter.h"
#include "tools/language_tools/LanguageWriters.h"
#include "engine/InputMapper.h"
#include "engine/SaveGame.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/FileSys_Directory.h"
#include "net/HttpScriptRequest.h"
#include "platform/ios/GameControllers.h"
#include "core/FileInterface_MemBuffer.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/HandleReflection.h"
#include "meta/resource/ObjectCache.h"
#include "render/D3DMesh.h"
#include "render/D3DMeshFile.h"
#include "render/K3Texture.h"
#include "render/MeshTextureSlot.h"
#include "render/RenderDevice.h"
#include "render/RenderObject_Mesh.h"
#include "render/RenderSystemSettings.h"
#include "animation/Skeleton.h"
#include "animation/SkeletonInstance.h"
#include "scene/Camera.h"
#include "scene/Cursor.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "script/DialogServices.h"
#include "script/ScriptObject.h"
#include "script/ScriptThreads.h"
#include "script/ScriptValues.h"
#include "script/vm/VmAux.h"
#include "script_api/ScriptBinding.h"
#include "tools/demo_builder/ArmWaveSource.h"
#include "tools/demo_builder/InputMapperSource.h"
#include "tools/dialog_tools/DialogWriters.h"
#include "tools/dlg_tools/DlgWriters.h"
#include "tools/walk_tools/WalkMeshGenerator.h"
#include "engine/InputMapper.h"
#include "scene/Cursor.h"
#include "walk/PathMover.h"
#include "walk/Physics.h"
#include "walk/WalkBoxes.h"
#include "tools/language_tools/LanguageWriters.h"
#include "tools/demo_builder/FontSource.h"
#include "language/LanguageDatabase.h"
#include "meta/HandleReflection.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "render/Font.h"
#include "render/RenderObject_Text.h"
#include "render/RenderWiring.h"
#include "scene/RenderSceneServices.h"
#include "script_api/WordDictionary.h"
#include "DictionaryWriter.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <limits>
#include <unistd.h>
#include <cmath>
#include <set>

namespace sweep_old_dialogs {
// TearDown calls this long before the older-dialog section defines it. The named namespace, unlike
// an unnamed one, shows at a glance that the declaration and the later definition are one
// function.
void ResetSwitches();
} // namespace sweep_old_dialogs

namespace {

// Functions that restart the script state or the game: each form gets a fresh engine.
const std::set<std::string> kRestartingFunctions = {"LoadScript", "LoadGame", "NewGame", "ResetSystemHardware"};

// The renderer's gamma at start.
constexpr float kStartGamma = 0.5f;

// Raises the sweep accepts, by function name, and only when argument 1 is not a table: the in-place
// vector rows assign into it.
const std::set<std::string> kExpectedRaises = {"VectorSubtractInPlace",  "VectorCrossInPlace",    "VectorAddInPlace",
                                               "VectorClampInPlace",     "VectorScaleInPlace",    "VectorNegateInPlace",
                                               "VectorNormalizeInPlace", "VectorSetLengthInPlace"};

// Error lines a hostile argument may cause.
bool AllowedCategory(const std::string& category) {
    // Matched by exact text. The empty entry lets through error lines that carry no category; a
    // category missing from this set makes CheckLines fail the function that caused the line.
    static const std::set<std::string> kAllowed = {"",
                                                   kConsoleCategoryScriptError,
                                                   kConsoleCategoryScriptOutput,
                                                   kConsoleCategoryFileSystem,
                                                   kConsoleCategoryCache,
                                                   kConsoleCategoryDialogSystem,
                                                   kConsoleCategoryDlgSystem};
    return kAllowed.count(category) != 0;
}

// The harness each thread runs: marks the call started, calls, marks it done. A raise leaves the
// mark at "started" on a dead thread.
constexpr const char kHarness[] = "return function(f, id, ...) "
                                  "  qvSweepState[id] = 'started' "
                                  "  f(...) "
                                  "  qvSweepState[id] = 'done' "
                                  "end";

// The objects of the world's graph whose id texts the rows use.
const char* const kGraphObjects[] = {"Intro",      "Offer",  "Hold", "Pick",   "Clock", "Forever", "Both",
                                     "Both child", "Beyond", "Step", "Deeper", "Deep",  "Secret",  "Act"};

// What the settings, system and file rows change outside the world, kept at set-up and put back
// after each function: the process working directory, the reset word, the game names, the project
// identifier; the hardware-exit watchers go back to switched on once.
struct SystemState {
    // Empty when getcwd failed, in which case RestoreSystemState leaves the directory alone.
    std::string mWorkingDirectory;
    int32_t mResetCode = 0;
    std::string mGameName;
    std::string mSaveDataGameName;
    std::string mSaveDataComment;
    uint32_t mProjectId = 0;
    // The language rows' global state: the current older database, the game language and the
    // open localisations (with their folders). Standard strings: this outlives the engine's pools.
    std::string mLanguageDatabase;
    // These two texts and the list below come from the preference set, and stay empty when there
    // was none at the time of the snapshot.
    std::string mGameLanguage;
    std::string mGameLanguageDatabase;
    std::vector<std::string> mOpenLocalizations;
};
// One snapshot for the process, overwritten by KeepSystemState in SetUp. RestoreSystemState writes
// it back without asking whether it was filled, so a restore before the first SetUp would write
// the defaults.
SystemState sSystemState;

// The keep and restore functions share these keys, so both sides address the same three preference
// entries.
const Symbol kGameLanguageKey("Game Language");
const Symbol kGameLanguageDatabaseKey("Game Language Database");
const Symbol kOpenLocalizationsKey("Open Localizations");

// Takes the snapshot that RestoreSystemState writes back. SetUp calls it after BuildWorld, so
// whatever building the world changed counts as the baseline and is not undone between functions.
void KeepSystemState() {
    char path[PATH_MAX];
    // getcwd returns null on failure, for instance when the path does not fit the buffer. That
    // case is stored as empty text, which the restore reads as "nowhere to go back to".
    sSystemState.mWorkingDirectory = getcwd(path, sizeof(path)) ? path : "";
    sSystemState.mResetCode = GameEngine::GetResetCode();
    sSystemState.mGameName = GameEngine::GetGameName();
    sSystemState.mSaveDataGameName = GameEngine::GetSaveDataGameName();
    sSystemState.mSaveDataComment = GameEngine::GetSaveDataComment();
    sSystemState.mProjectId = GetCurrentProjectID();
    const Handle<LanguageDatabase>& current = LanguageDatabase::GetCurrent();
    // No current database is stored as an empty name. RestoreLanguageState maps a null handle the
    // same way, so the two compare equal when nothing was current before and after.
    sSystemState.mLanguageDatabase = current.IsNull() ? "" : current.GetObjectName().c_str();
    String language, database;
    Set<String> open;
    // The three locals start empty, so without a preference set the snapshot ends up empty instead
    // of keeping values from an earlier engine.
    if (PropertySet* prefs = GameEngine::GetPreferencesSet()) {
        prefs->GetKeyValue(kGameLanguageKey, language, true);
        prefs->GetKeyValue(kGameLanguageDatabaseKey, database, true);
        prefs->GetKeyValue(kOpenLocalizationsKey, open, true);
    }
    sSystemState.mGameLanguage = language.c_str();
    sSystemState.mGameLanguageDatabase = database.c_str();
    // The snapshot outlives a single SetUp, so appending without clearing would mix in names from
    // the previous engine.
    sSystemState.mOpenLocalizations.clear();
    for (const String& name : open)
        sSystemState.mOpenLocalizations.push_back(name.c_str());
}

// Brings the current database, the language preferences and the open localisations back to the
// snapshot. SetUp also calls it straight after taking the snapshot; what counts there is the last
// call, which applies the kept set to the folders.
void RestoreLanguageState() {
    const Handle<LanguageDatabase>& current = LanguageDatabase::GetCurrent();
    const std::string currentName = current.IsNull() ? "" : current.GetObjectName().c_str();
    // The database is switched only when the names differ. An empty kept name means none was
    // current, and that is restored by clearing, since there is no name to set.
    if (currentName != sSystemState.mLanguageDatabase) {
        if (sSystemState.mLanguageDatabase.empty())
            LanguageDatabase::ClearCurrent();
        else
            LanguageDatabase::SetCurrent(String(sSystemState.mLanguageDatabase.c_str()));
    }
    // Rebuilt as the Set<String> type the preference holds. The same set goes to the preference
    // and to OpenLocalizations, so the stored list and the open folders agree.
    Set<String> open;
    for (const std::string& name : sSystemState.mOpenLocalizations)
        open.insert(String(name.c_str()));
    if (PropertySet* prefs = GameEngine::GetPreferencesSet()) {
        prefs->SetKeyValue(kGameLanguageKey, String(sSystemState.mGameLanguage.c_str()));
        prefs->SetKeyValue(kGameLanguageDatabaseKey, String(sSystemState.mGameLanguageDatabase.c_str()));
        prefs->SetKeyValue(kOpenLocalizationsKey, open);
    }
    GameEngine::OpenLocalizations(open);
}

// Writes the whole snapshot back without tracking which value a function touched. A new global
// that a script function can change needs a field in SystemState, a line in KeepSystemState and a
// line here, or its change leaks into the next function.
void RestoreSystemState() {
    if (!sSystemState.mWorkingDirectory.empty() && chdir(sSystemState.mWorkingDirectory.c_str()) != 0)
        ADD_FAILURE() << "the working directory could not be put back";
    GameEngine::SetResetCode(sSystemState.mResetCode);
    GameEngine::SetGameName(sSystemState.mGameName.c_str());
    // The friendly name has no field in the snapshot; it goes to empty text and not to a kept
    // value.
    GameEngine::SetFriendlyName("");
    GameEngine::SetSaveDataGameName(sSystemState.mSaveDataGameName.c_str());
    GameEngine::SetSaveDataComment(sSystemState.mSaveDataComment.c_str());
    SetCurrentProjectID(sSystemState.mProjectId);
    RestoreLanguageState();
    WalkAnimator::ResetPriorities();
    // The watchers are switched by count, so one call cannot undo an unknown number of earlier
    // ones. The loops step the count until it is exactly 1: below 1 the first loop switches on,
    // above 1 the second switches off, and at 1 neither runs.
    GameEngine::HardwareExit* const watchers[] = {&GetHardwareExitReset(), &GetHardwareExitPower(),
                                                  &GetHardwareExitChannel(), &GetHardwareExitDataScreen(),
                                                  &GetHardwareExitManual()};
    for (GameEngine::HardwareExit* watcher : watchers) {
        while (watcher->GetEnableCount() < 1)
            watcher->SetEnabled(true);
        while (watcher->GetEnableCount() > 1)
            watcher->SetEnabled(false);
    }
}

} // namespace

// The steps depend on each other: the dialog manager is initialised before a dialog is started,
// files are written before the scene opens, Box must exist before BuildWorld uses it, and the
// snapshot is taken last so that it describes the finished world. SweepRestarting and Restore also
// call this in the middle of a test, so nothing here may rely on a freshly constructed fixture.
void ScriptApiSweepTest::SetUp() {
    SceneScriptTest::SetUp();
    // The older dialogs' own services in place of the fixture's recorder: the world runs a dialog.
    InstallDialogFolder();
    DialogServices::Get().InitializeDialogManager();
    FrameClock::SetTimeScale(1.0f);  // the time scale outlives engines
    WalkAnimator::ResetPriorities(); // so do the walk priorities a row may have moved
    // Kept so that Restore can put the console's verbosity back after a function changed it.
    if (ConsoleBase* console = GetEngineConsole())
        mVerbosity = console->GetVerbosity();
    // Ends by making the home folder list its files again, so the scene and the world built below
    // can find the new resources by name.
    WriteWorldResources();
    OpenScene("SceneOpen('room')");
    // A failed ASSERT leaves SetUp at once, so no world is built on a scene that did not open.
    // SweepRestarting checks HasFatalFailure after each restart because of exits like this one.
    ASSERT_NE(Find("Box"), nullptr);
    if (mbDlgSystem)
        SetDlgSystem(true);
    // Has to follow the dialog switch: BuildWorld tests whether DlgRun exists, starts the talk
    // graph with it, and adds the graph's heads when mbDlgSystem is set.
    BuildWorld();
    KeepSystemState();
    // The folders the world made under "Localized/" take the open set's state.
    RestoreLanguageState();
}

// Switching on selects the version before the manager starts; switching off goes the other way
// round, so the manager shuts down while its own version is still selected.
void ScriptApiSweepTest::SetDlgSystem(bool on) {
    if (on) {
        EnableDialogSystem20(true);
        DlgManager::Initialize();
        return;
    }
    DlgManager::Shutdown();
    ResetDialogSystemVersion();
}

// Takes the world apart before the engine under it: Lua references are given back while the script
// state still exists, and the base fixture's TearDown comes after the dialogs, subtitles and
// language data have let go.
void ScriptApiSweepTest::TearDown() {
    DropTextWorld();
    // Reset by hand and not left to the destructor, because a restart runs TearDown and SetUp on
    // the same fixture object. BuildLinesWorld fills mpGraphLines only when it is null, so a
    // leftover would carry over to the next engine.
    mpGraphLines.reset();
    DropWorld();
    mpWorldLines.reset();
    // The fixture's language recorder stands in for the folder that lets the current database go.
    LanguageDatabase::ClearCurrent();
    // The dialog manager and UI are the process's: nothing of this engine's run may outlive it.
    sweep_old_dialogs::ResetSwitches();
    DialogManager::Get().DeleteAllInstances();
    DialogUI::Get().ClearAll();
    // So are the walk priorities a case may have switched.
    WalkAnimator::ResetPriorities();
    Application::ClearQuitRequest();
    SceneScriptTest::TearDown();
    // Removes the text services BuildTextWorld may have installed. It follows the base TearDown,
    // so they remain in place while the engine goes down.
    RenderSceneServices::Install(nullptr);
    // The fixture's net recorder stands in for the net folder, whose shutdown frees the HTTP
    // requests the stopped pool never ran.
    FreeUnrunHttpRequests();
}

// Writes the files that the values, heads and agents refer to by name. A resource added for a new
// head belongs in one of these writers, ahead of the directory listing at the end.
void ScriptApiSweepTest::WriteWorldResources() {
    WriteGlowAnimation("pack/default/glow.anm");
    // The chore is half as long as the animation resource it carries, 0.5 against 1.0, and names
    // Box, an agent the opened scene must provide.
    AnimationChoreSpec spec;
    spec.mName = "guard.chore";
    spec.mLength = 0.5f;
    spec.mAgentNames = {"Box"};
    spec.mResourceName = "glow.anm";
    spec.mResourceLength = 1.0f;
    spec.mContributionKnots = {{0.0f, 1.0f}};
    const std::vector<uint8_t> chore = MakeAnimationChoreBytes(spec);
    // Here and in the writers below, an empty byte vector means the file could not be built. The
    // ASSERT returns from the writer it stands in, so no empty file is written.
    ASSERT_FALSE(chore.empty());
    mTree.WriteFile("pack/default/guard.chore", std::string(chore.begin(), chore.end()));
    WriteWorldGraph();
    WriteWorldOldDialog();
    WriteWorldInput();
    WriteSpaceResources();
    WriteWalkResources();
    WriteWorldSoundsAndLanguage();
    WriteWorldLinesGraph();
    WriteTextResources();
    // The home folder lists its files again, the new ones among them.
    FileSysBase::Get()
        ->GetLocationDirectory(FileSysBase::kLocationHome)
        ->Open(String(mTree.Path("pack/default/").c_str()), true, 2);
}

// Main: Intro (start) > Offer (choices) > Hold (waits for ever). Offer's choices: Pick (input,
// shown as "Pick me") > Step (marker) > Deeper (choices: Deep (input) > Secret (notes)); Clock
// (3 s) > Rang; Forever (no end) > Never; "Both" (input, id "Both child") > Beyond (waits for
// ever). Asides: Both (a node bearing the child's name, waits for ever); Act (plays guard.chore) >
// Done (exit). A choice is offered only when its chain leads to a node that acts.
void ScriptApiSweepTest::WriteWorldGraph() {
    // This graph lives just long enough to be turned into bytes. Scripts later meet the copy
    // loaded from talk.dlog, so an edit here reaches them through WriteDlgBytes alone.
    Dlg dlg;
    dlg.mName = "talk.dlog";
    DlgFolder* main = AddDlgFolder(dlg, "Main");
    DlgFolder* asides = AddDlgFolder(dlg, "Asides");
    // Makes a new condition on each call, so no two nodes or choices share one object.
    auto forever = [] {
        auto* condition = new DlgConditionTime();
        condition->mDurationClass = DlgConditionTime::eIndefinitely;
        return condition;
    };
    // Kinds and names pair up by position. Wait nodes get a condition that does not run out, which
    // keeps a run parked on them. The size check is an EXPECT because an ASSERT needs a function
    // returning void, and this one returns the nodes.
    auto chain = [&](DlgFolder& folder, const std::vector<std::string>& kinds, const std::vector<std::string>& names) {
        std::vector<DlgNode*> nodes = AddDlgChain(dlg, folder, kinds, names);
        EXPECT_EQ(nodes.size(), kinds.size()) << names[0];
        for (DlgNode* node : nodes) {
            if (auto* wait = dynamic_cast<DlgNodeWait*>(node))
                wait->AddCondition(forever());
        }
        return nodes;
    };
    // Hangs a choice under a choices node and ties it to the chain it leads to in both directions:
    // the head's mPrev gets the choice's ID, and the choice's mLink gets the head's. The name and
    // the ID text are separate parameters because the choice "Both" needs an ID of its own beside
    // the aside node of that name.
    auto choice = [&](DlgNodeChoices& node, const char* name, const char* id, DlgCondition* condition, DlgNode* head) {
        auto* child = new DlgChoice();
        child->mName = Symbol(name);
        // BuildWorld makes its dlg_ids from the same pair of graph name and ID text, so a changed
        // text here must be changed in kGraphObjects too.
        child->mDlgObjID = MakeDlgObjID("talk.dlog", id);
        child->AddCondition(condition);
        if (head) {
            head->mPrev.mDlgObjID = child->GetID();
            child->mLink.mDlgObjID = head->GetID();
        }
        node.mChoices.AddChild(child);
        return child;
    };
    const std::vector<DlgNode*> intro =
        chain(*main, {"DlgNodeStart", "DlgNodeChoices", "DlgNodeWait"}, {"Intro", "Offer", "Hold"});
    const std::vector<DlgNode*> deeper = chain(*main, {"DlgNodeMarker", "DlgNodeChoices"}, {"Step", "Deeper"});
    const std::vector<DlgNode*> secret = chain(*main, {"DlgNodeNotes", "DlgNodeExit"}, {"Secret", "Gone"});
    const std::vector<DlgNode*> beyond = chain(*main, {"DlgNodeWait"}, {"Beyond"});
    const std::vector<DlgNode*> rang = chain(*main, {"DlgNodeWait"}, {"Rang"});
    const std::vector<DlgNode*> never = chain(*main, {"DlgNodeWait"}, {"Never"});
    chain(*asides, {"DlgNodeWait"}, {"Both"});
    const std::vector<DlgNode*> act = chain(*asides, {"DlgNodeChore", "DlgNodeExit"}, {"Act", "Done"});
    // The code below indexes into these vectors. A short chain has already been reported inside
    // the lambda, so returning quietly loses no failure.
    if (intro.size() != 3 || deeper.size() != 2 || secret.empty() || beyond.empty() || rang.empty() || never.empty() ||
        act.empty())
        return;
    // The cast relies on the list of kinds above: position 1 of the intro chain is the
    // DlgNodeChoices named Offer. The casts of deeper[1] and act[0] rest on their lists in the
    // same way.
    auto* offer = static_cast<DlgNodeChoices*>(intro[1]);
    DlgChoice* pick = choice(*offer, "Pick", "Pick", new DlgConditionInput(), deeper[0]);
    pick->mDlgObjectProps.GetOrCreateProps(1)->SetKeyValue(Symbol("Choice Display Text"), String("Pick me"));
    auto* clock = new DlgConditionTime();
    clock->mSeconds = 3.0f;
    choice(*offer, "Clock", "Clock", clock, rang[0]);
    choice(*offer, "Forever", "Forever", forever(), never[0]);
    choice(*offer, "Both", "Both child", new DlgConditionInput(), beyond[0]);
    choice(*static_cast<DlgNodeChoices*>(deeper[1]), "Deep", "Deep", new DlgConditionInput(), secret[0]);
    static_cast<DlgNodeChore*>(act[0])->mChore = Handle<Chore>("guard.chore");
    // Comes after the last choice is added, so the map covers the four choices of Offer and the
    // one of Deeper before the graph is written.
    dlg.RebuildChildOwnerMap();
    const std::vector<uint8_t> bytes = WriteDlgBytes(dlg);
    ASSERT_FALSE(bytes.empty());
    mTree.WriteFile("pack/default/talk.dlog", std::string(bytes.begin(), bytes.end()));
}

// Fills the script table qvSweepWorld, then evaluates the value and head expressions once and
// keeps the results by reference. Forms use those references, so assigning a table field later
// does not change what a form passes.
void ScriptApiSweepTest::BuildWorld() {
    // Forms refer to values and heads by position, so the lists must start empty; entries left
    // from an earlier build would shift the positions.
    DropWorld();
    // Two controllers are made from the same animation and one is killed, which gives the forms a
    // live and a dead one. "DlgRun and" leaves the run nil where that function does not exist, and
    // looping keeps the sound's controller from reaching its end during a sweep.
    Run("qvSweepState = {} "
        "SceneHide('room', false) "
        "qvSweepWorld = {} "
        "qvSweepWorld.live = AgentFind('Box') "
        "qvSweepWorld.gone = AgentCreate('SweepGone', 'thing.prop') "
        "qvSweepWorld.playing = PlayAnimation('Box', 'glow') "
        "qvSweepWorld.killed = PlayAnimation('Box', 'glow') "
        "ControllerKill(qvSweepWorld.killed) "
        "qvSweepWorld.dlg_ids = {} "
        "qvSweepWorld.run = DlgRun and DlgRun('talk', 'Intro') "
        "qvSweepWorld.sound = SoundPlay('sweep_tone') "
        "ControllerSetLooping(qvSweepWorld.sound, true)");
    lua_State* L = GetScriptState();
    ASSERT_NE(L, nullptr);
    // The destroyed agent: its record stays with the script, the agent goes.
    Agent* gone = Find("SweepGone");
    ASSERT_NE(gone, nullptr);
    ASSERT_NE(gone->GetScene(), nullptr);
    gone->GetScene()->DeleteAgent(gone);
    Agent* box = Find("Box");
    ASSERT_NE(box, nullptr);
    // The table stays at an absolute index. The pushes below move the top of the stack, so a
    // negative index would point at something else from one line to the next.
    lua_getglobal(L, "qvSweepWorld");
    const int32_t world = lua_gettop(L);
    // From here on each push from C++ adds one value and the lua_setfield after it pops that
    // value, so the table is back on top before the next push.
    ASSERT_TRUE(LuaPushPropertySet(L, box->GetSceneProperties()));
    lua_setfield(L, world, "set");
    ASSERT_NE(box->GetScene(), nullptr);
    ASSERT_TRUE(LuaPushSceneHandle(L, box->GetScene()->GetHandle()));
    lua_setfield(L, world, "scene");
    // A resource record whose object is not there.
    ASSERT_TRUE(LuaPushHandle(L, GetResourceHandleByName(String("sweep_missing.prop"), nullptr)));
    lua_setfield(L, world, "missing");
    LuaPushSymbol(L, Symbol("sweep"));
    lua_setfield(L, world, "symbol");
    ASSERT_TRUE(LuaPushHandle(L, Handle<WalkBoxes>(kWorldFloor)));
    lua_setfield(L, world, "floor");
    ASSERT_TRUE(LuaPushHandle(L, Handle<WalkBoxes>(kWorldEmptyFloor)));
    lua_setfield(L, world, "no_floor");
    ASSERT_TRUE(LuaPushHandle(L, Handle<Dlg>("talk.dlog")));
    lua_setfield(L, world, "dlg");
    // The script above created dlg_ids as an empty table. It now lies on top, with each ID text
    // above it in turn, hence the index -2 in the loop.
    lua_getfield(L, world, "dlg_ids");
    for (const char* name : kGraphObjects) {
        lua_pushstring(L, MakeDlgObjID("talk.dlog", name).ToScriptText().c_str());
        lua_setfield(L, -2, name);
    }
    lua_settop(L, 0);

    // Values: each a reference in the globals table, nil as LUA_REFNIL.
    const std::vector<std::pair<std::string, std::string>> values = {
        {"nil", "nil"},
        {"false", "false"},
        {"true", "true"},
        {"0", "0"},
        {"-1", "-1"},
        {"0/0", "0/0"},
        {"1e30", "1e30"},
        {"-1e30", "-1e30"},
        {"''", "''"},
        {"4000 characters", "string.rep('x', 4000)"},
        {"{}", "{}"},
        {"a Symbol", "qvSweepWorld.symbol"},
        {"the live agent", "qvSweepWorld.live"},
        {"a destroyed agent", "qvSweepWorld.gone"},
        {"a playing controller", "qvSweepWorld.playing"},
        {"a killed controller", "qvSweepWorld.killed"},
        {"a missing resource", "qvSweepWorld.missing"},
        {"a non-finite vector", "{x = 0/0, y = 1/0, z = -1/0, w = 0/0}"},
        {"the world mesh", "qvSweepWorld.mesh"},
        {"the world texture", "qvSweepWorld.texture"},
    };
    // A form holds kHead plus a position in this list. The conditional heads are appended after
    // the ten fixed ones, so switching a dialog system on does not renumber those ten.
    std::vector<std::pair<std::string, std::string>> heads = {
        {"'Box'", "'Box'"},
        {"the set", "qvSweepWorld.set"},
        {"the controller", "qvSweepWorld.playing"},
        {"the scene", "qvSweepWorld.scene"},
        {"'guard'", "'guard'"},
        {"the mapper", std::string("'") + kWorldMapper + "'"},
        {"'Eye'", "'Eye'"},
        {"'Chest'", "'Chest'"},
        {"the floor", "qvSweepWorld.floor"},
        {"the sound", "qvSweepWorld.sound"},
    };
    if (mbDlgSystem) {
        heads.push_back({"'talk'", "'talk'"});
        heads.push_back({"the running instance", "qvSweepWorld.run"});
    }
    // Must run before the references are taken: it stores the run's id in qvSweepWorld.old_run,
    // which a head below evaluates.
    StartWorldOldDialog();
    if (mbOldDialogHeads) {
        heads.push_back({"'old'", "'old'"});
        heads.push_back({"the old run", "qvSweepWorld.old_run"});
    }
    // Compiles "return <code>", runs it and keeps the one result as a reference. On an error the
    // message is reported and LUA_REFNIL is returned, so the list of names and the list of
    // references keep the same length and later positions still match.
    auto reference = [L](const std::string& code) {
        const std::string chunk = "return " + code;
        // The || stops at a failed compile, so lua_pcall never runs on an error message. Either
        // way the message is on top when it is read.
        if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            ADD_FAILURE() << code << ": " << lua_tostring(L, -1);
            lua_settop(L, 0);
            return int32_t(LUA_REFNIL);
        }
        // luaL_ref pops the value. For nil it takes no slot and returns LUA_REFNIL, a case
        // PushValue has to treat separately.
        return int32_t(luaL_ref(L, LUA_GLOBALSINDEX));
    };
    for (const auto& [name, code] : values) {
        mValueNames.push_back(name);
        mValueRefs.push_back(reference(code));
    }
    for (const auto& [name, code] : heads) {
        mHeadNames.push_back(name);
        mHeadRefs.push_back(reference(code));
    }
    // kHarness is a chunk that begins with "return", while the lambda needs an expression.
    // Wrapping it in a function that is called on the spot yields the inner function, and that is
    // what gets referenced.
    mHarnessRef = reference(std::string("(function() ") + kHarness + " end)()");
    lua_settop(L, 0);
    BuildSpaceWorld();
    BuildViewWorld();
    BuildWalkWorld();
    BuildTextWorld();
    BuildLinesWorld();
    BuildMeshWorld();
}

// Gives the references back to Lua and empties the lists. Without a script state there is nothing
// to give back, but the lists are still cleared, so no index can reach into a state that is gone.
void ScriptApiSweepTest::DropWorld() {
    lua_State* L = GetScriptState();
    if (L) {
        for (int32_t ref : mValueRefs)
            luaL_unref(L, LUA_GLOBALSINDEX, ref);
        for (int32_t ref : mHeadRefs)
            luaL_unref(L, LUA_GLOBALSINDEX, ref);
        // luaL_unref ignores negative references, so an unset harness and the LUA_REFNIL of nil
        // values need no test here or in the loops above.
        luaL_unref(L, LUA_GLOBALSINDEX, mHarnessRef);
    }
    mValueRefs.clear();
    mValueNames.clear();
    mHeadRefs.clear();
    mHeadNames.clear();
    // -1 means "no world" to RunDecodedCall. It equals LUA_REFNIL, so a harness that failed to
    // load reads the same way.
    mHarnessRef = -1;
}

// Lets Restore choose between repairing in place and a new engine. The && chain stops at the first
// missing piece, so RunOne is not reached without a script state, and the type test catches a
// function that replaced the global table.
bool ScriptApiSweepTest::WorldIntact() {
    Agent* box = Find("Box");
    return GetScriptState() && box && box->GetScene() && Find("Cam") && Find("Shelf") && Find("Eye") && Find("Chest") &&
           Find(kMeshAgent) && Scene::IsOpen(String("room.scene")) && RunOne("return type(qvSweepWorld)") == "table";
}

// A form is a list of indices: below 0 is nil, kHead and up is a head, the rest are values. The
// empty call comes first; then each value is passed alone, eight times over, and three times
// behind each head. With 20 values and 10 heads that is 1 + 20 * (2 + 10) = 241 forms, and the
// full sweep adds 7 for each value, 140 more.
std::vector<std::vector<int32_t>> ScriptApiSweepTest::Forms(bool full) const {
    std::vector<std::vector<int32_t>> forms;
    forms.push_back({});
    const int32_t values = int32_t(mValueRefs.size());
    for (int32_t v = 0; v < values; ++v) {
        forms.push_back({v});
        forms.push_back(std::vector<int32_t>(8, v));
        for (int32_t h = 0; h < int32_t(mHeadRefs.size()); ++h)
            forms.push_back({kHead + h, v, v, v});
        if (full) {
            // Position 0 is left out because {v} already covers it. Position 3 gives {-1, -1, -1,
            // v}, three nils and then the value, so a later argument is tried while the ones
            // before it are absent.
            for (int32_t position = 1; position < 8; ++position) {
                std::vector<int32_t> form(size_t(position), -1);
                form.push_back(v);
                forms.push_back(form);
            }
        }
    }
    return forms;
}

// Writes a form as a readable call for failure messages: {kHead, 3} on AgentHide becomes
// AgentHide('Box', 0), since head 0 is 'Box' and value 3 is 0.
std::string ScriptApiSweepTest::FormText(const char* name, const std::vector<int32_t>& form) const {
    std::string text = std::string(name) + "(";
    for (size_t i = 0; i < form.size(); ++i) {
        if (i)
            text += ", ";
        // The order of the tests needs kHead to be larger than the number of values; otherwise a
        // value's index would be taken for a head.
        const int32_t at = form[i];
        text += at < 0 ? "nil" : (at >= kHead ? mHeadNames[size_t(at - kHead)] : mValueNames[size_t(at)]);
    }
    return text + ")";
}

// Pushes exactly one value whatever the index, so the arguments after it keep their positions.
// LUA_REFNIL has no slot to read, so nil is pushed directly.
void ScriptApiSweepTest::PushValue(int32_t index) {
    lua_State* L = GetScriptState();
    const int32_t ref =
        index < 0 ? LUA_REFNIL : (index >= kHead ? mHeadRefs[size_t(index - kHead)] : mValueRefs[size_t(index)]);
    if (ref == LUA_REFNIL)
        lua_pushnil(L);
    else
        lua_rawgeti(L, LUA_GLOBALSINDEX, ref);
}

// Lays the stack out in the order of the harness's parameters: harness, function, id, arguments.
// The id is the key of the mark in qvSweepState, so it must not repeat among calls whose marks
// have still to be read.
void ScriptApiSweepTest::StartCall(lua_CFunction function, int32_t id, const std::vector<int32_t>& form,
                                   Ptr<ScriptObject>& thread) {
    lua_State* L = GetScriptState();
    // A fatal failure here returns with the thread still unset. SweepFunction looks for it after
    // each start and stops.
    ASSERT_NE(L, nullptr);
    lua_settop(L, 0);
    lua_rawgeti(L, LUA_GLOBALSINDEX, mHarnessRef);
    lua_pushcfunction(L, function);
    lua_pushinteger(L, lua_Integer(id));
    for (int32_t value : form)
        PushValue(value);
    thread = StartScriptThread(L, 1);
    // The state is asked for again and not taken from L, so this line does not rest on the call
    // having left the same state current.
    lua_settop(GetScriptState(), 0);
}

// A raise shows as a dead thread whose mark is not "done". A missing thread or one that is still
// alive counts as not raised, since a sleeper rightly stands at "started". Callers must ask before
// they kill sleepers and before they empty qvSweepState.
bool ScriptApiSweepTest::Raised(ScriptObject* thread, int32_t id) {
    if (!thread || thread->GetThreadState() != ThreadData::eDead)
        return false;
    lua_State* L = GetScriptState();
    lua_getglobal(L, "qvSweepState");
    lua_rawgeti(L, -1, int(id));
    // lua_isstring is false for nil, so a call that left no mark reads as empty text and, on a
    // dead thread, counts as a raise.
    const std::string state = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_settop(L, 0);
    return state != "done";
}

// Judges error-level lines alone; lines at other levels pass whatever their category. The failures
// are non-fatal, so one function can report several bad lines.
void ScriptApiSweepTest::CheckLines(const char* name, const ConsoleCapture& capture) {
    for (const CapturedLine& line : capture.Lines()) {
        if (line.mLevel == kConsoleLevelError && !AllowedCategory(line.Category()))
            ADD_FAILURE() << name << ": a line under \"" << line.Category() << "\": " << line.mText;
    }
}

// A restarting function: each form on a fresh engine, and only the short forms outside the full
// sweep (a restart costs a whole engine start).
void ScriptApiSweepTest::SweepRestarting(const char* name, lua_CFunction function, bool full) {
    // The forms are made once, before the first restart. Their indices stay valid afterwards
    // because each SetUp rebuilds the value and head lists in the same order. Outside the full
    // sweep, the size test keeps the empty call and the single values, 21 of the 241 forms.
    for (const std::vector<int32_t>& form : Forms(full)) {
        if (!full && form.size() > 1)
            continue;
        {
            // The capture and the thread reference belong to this inner block, so both are gone
            // before TearDown takes the engine away.
            ConsoleCapture capture;
            Ptr<ScriptObject> thread;
            StartCall(function, 1, form, thread);
            if (Raised(thread.Get(), 1) && !ExpectedRaise(name, form))
                ADD_FAILURE() << FormText(name, form) << " raised";
            // Let go before the frame, in which the requested restart can take the script state.
            // The mark has to be read ahead of this for the same reason.
            thread = Ptr<ScriptObject>();
            Frame();
            CheckLines(name, capture);
        }
        TearDown();
        SetUp();
        if (HasFatalFailure())
            return;
    }
}

// For callers that push decoded values and note the first one's type themselves. A call without
// arguments passes false, so an in-place vector function may raise on it.
bool ScriptApiSweepTest::ExpectedRaiseFor(const char* name, bool firstIsTable) {
    return kExpectedRaises.count(name) && !firstIsTable;
}

// Finds the type of the first argument from the form itself, because the arguments have left the
// stack by the time the result is judged.
bool ScriptApiSweepTest::ExpectedRaise(const char* name, const std::vector<int32_t>& form) {
    if (!kExpectedRaises.count(name))
        return false;
    // An empty form has no first entry and a negative one stands for nil. Neither is a table, and
    // neither can be used as an index into the lists below.
    if (form.empty() || form[0] < 0)
        return true;
    lua_State* L = GetScriptState();
    const int32_t ref = form[0] >= kHead ? mHeadRefs[size_t(form[0] - kHead)] : mValueRefs[size_t(form[0])];
    lua_rawgeti(L, LUA_GLOBALSINDEX, ref);
    const bool table = lua_istable(L, -1);
    // Takes off just the value that was looked at, so the rest of the stack is as the caller left
    // it.
    lua_pop(L, 1);
    return !table;
}

// Starts the forms side by side on threads of their own, so the three-frame wait is paid once per
// function and not once per form. Form f runs under id f + 1, which ties together its thread, its
// mark in qvSweepState and the text of a failure message.
void ScriptApiSweepTest::SweepFunction(const char* name, lua_CFunction function, bool full) {
    if (kRestartingFunctions.count(name)) {
        SweepRestarting(name, function, full);
        return;
    }
    const std::vector<std::vector<int32_t>> forms = Forms(full);
    ConsoleCapture capture;
    std::vector<Ptr<ScriptObject>> threads(forms.size());
    for (size_t f = 0; f < forms.size(); ++f) {
        StartCall(function, int32_t(f + 1), forms[f], threads[f]);
        if (HasFatalFailure())
            return;
    }
    // Sleepers get three frames, then are killed.
    for (int32_t frame = 0; frame < 3; ++frame)
        Frame();
    for (size_t i = 0; i < threads.size(); ++i) {
        ScriptObject* thread = threads[i].Get();
        // Raised has to be asked before the kill in the second branch: a sleeper killed here is
        // dead with the mark "started", which is exactly what a raise looks like.
        if (Raised(thread, int32_t(i + 1)) && !ExpectedRaise(name, forms[i]))
            ADD_FAILURE() << FormText(name, forms[i]) << " raised";
        else if (thread && thread->GetThreadState() != ThreadData::eDead)
            thread->SetThreadState(ThreadData::eDead);
    }
    threads.clear();
    CheckLines(name, capture);
    // Placement is checked once per function, after its whole set of forms, so a failure names the
    // function but not the form that caused it.
    CheckSpaceNodes(name);
    // Ids begin at 1 again with the next function. An old mark would otherwise be read for a
    // thread that died before it could set its own.
    Run("qvSweepState = {}");
    Frame();
}

// ---- Input: the mapper "pad.imap" ----

void ScriptApiSweepTest::WriteWorldInput() {
    // RestoreInput adds the same three events again to the loaded mapper. A change to one list has
    // to be made in the other, or functions after the first would meet a different mapper.
    InputMapper source;
    source.mName = String(kWorldMapper);
    InputMapper::AddEvent(&source, 768, 0, String("OnPadClick"), -1);
    InputMapper::AddEvent(&source, 65, 1, String("OnPadKey"), 2);
    InputMapper::AddEvent(&source, 1024, 0, String("OnPadStick"), -1);
    const std::vector<uint8_t> bytes = WriteInputMapperBytes(source);
    ASSERT_FALSE(bytes.empty());
    mTree.WriteFile(std::string("pack/default/") + kWorldMapper, std::string(bytes.begin(), bytes.end()));
}

void ScriptApiSweepTest::RestoreInput() {
    // Every mapper off (handlers released), the queue dropped, the world mapper's mappings as written,
    // no controller callbacks.
    InputMapper::ShutdownAll();
    SetGamepadConnectedCallback(nullptr);
    SetGamepadDisconnectedCallback(nullptr);
    Handle<InputMapper> handle{String(kWorldMapper)};
    if (InputMapper* mapper = handle.Get()) {
        // Cleared first, so mappings a function added disappear and the three written ones are not
        // doubled.
        InputMapper::ClearEvents(mapper);
        InputMapper::AddEvent(mapper, 768, 0, String("OnPadClick"), -1);
        InputMapper::AddEvent(mapper, 65, 1, String("OnPadKey"), 2);
        InputMapper::AddEvent(mapper, 1024, 0, String("OnPadStick"), -1);
    }
}

// ---- Older dialogs: "old.dlg" ----

namespace sweep_old_dialogs {

// The switches scripts set and never clear, the UI lists and the test reference.
void ResetSwitches() {
    // Works on the process-wide manager and UI, so it serves both TearDown and the repair between
    // functions. A new switch that scripts can set on either of them belongs here.
    DialogManager& manager = DialogManager::Get();
    manager.mFlags = 0;
    manager.SetChoreAgentRemap({});
    manager.SetExchangeRepeatedCallback(String());
    TimedText::sUseCreateChores = false;
    DialogUI& ui = DialogUI::Get();
    // Runs over the list numbers from 0 to eListCount - 1, so a list added ahead of eListCount in
    // the enum is cleared without a change here.
    for (int32_t list = 0; list < DialogUI::eListCount; ++list)
        ui.GetList(DialogUI::List(list)).ClearAll();
    ui.SetTestCallback(String());
}

} // namespace sweep_old_dialogs

// Talk: start (enter hello: a line; choices ask: guard.chore, link crate, and bye: a line, exit
// trigger 2; exit farewell: a line), offer (choices ask2: a line, user data; wave: guard.chore;
// leave: a line, exit trigger 2), crate (enter story: a line). Solo items: Bark (a line, then
// guard.chore; three notes in two notes, a cutscene, user data), Quiet (silent, one empty
// exchange), Twice (empty: also a dialog's name), Locked (empty; its rule on a game-logic key never
// set fails). Text: greeting.
void ScriptApiSweepTest::WriteWorldOldDialog() {
    // Both databases use the IDs 7001 to 7004, so the dialog's line references resolve in either
    // language and only the text differs.
    const std::vector<uint8_t> english = MakeLangdbBytes({{7001, "", "Ask about the crate"},
                                                          {7002, "Hero", "[warmly] Hello there, friend!"},
                                                          {7003, "", "Say goodbye"},
                                                          {7004, "Hero", "Goodbye."}});
    const std::vector<uint8_t> german = MakeLangdbBytes({{7001, "", "Nach der Kiste fragen"},
                                                         {7002, "Held", "[freundlich] Hallo, mein Freund!"},
                                                         {7003, "", "Verabschieden"},
                                                         {7004, "Held", "Auf Wiedersehen."}});
    ASSERT_FALSE(english.empty());
    ASSERT_FALSE(german.empty());
    mTree.WriteFile("pack/default/dialogs_en.langdb", std::string(english.begin(), english.end()));
    mTree.WriteFile("pack/default/dialogs_de.langdb", std::string(german.begin(), german.end()));

    DialogResource old;
    // The builder adds into old. References it returned, such as talk and bark, are used again
    // after further parts have been added, so they have to stay valid while the resource grows.
    DialogBuilder build(old);
    DialogDialog& talk = build.AddDialog("Talk");
    DialogBranch& start = build.AddBranch(talk, "start");
    build.AddLine(build.AddExchange(build.AddItem(start, DialogBranch::eEnterItems, "hello")), 7002);
    DialogItem& ask = build.AddItem(start, DialogBranch::eChoices, "ask");
    ask.mDispTextProxy.mLangID = 7001;
    // The link is held as a name, which lets it point to the branch crate although that is added
    // further down.
    ask.mBranchLink = "crate";
    build.AddExchange(ask).mhChore = Handle<Chore>("guard.chore");
    DialogItem& bye = build.AddItem(start, DialogBranch::eChoices, "bye");
    bye.mDispTextProxy.mLangID = 7003;
    bye.mExitTrigger = 2;
    build.AddLine(build.AddExchange(bye), 7004);
    build.AddLine(build.AddExchange(build.AddItem(start, DialogBranch::eExitItems, "farewell")), 7004);
    DialogBranch& offer = build.AddBranch(talk, "offer");
    DialogItem& ask2 = build.AddItem(offer, DialogBranch::eChoices, "ask2");
    ask2.mDispTextProxy.mLangID = 7001;
    ask2.mUserData = Symbol("crate_topic");
    build.AddLine(build.AddExchange(ask2), 7002);
    DialogItem& wave = build.AddItem(offer, DialogBranch::eChoices, "wave");
    wave.mDispTextProxy.mLangID = 7001;
    build.AddExchange(wave).mhChore = Handle<Chore>("guard.chore");
    DialogItem& leave = build.AddItem(offer, DialogBranch::eChoices, "leave");
    leave.mDispTextProxy.mLangID = 7003;
    leave.mExitTrigger = 2;
    build.AddLine(build.AddExchange(leave), 7004);
    DialogBranch& crate = build.AddBranch(talk, "crate");
    build.AddLine(build.AddExchange(build.AddItem(crate, DialogBranch::eEnterItems, "story")), 7003);
    DialogItem& bark = build.AddSoloItem("Bark");
    bark.mbCutscene = true;
    bark.mUserData = Symbol("bark_data");
    DialogExchange& barkLine = build.AddExchange(bark);
    build.AddLine(barkLine, 7004);
    // Allocates a note with one entry per pair and hands it to the collection. The ID is drawn
    // from the collection the note then joins, so the notes of one exchange are numbered in one
    // sequence.
    auto note = [](NoteCollection& notes, const std::vector<std::pair<const char*, const char*>>& entries) {
        auto* added = new Note();
        added->miUniqueID = notes.GetNextUniqueID(true);
        for (const auto& [category, text] : entries) {
            auto* entry = new Note::Entry();
            entry->mCategory = category;
            entry->mText = text;
            added->AddEntry(entry);
        }
        notes.AddNote(added);
    };
    note(barkLine.mNotes, {{"voice", "gruff"}, {"pace", "slow"}});
    note(barkLine.mNotes, {{"todo", "record again"}});
    build.AddExchange(bark).mhChore = Handle<Chore>("guard.chore");
    DialogItem& quiet = build.AddSoloItem("Quiet");
    quiet.mbSpoken = false;
    build.AddExchange(quiet);
    build.AddText("greeting", 7002);
    build.AddDialog("Twice");
    build.AddSoloItem("Twice");
    AddSampleRule(build.AddSoloItem("Locked"), "sweep door open");
    // Follows the last addition, so linking sees the complete resource, and precedes the writing
    // of its bytes.
    old.LinkAll();
    old.SetName(String(kWorldOldDialog));
    const std::vector<uint8_t> bytes = MakeDlgBytes(old);
    ASSERT_FALSE(bytes.empty());
    mTree.WriteFile(std::string("pack/default/") + kWorldOldDialog, std::string(bytes.begin(), bytes.end()));
}

// Starts Talk at the branch offer and publishes the resource, the run's id and the exchange UIDs
// in qvSweepWorld. BuildWorld calls it before the heads are referenced; RestoreOldDialogs calls it
// again when a function has disturbed the run.
void ScriptApiSweepTest::StartWorldOldDialog() {
    DialogManager& manager = DialogManager::Get();
    Handle<DialogResource> old{String(kWorldOldDialog)};
    ASSERT_NE(old.Get(), nullptr) << kWorldOldDialog;
    // The run keeps its id across restarts: the heads hold it.
    if (mOldRunID > 0)
        manager.mNextID = mOldRunID;
    // On the first start there is no earlier id and the manager picks one. The check below takes 0
    // or less as a failed start.
    mOldRunID = manager.Start(old, String("Talk"), String("offer"));
    ASSERT_GT(mOldRunID, 0);
    // The update is tied to the state RestoreOldDialogs looks for: without the newer system the
    // run must be current and offer its choices, with it the manager's current id is expected to
    // be -1.
    if (!mbDlgSystem)
        manager.Update();
    lua_State* L = GetScriptState();
    lua_getglobal(L, "qvSweepWorld");
    ASSERT_TRUE(lua_istable(L, -1));
    const int32_t world = lua_gettop(L);
    ASSERT_TRUE(LuaPushHandle(L, old));
    lua_setfield(L, world, "old");
    lua_pushinteger(L, mOldRunID);
    lua_setfield(L, world, "old_run");
    // Each item's first exchange by the item's name (solo items: Bark2 is Bark's second).
    lua_newtable(L);
    for (const auto& entry : old->GetItems()) {
        DialogItem* item = entry.second.Get();
        // The condition tests item before it asks for the exchange count, so an entry whose handle
        // gives no item is passed over. The first exchange gets the bare name and the one at i = 1
        // gets the suffix 2.
        for (int32_t i = 0; item && i < item->mExchanges.GetSize(); ++i) {
            if (DialogExchange* exchange = item->GetExchangeAt(i)) {
                lua_pushinteger(L, lua_Integer(exchange->mUID));
                const std::string key = std::string(item->mName.c_str()) + (i ? std::to_string(i + 1) : "");
                lua_setfield(L, -2, key.c_str());
            }
        }
    }
    // The dialog's UID shares the table with the exchange UIDs, and is 0 when the resource has no
    // dialog at position 0.
    lua_pushinteger(L, lua_Integer(old->GetDialogAt(0) ? old->GetDialogAt(0)->mUID : 0));
    lua_setfield(L, -2, "Talk");
    lua_setfield(L, world, "old_uids");
    lua_settop(L, 0);
}

// Resets the switches in any case, then keeps the run if it is still as started. Restarting it for
// each function would work too but would repeat the whole start for functions that never touch a
// dialog.
void ScriptApiSweepTest::RestoreOldDialogs() {
    sweep_old_dialogs::ResetSwitches();
    DialogManager& manager = DialogManager::Get();
    DialogUI& ui = DialogUI::Get();
    Handle<DialogResource> old{String(kWorldOldDialog)};
    // Scripts change the loaded resource, not its file, so the edit is undone on the loaded
    // object. A null handle is the right value because WriteWorldOldDialog gives no dialog or
    // branch a background chore.
    if (DialogResource* resource = old.Get()) {
        for (const auto& entry : resource->GetDialogs())
            entry.second->mhBackgroundChore = Handle<Chore>();
        for (const auto& entry : resource->GetBranches())
            entry.second->mhBackgroundChore = Handle<Chore>();
    }
    // Adds up the places where the manager may hold an instance: running, pending, and one being
    // started. A sum other than 1 shows that a function started or ended a dialog.
    const size_t instances = manager.mInstances.size() + manager.mPending.size() + (manager.mStartingID != -1 ? 1 : 0);
    DialogInstance* run = manager.FindInstance(mOldRunID);
    // The branch offer has three choices, ask2, wave and leave, so an untouched run still offers
    // 3. Under the newer system the choices are not looked at.
    const bool offering = mbDlgSystem || (run && run->GetNumChoices() == 3);
    if (run && !run->mbFinished && instances == 1 && offering && manager.mCurrentID == (mbDlgSystem ? -1 : mOldRunID))
        return;
    manager.DeleteAllInstances();
    ui.DeleteAllTimedTexts();
    // StartWorldOldDialog asserts that qvSweepWorld is a table. A function may have set the global
    // to nil, so an empty table takes its place first.
    Run("qvSweepWorld = qvSweepWorld or {}");
    StartWorldOldDialog();
}

// ---- Render ----

void ScriptApiSweepTest::RestoreRender() {
    // Writes fixed start values where the system state uses a snapshot. If an engine default among
    // these changes, it has to be followed here, or functions after the first run under different
    // settings than the first.
    Application::SetRenderEnabled(true);
    Application::SetRenderDelay(0);
    RenderDevice::SetGamma(kStartGamma);
    RenderSystemSettings::Reset();
    RenderDevice::SetLetterboxing(true);
    RenderDevice::SetAspectRatio(RenderDevice::kDefaultAspect);
}

// Undoes what one function changed, cheap global state first and the world's parts after. It is
// also the place where a damaged world is noticed, so a sweep must call it between functions even
// when nothing failed.
void ScriptApiSweepTest::Restore() {
    // What a function may have changed goes back.
    Application::ClearQuitRequest();
    // With the quit request above and the load request below, this withdraws what a function asked
    // for and has not yet had, so the next Frame does not carry it out under another function's
    // name.
    GameEngine::SetResetPending(false);
    RequestSaveGameLoad(String());
    FrameClock::SetTimeScale(1.0f);
    RestoreInput();
    RestoreRender();
    if (ConsoleBase* console = GetEngineConsole()) {
        console->SetVerbosity(mVerbosity);
        console->SetLevelAndCategory(0, nullptr);
    }
    // A hidden scene stays hidden in the cache across reopening.
    for (Scene* scene = Scene::GetList().GetFirst(); scene; scene = Scene::List::GetNext(scene))
        scene->SetHidden(false);
    RestoreSystemState();
    RestoreOldDialogs();
    // The repairs in place expect the scene and the agents that WorldIntact lists. If one is
    // missing, the end of this function pays for a whole engine start instead.
    if (WorldIntact()) {
        RestoreWalkWorld();
        RestoreSpaceWorld();
        RestoreViewWorld();
        RestoreTextWorld();
        RestoreMeshWorld();
        return;
    }
    // A world that lost its scene or agents starts again on a fresh engine.
    TearDown();
    SetUp();
}

// Copies the group's linked list and sorts it by name, so the order of the sweep does not depend
// on the order of registration.
void ScriptApiSweepTest::SweepGroup(ScriptFunctionGroupId group, bool full) {
    std::vector<const ScriptFunctionNode*> nodes;
    for (const ScriptFunctionNode* node = GetScriptFunctionGroup(group).mpHead; node; node = node->mpNext)
        nodes.push_back(node);
    std::sort(nodes.begin(), nodes.end(), [](const ScriptFunctionNode* a, const ScriptFunctionNode* b) {
        return std::strcmp(a->mpName, b->mpName) < 0;
    });
    for (const ScriptFunctionNode* node : nodes) {
        // Adds the function's name to failures raised inside helpers, whose own messages do not
        // all carry it.
        SCOPED_TRACE(node->mpName);
        SweepFunction(node->mpName, node->mpFunction, full);
        // Comes before the fatal check, so the state is put back even after a function that
        // failed.
        Restore();
        if (HasFatalFailure())
            return;
    }
}

// ---- The world in space: placement, skeletons ------------------------------------------------------

namespace {

// The world's agents whose placement the sweep checks and puts back.
const char* const kSpaceAgents[] = {"Box", "Shelf", "Cam"};

// Looks at the three position and four rotation floats. std::isfinite rejects NaN and both
// infinities but accepts 1e30, so an agent sent very far away is no failure.
bool IsFinite(const Transform& t) {
    const float values[] = {t.mTrans.x, t.mTrans.y, t.mTrans.z, t.mRot.x, t.mRot.y, t.mRot.z, t.mRot.w};
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

} // namespace

void ScriptApiSweepTest::WriteSpaceResources() {
    const std::vector<uint8_t> arm = MakeDemoArmSkeletonBytes();
    ASSERT_FALSE(arm.empty());
    mTree.WriteFile(std::string("pack/default/") + kDemoArmSkeletonName, std::string(arm.begin(), arm.end()));
}

// The skeleton is made only when Shelf's node holds no instance yet, so building the world twice
// does not add a second one.
void ScriptApiSweepTest::BuildSpaceWorld() {
    // "arm.skl" on Shelf: its joints are named nodes of an agent that is itself attached.
    Agent* shelf = Find("Shelf");
    ASSERT_NE(shelf, nullptr);
    if (!shelf->GetNode()->GetObjData<SkeletonInstance>(Symbol(), false)) {
        Handle<Skeleton> skeleton(kDemoArmSkeletonName);
        ASSERT_NE(skeleton.Get(), nullptr) << kDemoArmSkeletonName;
        ASSERT_NE(SkeletonInstance::Create(skeleton.Get(), shelf, shelf->GetNode()), nullptr);
    }
}

// Asks the scene to restore its own agents, limited by the two flags to placement and visibility.
// Agents outside kSpaceAgents are left to the other restore functions.
void ScriptApiSweepTest::RestoreSpaceWorld() {
    for (const char* name : kSpaceAgents) {
        Agent* agent = Find(name);
        if (agent && agent->GetScene())
            agent->GetScene()->RestoreAgent(agent, Scene::kPlacementFlag | Scene::kVisibilityFlag);
    }
}

// Walks down from the three scene agents and checks each node it reaches. Failures are non-fatal,
// so a single bad parent can bring one line for each node below it.
void ScriptApiSweepTest::CheckSpaceNodes(const char* name) {
    const int32_t limit = 100000;
    for (const char* agentName : kSpaceAgents) {
        Agent* agent = Find(agentName);
        if (!agent || !agent->GetNode())
            continue;
        // Every node from the agent's down: finite local and world transforms; the chain up ends.
        std::vector<Node*> work{agent->GetNode()};
        // The vector grows while it is read, so it is indexed: push_back may move the storage and
        // would break an iterator. The limit ends the walk when child links form a ring.
        for (size_t i = 0; i < work.size() && int32_t(i) < limit; ++i) {
            Node* node = work[i];
            // Local and world are tested separately because finite local values can still overflow
            // once they are combined with those of the parents.
            EXPECT_TRUE(IsFinite(node->mLocalXform)) << name << " left a non-finite local transform on " << agentName;
            EXPECT_TRUE(IsFinite(node->GetGlobalTransform()))
                << name << " left a non-finite world transform on " << agentName;
            // Counts the steps up to the root. In a ring the count stops at 100001, one above the
            // limit, which the check below reports; an ordinary chain ends at a null parent long
            // before.
            int32_t depth = 0;
            for (Node* up = node; up && depth <= limit; up = up->GetParent())
                ++depth;
            EXPECT_LE(depth, limit) << name << " left a parent chain without end";
            for (Node* child = node->GetFirstChild(); child; child = child->GetNextSibling())
                work.push_back(child);
        }
    }
}

// ---- Cameras, cursors, picking ---------------------------------------------------------------------

namespace sweep_view_world {

// Start positions of the two agents made for the view functions. They repeat the coordinates in
// BuildViewWorld's script text, and RestoreViewWorld writes these, so the two must agree.
struct Placement {
    const char* mpName;
    Vector3 mPosition;
};
// Eye stands at the origin facing +z; Chest's unit box stands in front of Cam.
const Placement kViewAgents[] = {{"Eye", {0.0f, 0.0f, 0.0f}}, {"Chest", {0.0f, 1.0f, 3.0f}}};

// Gives null for a missing agent, an agent without a node and a node without a camera alike, so
// callers have a single result to test.
Camera* CameraOf(Agent* agent) {
    return agent && agent->GetNode() ? agent->GetNode()->GetObjData<Camera>(Symbol(), false) : nullptr;
}

} // namespace sweep_view_world

void ScriptApiSweepTest::BuildViewWorld() {
    using namespace sweep_view_world;
    // Both agents are created only when absent, so a world whose agents are already there is not
    // given a second pair.
    if (!Find("Eye"))
        Run("AgentCreate('Eye', 'navlens.prop', {x = 0, y = 0, z = 0}, {x = 0, y = 0, z = 0}, 'room')");
    if (!Find("Chest"))
        Run("AgentCreate('Chest', 'pick.prop', {x = 0, y = 1, z = 3}, {x = 0, y = 0, z = 0}, 'room')");
    ASSERT_NE(CameraOf(Find("Eye")), nullptr);
    ASSERT_NE(CameraOf(Find("Cam")), nullptr);
    // Read from the scene's own camera after the checks above, so RestoreViewWorld puts back what
    // the scene file gave and needs no constant.
    mCamFOV = CameraOf(Find("Cam"))->GetHFOV();
    mCursorProps = Handle<PropertySet>::FromHandleBase(Cursor::GetFirst()->GetBaseProps());
}

void ScriptApiSweepTest::RestoreViewWorld() {
    using namespace sweep_view_world;
    // Field of view and activation go back together, since a function may have changed Cam itself
    // or made another camera, such as Eye, the active one.
    if (Camera* cam = CameraOf(Find("Cam"))) {
        cam->SetFieldOfView(mCamFOV);
        if (Scene* scene = cam->GetScene())
            scene->ActivateCamera(cam);
    }
    for (const Placement& placement : kViewAgents) {
        Agent* agent = Find(placement.mpName);
        if (!agent || !agent->GetNode())
            continue;
        // Replacing the whole local transform puts the rotation back to its default along with the
        // position. The field is written directly, so Invalidate has to follow for the node to
        // take notice.
        agent->GetNode()->mLocalXform = Transform();
        agent->GetNode()->mLocalXform.mTrans = placement.mPosition;
        agent->GetNode()->Invalidate();
    }
    // Cursors are only ever added: cursor 0 is made again with the look the engine gave it.
    Cursor::DestroyAll();
    // DestroyAll leaves no cursor behind, so the default one must exist again before GetFirst is
    // used below.
    Cursor::CreateDefault();
    Cursor::SetMultipleEnabled(false);
    if (!mCursorProps.IsNull())
        Cursor::GetFirst()->SetProps(mCursorProps);
}

// ---- Walk: the floor, walks, physics moves, roll-overs ---------------------------------------------

namespace {

// The floor as written; the undo copies it back over the loaded one.
const WalkBoxes& WorldFloor(const char* name) {
    // The static is built on the first call and keeps the name given then; a later call with
    // another name would get the same floor. Both kinds of caller pass kWorldFloor.
    static const WalkBoxes sFloor = [name] {
        WalkBoxes floor;
        WalkGridSpec spec;
        // 2 x 2 quads of two triangles each make 8, the count BuildWalkWorld checks after loading.
        // That holds because the cut fraction is 0.
        spec.mQuadsX = 2;
        spec.mQuadsZ = 2;
        spec.mCutFraction = 0.0f;
        spec.mHeightNoise = 0.0f;
        GenerateWalkGrid(spec, floor);
        floor.mName = name;
        return floor;
    }();
    return sFloor;
}

} // namespace

void ScriptApiSweepTest::WriteWalkResources() {
    // Works on a copy, so writing the file cannot touch the original that RestoreWalkWorld copies
    // from.
    WalkBoxes floor(WorldFloor(kWorldFloor));
    const std::vector<uint8_t> bytes = floor.WriteFileBytes();
    ASSERT_FALSE(bytes.empty());
    mTree.WriteFile(std::string("pack/default/") + kWorldFloor, std::string(bytes.begin(), bytes.end()));
    WalkBoxes empty;
    empty.mName = kWorldEmptyFloor;
    const std::vector<uint8_t> none = empty.WriteFileBytes();
    ASSERT_FALSE(none.empty());
    mTree.WriteFile(std::string("pack/default/") + kWorldEmptyFloor, std::string(none.begin(), none.end()));
}

void ScriptApiSweepTest::BuildWalkWorld() {
    Scene* room = Scene::FindOpenScene(String("room.scene"));
    ASSERT_NE(room, nullptr);
    Handle<WalkBoxes> floor(kWorldFloor);
    ASSERT_NE(floor.Get(), nullptr) << kWorldFloor;
    // Tests the loaded floor against the grid it was generated from, so a file that reads back
    // incomplete stops the build here and not in some walk function later.
    ASSERT_EQ(floor->GetNumTris(), 8);
    ASSERT_NE(Handle<WalkBoxes>(kWorldEmptyFloor).Get(), nullptr) << kWorldEmptyFloor;
    room->SetWalkBoxes(floor);
}

void ScriptApiSweepTest::RestoreWalkWorld() {
    // Moves are stopped first and the callbacks cleared after, so neither a running move nor its
    // callback carries over into the next function.
    Physics::StopAllMovingAgents(false);
    Physics::GetDoneCallbacks().Clear();
    Cursor::ClearRolloverCallbacks();
    Cursor::ResetRolloverStatus();
    InputMapper::ResetRolloverAgent();
    for (const char* name : kSpaceAgents) {
        // An agent that has no mover is skipped. For the others the path is dropped and the speed
        // scale goes back to 1.
        if (PathMover* mover = PathMover::GetForAgent(Agent::FindAgent(Symbol(name)), false)) {
            mover->SetPath(nullptr);
            mover->mScale = 1.0f;
        }
    }
    Handle<WalkBoxes> floor(kWorldFloor);
    // Assigns into the loaded object and does not swap it, so handles held by scripts and by the
    // scene still refer to the same floor, now with its original content.
    if (WalkBoxes* loaded = floor.Get())
        *loaded = WorldFloor(kWorldFloor);
    if (Scene* room = Scene::FindOpenScene(String("room.scene")))
        room->SetWalkBoxes(floor);
}

// ---- Sounds and language data ----------------------------------------------------------------------

void ScriptApiSweepTest::WriteWorldSoundsAndLanguage() {
    // The same two tones for every test of the process: synthesised once, as that is a large part of a
    // test's start under the sanitizers.
    static const std::vector<std::pair<const char*, std::string>> sTones = [] {
        std::vector<std::pair<const char*, std::string>> tones;
        // The rate 48000 is given to the synthesis and again to the file header, and the two must
        // agree for the length to hold: 0.5 seconds make 24000 samples and 3 seconds make 144000.
        for (const auto& [name, seconds] : {std::pair<const char*, double>{kWorldTone, 0.5}, {"sweep_long.wav", 3.0}}) {
            const std::vector<uint8_t> wav =
                BuildWavFile16(ToPcm16(SynthesizeTone(48000, 440.0, 0.5, seconds)), 1, 48000);
            tones.emplace_back(name, std::string(wav.begin(), wav.end()));
        }
        return tones;
    }();
    for (const auto& [name, wav] : sTones) {
        ASSERT_FALSE(wav.empty());
        mTree.WriteFile(std::string("pack/default/") + name, wav);
    }
    // Older databases: every record flag, both languages, a director's comment to strip.
    const uint32_t ignoreText = LanguageResource::kFlagLipsyncIgnoreText;
    const uint32_t hiddenVoiced = LanguageResource::kFlagHideSubtitles | LanguageResource::kFlagIsVoiced;
    // Records 2 and 3 name the same animation and record 4 names none, so tools that gather files
    // meet a duplicate and a gap. The German database has record 1 alone, which leaves IDs 2 to 4
    // without a counterpart.
    const std::vector<std::pair<std::string, std::vector<OlderRecordSpec>>> databases = {
        {"english.langdb",
         {{1, "Hero", "[smiles] Hello {loud}", "hello.anm", "hello.vox", ignoreText},
          {2, "Guard", "Halt.", "shared.anm", "", hiddenVoiced},
          {3, "Guard", "Again.", "shared.anm", "", LanguageResource::kFlagSynthesized},
          {4, "Crow", "Caw.", "", "caw.vox", LanguageResource::kFlagIsSilent, true}}},
        {"german.langdb", {{1, "Held", "[freundlich] Hallo", "hello.anm", "hallo.vox", ignoreText}}},
    };
    for (const auto& [name, records] : databases) {
        const std::vector<uint8_t> bytes = MakeLangdbBytes(records);
        ASSERT_FALSE(bytes.empty()) << name;
        mTree.WriteFile("pack/default/" + name, std::string(bytes.begin(), bytes.end()));
    }
    for (const char* folder : {"english", "german", "director"})
        mTree.MakeFolder(std::string("pack/default/Localized/") + folder);
    // Newer line 12 (project 0, database 0): the language's number in the low byte, the director's
    // comments as the database's first localisation (bit 8).
    mpWorldLines = std::make_shared<LanguageDB>();
    // The director's variant carries 1 | (1 << 8) = 257: the low byte is 1, as for the plain
    // English variant, and bit 8 tells it apart from that one.
    FillLanguageDB(*mpWorldLines, 0, 0,
                   {LineRecordSpec(12, 0,
                                   {{"Hero", "[aside] Plain line", 1},
                                    {"Director", "Director's line", 1 | (1u << 8)},
                                    {"Held", "Deutsche Zeile", 2}})},
                   {"director"});
}

// ---- Text, subtitles, dictionary ---------------------------------------------------------------------

namespace {

// The render folder's text module alone: the world's text agents get real text objects, while the
// engine keeps drawing nothing else (its other render modules stay least).
class SweepTextServices : public RenderSceneServices {
public:
    void CreateTextForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) override {
        mProvider.CreateTextForAgent(agent, moduleTemplate);
    }
    bool SetAgentTextPlaybackController(Agent* agent, PlaybackController* controller) override {
        return mProvider.SetAgentTextPlaybackController(agent, controller);
    }

private:
    // Reached through the two overrides above and nowhere else; the remaining services stay those
    // of the base class.
    RenderSceneProvider mProvider;
};
// A static object, so the pointer BuildTextWorld installs stays valid for the whole engine run
// until TearDown installs null.
SweepTextServices sSweepTextServices;

} // namespace

void ScriptApiSweepTest::WriteTextResources() {
    const std::vector<uint8_t> font = MakeGeneratedFontBytes(MakeFixedFontSpec("sign.font"));
    ASSERT_FALSE(font.empty());
    mTree.WriteFile("pack/default/sign.font", std::string(font.begin(), font.end()));
    // Record 40 has brackets at the start and in the middle, 41 one that never closes. 42 and 43
    // leave two fields empty to reach the flags behind them.
    const std::vector<uint8_t> lines =
        MakeLangdbBytes({{40, "Hero", "[calm] Hello there [aside] friend"},
                         {41, "Hero", "Unclosed [span"},
                         {42, "Hero", "Hidden line", "", "", LanguageRes::kFlagHideSubtitles},
                         {43, "Hero", "Silent line", "", "", LanguageRes::kFlagIsSilent}});
    ASSERT_FALSE(lines.empty());
    mTree.WriteFile("pack/default/sweep_lines.langdb", std::string(lines.begin(), lines.end()));
    const std::vector<uint8_t> words = MakeDictionaryFixtureBytes();
    mTree.WriteFile("pack/default/words.dict", std::string(words.begin(), words.end()));
}

void ScriptApiSweepTest::BuildTextWorld() {
    if (mbTextWorld || mbSubtitleWorld) {
        // Installed before Sign is created, so that the agent gets a real text object, which the
        // checks below then ask for.
        RenderSceneServices::Install(&sSweepTextServices);
        if (!Find("Sign"))
            Run("AgentCreate('Sign', 'sign.prop')");
        RenderObject_Text* text = RenderObject_Text::FindForAgent(Find("Sign"));
        ASSERT_NE(text, nullptr);
        ASSERT_NE(text->mhFont.Get(), nullptr);
        Run("qvSweepWorld.sign = AgentFind('Sign')");
    }
    // Runs even when no text world was asked for, because it is the one place that resets the
    // static text state and makes the subtitle.
    RestoreTextWorld();
}

// The subtitle goes before the controller it was displayed with, and both go before the current
// database is cleared.
void ScriptApiSweepTest::DropTextWorld() {
    mpWorldSubtitle.reset();
    mpWorldLine = nullptr;
    if (mbSubtitleWorld)
        LanguageDatabase::ClearCurrent();
}

// Builds the subtitle world from nothing each time, so it serves both the first set-up and the
// repair between functions.
void ScriptApiSweepTest::RestoreTextWorld() {
    DropTextWorld();
    Subtitle::ClearCallbackLists();
    Subtitle::ClearSequences();
    RenderObject_Text::SetRenderEmptyCharacters(false);
    RenderObject_Text::SetRefreshFrame(0);
    WordDictionary::Get().Reset();
    if (!mbSubtitleWorld)
        return;
    // Must come before Display: the subtitle asks for 40.langres, and the text checked at the end
    // is that of record 40 in this database.
    LanguageDatabase::SetCurrent(String("sweep_lines.langdb"));
    mpWorldLine = new PlaybackController();
    mpWorldLine->SetLength(2.0f);
    // Forces the world's subtitle to ID 0 after each restore, however many IDs a function used up.
    // The second call, with 1, lets later subtitles start behind it.
    Subtitle::SetNextIDForTests(0);
    mpWorldSubtitle = std::make_unique<Subtitle>();
    mpWorldSubtitle->Display(mpWorldLine.Get(), Handle<LanguageResource>("40.langres"));
    Subtitle::SetNextIDForTests(1);
    EXPECT_EQ(mpWorldSubtitle->GetID(), 0);
    EXPECT_FALSE(mpWorldSubtitle->GetText().empty()) << "record 40 of sweep_lines.langdb";
}

// ---- The query graph "lines.dlog" ---------------------------------------------------------------------

void ScriptApiSweepTest::WriteWorldLinesGraph() {
    Dlg dlg;
    dlg.mName = "lines.dlog";
    DlgFolder* talk = AddDlgFolder(dlg, "Talk");
    DlgFolder* aside = AddDlgFolder(dlg, "Aside");
    const std::vector<DlgNode*> nodes = AddDlgChain(
        dlg, *talk,
        {"DlgNodeStart", "DlgNodeExchange", "DlgNodeText", "DlgNodeExchange", "DlgNodeExchange", "DlgNodeExit"},
        {"Begin", "Chat", "Sign", "Hush", "Empty", "End"});
    const std::vector<DlgNode*> notes = AddDlgChain(dlg, *aside, {"DlgNodeNotes"}, {"Note"});
    // The nodes are indexed and cast below by their place in the list of kinds, so both sizes must
    // be right first.
    ASSERT_EQ(nodes.size(), 6u);
    ASSERT_EQ(notes.size(), 1u);
    auto* chat = static_cast<DlgNodeExchange*>(nodes[1]);
    // The numbers are line IDs from the database BuildLinesWorld fills: Chat has 1 to 3, Sign has
    // 4 and Hush has 2 alone, with a chore. Empty gets none, so a query also meets an exchange
    // without lines.
    FillExchange(*chat, {1, 2, 3});
    chat->mDlgObjectProps.GetOrCreateProps(DlgObjectProps::eUserProps)->SetKeyValue(Symbol("Mood"), String("calm"));
    static_cast<DlgNodeText*>(nodes[2])->mLangResProxy.mID = 4;
    FillExchange(*static_cast<DlgNodeExchange*>(nodes[3]), {2}, {}, "guard.chore");
    // Uses the key Mood as Chat does but with another value, so a query by user property has two
    // nodes to tell apart.
    notes[0]
        ->mDlgObjectProps.GetOrCreateProps(DlgObjectProps::eUserProps)
        ->SetKeyValue(Symbol("Mood"), String("stern"));
    dlg.RebuildChildOwnerMap();
    const std::vector<uint8_t> bytes = WriteDlgBytes(dlg);
    ASSERT_FALSE(bytes.empty());
    mTree.WriteFile("pack/default/lines.dlog", std::string(bytes.begin(), bytes.end()));
}

// Adds the line records, the graph's handle and its ID texts for scripts. It needs the newer
// dialog system and does nothing without it.
void ScriptApiSweepTest::BuildLinesWorld() {
    if (!mbDlgSystem)
        return;
    constexpr uint32_t kVoiced = LanguageRes::kFlagIsVoiced;
    constexpr uint32_t kSilent = LanguageRes::kFlagIsSilent;
    auto line = [](uint32_t id, const char* prefix, const char* text, uint32_t flags) {
        LineRecordSpec spec;
        spec.mID = id;
        spec.mFlags = flags;
        spec.mVariants.push_back({prefix, text, 1});
        return spec;
    };
    // Made once per engine: a second build reuses it, and TearDown resets the pointer so that the
    // next engine fills its own.
    if (!mpGraphLines) {
        mpGraphLines = std::make_unique<LanguageDB>();
        FillLanguageDB(*mpGraphLines, 1, 0,
                       {line(1, "Pia", "Hello", kVoiced), line(2, "Ed", "(nods)", kVoiced | kSilent),
                        line(3, "Pia", "Bye", kVoiced), line(4, "", "Mind the [painted] sign", 0)});
    }
    lua_State* L = GetScriptState();
    lua_getglobal(L, "qvSweepWorld");
    ASSERT_TRUE(LuaPushHandle(L, Handle<Dlg>("lines.dlog")));
    lua_setfield(L, -2, "lines");
    lua_newtable(L);
    for (const char* name : {"Begin", "Chat", "Sign", "Hush", "Empty", "End", "Note"}) {
        lua_pushstring(L, MakeDlgObjID("lines.dlog", name).ToScriptText().c_str());
        lua_setfield(L, -2, name);
    }
    lua_setfield(L, -2, "line_ids");
    lua_settop(L, 0);
}

// ---- Decoded calls ------------------------------------------------------------------------------

namespace script_api_decoded_calls {

// Argument tags (the tag byte modulo 8).
enum Tag : uint8_t {
    // These numbers are part of the byte format: EncodeCall writes them and PushDecodedValue reads
    // them. With eight tags a byte of 9 gives 9 % 8 = 1, a value. A ninth tag would change the
    // modulo and with it the meaning of stored inputs.
    kTagNil,
    kTagValue,   // the sweep's value (next byte modulo their count)
    kTagHead,    // the sweep's head (next byte modulo their count)
    kTagNumber,  // a number of the list below (next byte modulo its length)
    kTagDouble,  // the next eight bytes as a double
    kTagString,  // a length (two bytes, modulo kMaxString + 1), a pattern (a byte: its length up to
                 // kMaxPattern, then its bytes) repeated to that length
    kTagTable,   // next byte: entry count (low nibble modulo 9), keys (bits 4-5: array, x/y/z/w, mixed)
    kTagBoolean, // next byte's low bit
    kTagCount
};

constexpr size_t kMaxString = 8192;
constexpr size_t kMaxPattern = 64;
// A table at depth 8 is still pushed but stays empty, which ends the recursion.
constexpr int32_t kMaxDepth = 8;
// As long as the longest form Forms makes, so an encoded form of eight arguments keeps its count:
// 8 % 9 = 8.
constexpr int32_t kMaxArguments = 8;
// Values pushed for one call, tables' entries included: bounds the work a short input can ask for.
constexpr int32_t kValueBudget = 256;

// A byte picks an entry modulo the length of the list, so adding or removing one changes which
// number an existing input stands for.
const double kNumbers[] = {0.0,
                           -0.0,
                           1.0,
                           -1.0,
                           2.0,
                           0.5,
                           0.3,
                           90.0,
                           360.0,
                           1e30,
                           -1e30,
                           std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<float>::denorm_min(),
                           2147483647.0,
                           2147483648.0,
                           -2147483649.0,
                           4294967296.0,
                           768.0,
                           1024.0,
                           65.0,
                           1e-7};

const char* const kVectorKeys[] = {"x", "y", "z", "w"};

} // namespace script_api_decoded_calls

// Gathers the groups and sorts them by name. The position in this list is what the first two bytes
// of an input select, so a newly registered function shifts the meaning of inputs for the
// functions sorted after it.
std::vector<const ScriptFunctionNode*> ScriptApiSweepTest::RegisteredFunctions() {
    std::vector<const ScriptFunctionNode*> nodes;
    for (int32_t group = 0; group < kScriptGroupCount; ++group) {
        for (const ScriptFunctionNode* node = GetScriptFunctionGroup(ScriptFunctionGroupId(group)).mpHead; node;
             node = node->mpNext)
            nodes.push_back(node);
    }
    std::sort(nodes.begin(), nodes.end(), [](const ScriptFunctionNode* a, const ScriptFunctionNode* b) {
        return std::strcmp(a->mpName, b->mpName) < 0;
    });
    return nodes;
}

// Reads one tag and pushes exactly one value, calling itself for the entries of a table. The
// budget is passed by reference, so nested tables and the arguments of one call draw on the same
// count.
void ScriptApiSweepTest::PushDecodedValue(DecodedCallBytes& in, int32_t depth, int32_t& budget) {
    using namespace script_api_decoded_calls;
    lua_State* L = GetScriptState();
    // Nil costs one as well. The budget is tested in the table loop and not here, so the top-level
    // arguments are still pushed once it is used up; the total can then pass 256 by the few that
    // remain.
    --budget;
    const uint8_t tag = uint8_t(in.Byte() % kTagCount);
    switch (tag) {
    case kTagValue:
        // An empty list would make the modulo divide by zero; -1 makes PushValue push nil instead.
        PushValue(mValueRefs.empty() ? -1 : int32_t(in.Byte() % mValueRefs.size()));
        return;
    case kTagHead:
        PushValue(mHeadRefs.empty() ? -1 : kHead + int32_t(in.Byte() % mHeadRefs.size()));
        return;
    case kTagNumber:
        lua_pushnumber(L, kNumbers[in.Byte() % std::size(kNumbers)]);
        return;
    case kTagDouble:
        lua_pushnumber(L, in.Double());
        return;
    case kTagString: {
        // A few input bytes can ask for a long text: length 5 with the pattern "ab" gives "ababa",
        // and the longest result has 8192 characters.
        const size_t length = in.Short() % (kMaxString + 1);
        const size_t patternLength = in.Byte() % (kMaxPattern + 1);
        std::string pattern;
        for (size_t i = 0; i < patternLength; ++i)
            pattern.push_back(char(in.Byte()));
        // The loop below takes i modulo the pattern's length, so an empty pattern must not reach
        // it.
        if (pattern.empty())
            pattern = "x";
        std::string text(length, '\0');
        for (size_t i = 0; i < length; ++i)
            text[i] = pattern[i % pattern.size()];
        // Pushed with its length, because the pattern may contain zero bytes that would cut a
        // plain C string short.
        lua_pushlstring(L, text.data(), text.size());
        return;
    }
    case kTagTable: {
        // One byte describes the table. 0x23 means three entries with mixed keys: 1, "y" and 3. A
        // low nibble of 15 gives 15 % 9 = 6 entries.
        const uint8_t shape = in.Byte();
        const int32_t count = (shape & 0x0f) % 9;
        const int32_t keys = (shape >> 4) & 3;
        lua_createtable(L, 0, 0);
        for (int32_t i = 0; i < count && depth < kMaxDepth && budget > 0; ++i) {
            // The names run out after w, so a named table with six entries has the keys x, y, z,
            // w, 5 and 6.
            const bool named = keys == 1 || (keys == 2 && (i & 1));
            if (named && i < int32_t(std::size(kVectorKeys)))
                lua_pushstring(L, kVectorKeys[i]);
            else
                lua_pushinteger(L, lua_Integer(i + 1));
            PushDecodedValue(in, depth + 1, budget);
            // The stack holds table, key and value, hence -3. Keys are strings or integers here,
            // so the store cannot fail on a nil or NaN key, and a nil value simply leaves the
            // entry absent.
            lua_rawset(L, -3);
        }
        return;
    }
    case kTagBoolean:
        lua_pushboolean(L, in.Byte() & 1);
        return;
    default:
        lua_pushnil(L);
        return;
    }
}

// Runs one call taken from the input: two bytes choose the function, one the number of arguments,
// and the rest are tagged values. The checks are those of the sweep, with one thread and the id 1.
void ScriptApiSweepTest::RunDecodedCall(const uint8_t* data, size_t size) {
    using namespace script_api_decoded_calls;
    const std::vector<const ScriptFunctionNode*> functions = RegisteredFunctions();
    lua_State* L = GetScriptState();
    if (functions.empty() || !L || mHarnessRef == -1) {
        ADD_FAILURE() << "no registered function or no world";
        return;
    }
    // The fixture's own logs would keep every line of a long run.
    EngineLog::Calls().clear();
    EngineLog::Lines().clear();
    DecodedCallBytes in{data, size, 0};
    // The modulo makes any two bytes name a registered function, so no input is rejected for its
    // index.
    const ScriptFunctionNode* node = functions[in.Short() % functions.size()];
    const int32_t count = int32_t(in.Byte() % (kMaxArguments + 1));
    const bool restarting = kRestartingFunctions.count(node->mpName) != 0;
    {
        ConsoleCapture capture;
        lua_settop(L, 0);
        lua_rawgeti(L, LUA_GLOBALSINDEX, mHarnessRef);
        lua_pushcfunction(L, node->mpFunction);
        lua_pushinteger(L, 1);
        // The first argument's type is noted while it is on top of the stack; later arguments
        // cover it and the stack is cleared after the start.
        bool firstIsTable = false;
        int32_t budget = kValueBudget;
        for (int32_t i = 0; i < count; ++i) {
            PushDecodedValue(in, 0, budget);
            if (i == 0)
                firstIsTable = lua_istable(L, -1);
        }
        const bool raiseExpected = ExpectedRaiseFor(node->mpName, firstIsTable);
        Ptr<ScriptObject> thread = StartScriptThread(L, 1);
        lua_settop(GetScriptState(), 0);
        if (restarting) {
            // The state goes at the next frame: the call's own part has run.
            if (Raised(thread.Get(), 1) && !raiseExpected)
                ADD_FAILURE() << node->mpName << " with " << count << " decoded arguments raised";
            thread = Ptr<ScriptObject>();
            Frame();
            CheckLines(node->mpName, capture);
        } else {
            // The mark is read after the three frames, so a raise by a thread that slept and woke
            // within them is caught too.
            for (int32_t frame = 0; frame < 3; ++frame)
                Frame();
            if (Raised(thread.Get(), 1) && !raiseExpected)
                ADD_FAILURE() << node->mpName << " with " << count << " decoded arguments raised";
            else if (thread && thread->GetThreadState() != ThreadData::eDead)
                thread->SetThreadState(ThreadData::eDead);
            thread = Ptr<ScriptObject>();
            CheckLines(node->mpName, capture);
            CheckSpaceNodes(node->mpName);
        }
    }
    // Stands outside the block above, so the capture has ended before the engine goes. The fresh
    // world needs no Restore, which is why this path returns here.
    if (restarting) {
        TearDown();
        SetUp();
        return;
    }
    Run("qvSweepState = {}");
    Frame();
    Restore();
}

// Writes a form in the bytes RunDecodedCall reads. Index 300 with the form {3} becomes 44, 1, 1,
// 1, 3: the index low byte first (44 + 1 * 256), one argument, the tag for a value, and its
// position. Index, count and positions are cut to their byte widths, so larger ones would come
// back as something else.
std::vector<uint8_t> ScriptApiSweepTest::EncodeCall(size_t index, const std::vector<int32_t>& form) {
    using namespace script_api_decoded_calls;
    std::vector<uint8_t> bytes = {uint8_t(index & 0xff), uint8_t((index >> 8) & 0xff), uint8_t(form.size())};
    for (int32_t value : form) {
        if (value < 0) {
            bytes.push_back(kTagNil);
        } else if (value >= kHead) {
            bytes.push_back(kTagHead);
            bytes.push_back(uint8_t(value - kHead));
        } else {
            bytes.push_back(kTagValue);
            bytes.push_back(uint8_t(value));
        }
    }
    return bytes;
}

// Makes one seed per registered function, with the shape of its arguments rotating by i % 4: none,
// one value, the same value eight times, or a head followed by three values. The counts come from
// constants and not from the lists, so seeds can be made before a world is built.
std::vector<std::vector<uint8_t>> ScriptApiSweepTest::DecodedCallSeeds() {
    const std::vector<const ScriptFunctionNode*> functions = RegisteredFunctions();
    std::vector<std::vector<uint8_t>> seeds;
    for (size_t i = 0; i < functions.size(); ++i) {
        const int32_t value = int32_t(i % kSweepValueCount);
        const int32_t head = kHead + int32_t(i % kSweepHeadCount);
        std::vector<int32_t> form;
        switch (i % 4) {
        case 1:
            form = {value};
            break;
        case 2:
            form = std::vector<int32_t>(8, value);
            break;
        case 3:
            form = {head, value, value, value};
            break;
        default:
            break;
        }
        seeds.push_back(EncodeCall(i, form));
    }
    return seeds;
}

// ---- Meshes and textures -----------------------------------------------------------------------------

namespace {

constexpr const char* kSweepMeshName = "sweep.d3dmesh";
// Opaque grey: read from the lowest byte up, as for the texel below, it is 128, 128, 128, 255.
constexpr uint32_t kSweepOpaque = 0xFF808080u;
constexpr uint32_t kSweepFirstTexel = 0xFF1E140Au; // bytes 10, 20, 30, 255
const char* const kSweepDiffuse[] = {"sweep_a.d3dtx", "sweep_b.d3dtx"};
const char* const kSweepLightMaps[] = {"lm_000.d3dtx", "lm_001.d3dtx", "lm_002.d3dtx"};
const char* const kSweepNewLightMaps[] = {"new_000.d3dtx", "new_001.d3dtx", "new_002.d3dtx"};
constexpr int32_t kSweepAlphaModes[] = {2, 3}; // neither blends: the agent stays opaque
const Color kSweepOutlines[] = {Color{1.0f, 0.0f, 0.0f, 1.0f}, Color{0.0f, 1.0f, 0.0f, 1.0f}};
// RestoreMeshWorld removes these keys from the scene's set and from the agent's. A function that
// writes another render key needs it listed here, or the value stays for the functions after it.
const Symbol kSweepKeys[] = {Symbol("Light Groups"), Symbol("Render Lighting Groups"),
                             Symbol("Render LightMap Overrides"), Symbol("Render Constant Alpha")};

// Builds a 4 x 4 image row by row, indexed as y * 4 + x. In the first diffuse texture columns 2
// and 3 are zero, 8 of the 16 texels, and texel 0 has a colour of its own, so a lookup there can
// be told from the grey.
std::vector<uint32_t> SweepTexels(const char* name) {
    std::vector<uint32_t> texels(16, kSweepOpaque);
    if (std::string(name) == kSweepDiffuse[0]) {
        for (uint32_t y = 0; y < 4; ++y)
            texels[y * 4 + 2] = texels[y * 4 + 3] = 0; // the right half clear
        texels[0] = kSweepFirstTexel;
    }
    return texels;
}

// The object under that name in the cache: a new record, or the record a handle made before (whose
// object went).
void PutInCache(const char* name, void* object, TypeDescription* type) {
    ObjectCache* cache = ObjectCache::Get();
    HandleObjectInfo* info = cache->FindObjectInfo(String(name));
    // Filling the empty record in place lets handles that already point to it find the new object.
    if (info && !cache->IsEmptyInfo(info))
        info->SetObject(object);
    else
        cache->AddObject(String(name), object, type);
}

// The texture of that name with its switches as made, made (again) when it is not there.
void EnsureSweepTexture(const char* name) {
    HandleObjectInfo* info = ObjectCache::Get()->FindObjectInfo(String(name));
    // A missing record and a record without an object both end as null here, so they share the
    // path that makes a new texture.
    if (auto* texture = static_cast<K3Texture*>(info ? info->GetObject() : nullptr)) {
        texture->SetMipMapped(true);
        texture->SetSamplerState(K3SamplerStateBlock());
        texture->SetPixelCopy(4, 4, SweepTexels(name));
        return;
    }
    auto* texture = new K3Texture();
    texture->SetName(String(name));
    texture->SetPixelCopy(4, 4, SweepTexels(name));
    PutInCache(name, texture, GetK3TextureDescription());
}

D3DMeshTexture SweepTextureRecord(const char* name, uint32_t flags) {
    D3DMeshTexture record;
    record.mName = Handle<K3Texture>(name);
    record.mFlags.Set(flags);
    record.mBoundingBox.mMin = Vector3{-1.0f, -1.0f, -1.0f};
    record.mBoundingBox.mMax = Vector3{1.0f, 1.0f, 1.0f};
    record.mBoundingSphere.mRadius = 1.0f;
    return record;
}

// The mesh written with the engine's mesh writer and read back; null when it does not read back.
D3DMesh* ReadSweepMesh() {
    D3DMesh mesh;
    mesh.mName = kSweepMeshName;
    for (const char* name : kSweepDiffuse)
        mesh.mTextures[eMeshTextureDiffuse].Add(SweepTextureRecord(name, D3DMeshTexture::eFlagHasNonLightmap));
    for (const char* name : kSweepLightMaps)
        mesh.mTextures[eMeshTextureLightMap].Add(SweepTextureRecord(name, D3DMeshTexture::eFlagHasLightmap));
    // Triangle set i uses diffuse texture i and light map i. There are three light maps and two
    // sets, so the third light map is in the mesh but no set refers to it.
    for (int32_t i = 0; i < 2; ++i) {
        D3DMeshTriangleSet set;
        set.mTxIndex[eMeshTextureDiffuse] = i;
        set.mTxIndex[eMeshTextureLightMap] = i;
        set.mAlphaMode = kSweepAlphaModes[i];
        set.mToonOutlineColor = kSweepOutlines[i];
        mesh.mTriangleSets.Add(set);
    }
    // 16 vertices: 4 of colour alpha 255, 12 of alpha 0.
    MeshFileBuffers buffers;
    // Six indices make two triangles. The 16 positions are zero, so the mesh has data to read but
    // no extent.
    buffers.mIndex = MakePlainIndexBuffer(std::vector<uint16_t>{0, 1, 2, 3, 4, 5});
    MeshFileBuffer& positions = buffers.mStreams[D3DMesh::kSlotPosition];
    positions = MakePlainFloatStream(std::vector<float>(16 * 3, 0.0f), 3, 0);
    positions.mUsage = K3VertexBuffer::eUsageMemory;
    std::vector<uint8_t> colours;
    for (int32_t i = 0; i < 16; ++i)
        colours.insert(colours.end(), {255, 255, 255, uint8_t(i < 4 ? 255 : 0)});
    MeshFileBuffer& colour = buffers.mStreams[D3DMesh::kSlotColor];
    // 16 vertices of 4 bytes each match the 64 bytes collected above.
    colour = MakeRawVertexStream(16, 4, 0, 0, colours);
    colour.mComponents[5] = K3VertexComponent{0, 4, K3VertexComponent::eVTypeU8};
    colour.mUsage = K3VertexBuffer::eUsageMemory;
    std::vector<uint8_t> bytes = MakeMeshFileBytes(mesh, buffers);
    if (bytes.empty())
        return nullptr;
    FileInterface_MemBuffer file;
    file.Init(bytes.data(), int32_t(bytes.size()), 0, false);
    file.SetName(mesh.mName.c_str());
    MetaStream stream;
    if (!stream.OpenFile(&file, MetaStream::eModeRead))
        return nullptr;
    // Owned here until it is returned: the failure path deletes it, and on success the caller
    // hands it to the cache.
    auto* read = new D3DMesh();
    if (PerformMetaOperation(read, GetD3DMeshDescription(), nullptr, eMetaOpSerialize, &stream) != eOpDone ||
        stream.HasError()) {
        delete read;
        return nullptr;
    }
    return read;
}

} // namespace

void ScriptApiSweepTest::BuildMeshWorld() {
    // The textures are in the cache before the mesh that refers to them by name is read.
    for (const char* name : kSweepDiffuse)
        EnsureSweepTexture(name);
    for (const char* name : kSweepLightMaps)
        EnsureSweepTexture(name);
    for (const char* name : kSweepNewLightMaps)
        EnsureSweepTexture(name);
    HandleObjectInfo* meshInfo = ObjectCache::Get()->FindObjectInfo(String(kWorldMesh));
    // The cache may know the name without holding an object, so both are tested before the mesh is
    // built again.
    if (!meshInfo || !meshInfo->GetObject()) {
        D3DMesh* read = ReadSweepMesh();
        ASSERT_NE(read, nullptr) << kWorldMesh << " does not read back";
        PutInCache(kWorldMesh, read, GetD3DMeshDescription());
    }
    Handle<D3DMesh> mesh{String(kWorldMesh)};
    ASSERT_NE(mesh.Get(), nullptr);
    if (!Find(kMeshAgent))
        Run(std::string("AgentCreate('") + kMeshAgent + "', 'thing.prop')");
    Agent* box = Find(kMeshAgent);
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->GetProps(), nullptr);
    // The sweep's engine makes no render objects of its own: the agent gets its mesh module here.
    RenderObject_Mesh::SetupAgent(box, Handle<PropertySet>("module_renderable.prop"));
    // Set after the agent has its mesh module. The property change is delivered by
    // ProcessPendingCallbacks on the next line, so the checks on the render object have to wait
    // for that call.
    box->GetProps()->SetKeyValue(Symbol("D3D Mesh"), mesh);
    PropertySet::ProcessPendingCallbacks();
    RenderObject_Mesh* object = RenderObject_Mesh::FindForAgent(box);
    ASSERT_NE(object, nullptr) << kMeshAgent << " has no mesh render object";
    // Two instances match the mesh's two diffuse textures; another number means the mesh did not
    // reach the render object.
    ASSERT_EQ(object->GetTextureInstanceCount(), 2);
    lua_State* L = GetScriptState();
    lua_getglobal(L, "qvSweepWorld");
    ASSERT_TRUE(lua_istable(L, -1));
    ASSERT_TRUE(LuaPushHandle(L, mesh));
    lua_setfield(L, -2, "mesh");
    ASSERT_TRUE(LuaPushHandle(L, Handle<K3Texture>(kSweepDiffuse[0])));
    lua_setfield(L, -2, "texture");
    lua_settop(L, 0);
}

// Puts textures, the loaded mesh, property keys and the render object back in turn. The values
// come from the constants the mesh was built with, so a change there carries over to the repair.
void ScriptApiSweepTest::RestoreMeshWorld() {
    for (const char* name : kSweepDiffuse)
        EnsureSweepTexture(name);
    for (const char* name : kSweepLightMaps)
        EnsureSweepTexture(name);
    for (const char* name : kSweepNewLightMaps)
        EnsureSweepTexture(name);
    Handle<D3DMesh> mesh{String(kWorldMesh)};
    if (D3DMesh* loaded = mesh.Get()) {
        // Bounded by the sets the loaded mesh has and by the two entries the constant arrays hold.
        for (int32_t i = 0; i < loaded->mTriangleSets.GetSize() && i < 2; ++i) {
            loaded->mTriangleSets[i].mAlphaMode = kSweepAlphaModes[i];
            loaded->mTriangleSets[i].mToonOutlineColor = kSweepOutlines[i];
        }
    }
    Agent* box = Find(kMeshAgent);
    if (!box)
        return;
    Handle<PropertySet> sceneSet = box->GetSceneProperties();
    for (PropertySet* set : {sceneSet.Get(), box->GetProps()}) {
        for (const Symbol& key : kSweepKeys)
            if (set)
                set->RemoveKey(key, true); // where the set writes: an agent's own set writes elsewhere
    }
    // Set before the callbacks are processed, so one pass delivers both the removed keys and the
    // mesh put back.
    if (box->GetProps())
        box->GetProps()->SetKeyValue(Symbol("D3D Mesh"), mesh);
    PropertySet::ProcessPendingCallbacks();
    // Looked up after the callbacks have run, so the instances below belong to the render object
    // as it stands after the property changes.
    RenderObject_Mesh* object = RenderObject_Mesh::FindForAgent(box);
    if (!object)
        return;
    for (int32_t i = 0; i < object->GetTextureInstanceCount(); ++i) {
        RenderObject_Mesh::TextureInstance* instance = object->GetTextureInstance(i);
        // Returns to the instance's own texture, undoing a swap by script. The fields below go to
        // their neutral values: no movement or rotation, and a scale of 1.
        instance->SetTexture(instance->mhOwnTexture);
        instance->mbHidden = false;
        instance->mbOverridden = false;
        instance->mMoveU = instance->mMoveV = instance->mRotate = 0.0f;
        instance->mScaleU = instance->mScaleV = 1.0f;
        instance->mRenderScale = Vector3{1.0f, 1.0f, 1.0f};
    }
    // No count is asked for here; the loop ends at the first index that gives no instance.
    for (int32_t i = 0; RenderObject_Mesh::TextureInstance* instance = object->GetLightMapTextureInstance(i); ++i)
        instance->SetTexture(instance->mhOwnTexture);
}
