#pragma once
// The sweep: every registered script function of a group called with hostile arguments, each call
// in a script thread of its own, over an engine with an open scene and a world of objects (a live
// and a destroyed agent, a playing and a killed controller, a property set, a scene, a chore, a
// resource record whose object is gone, and a mesh and texture, which are also sweep values). A call must not raise
// (beyond the expected-raise list: in-place vector rows given no table), crash or trip the sanitizers, and may write
// error lines only under "ScriptError", "ScriptOutput", no category, or the file, cache and dialog categories of a
// missing resource. With the dialog-graph system on (mbDlgSystem, the dlg suite and case file), the manager runs, the
// world's graph "talk.dlog" has an instance started at its "Intro", and the graph name and that instance's id join the
// heads. Threads still asleep three frames after their calls are killed. After each function the fixture undoes what it
// may have changed: the quit, reset and load requests, the time scale, the console's verbosity, the language state
// (current database, game language, open localisations), the walk-animator priorities, the open scene and the world.
//
// Call forms per function: no arguments; each value alone; each value in all eight positions; each valid head
// (agent name, set, controller, scene, chore, input mapper, SoundPlay's sound) followed by the value three times.
// The full form (label `slow`) also puts each value at each position alone, behind nils.
#include "script_api/AnimationScriptFixture.h"

#include "animation/PlaybackController.h"
#include "language/LanguageDB.h"
#include "language/Subtitle.h"
#include "script/ScriptFunctionRegistry.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

class LanguageDB;

// A fuzz input read front to back; missing bytes read as zero.
struct DecodedCallBytes {
    const uint8_t* mpData = nullptr;
    size_t mSize = 0;
    size_t mAt = 0;

    uint8_t Byte() { return mAt < mSize ? mpData[mAt++] : 0; }
    uint32_t Short() {
        const uint32_t low = Byte();
        return low | (uint32_t(Byte()) << 8);
    }
    double Double() {
        uint8_t bytes[sizeof(double)] = {};
        for (uint8_t& b : bytes)
            b = Byte();
        double value = 0.0;
        std::memcpy(&value, bytes, sizeof(value));
        return value;
    }
};

class ScriptApiSweepTest : public AnimationScriptTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Sweeps every function registered in the group; `full` adds the position-by-position forms.
    void SweepGroup(ScriptFunctionGroupId group, bool full);
    // One function, registered or not (the harness's own tests).
    void SweepOne(const char* name, lua_CFunction function, bool full) {
        SweepFunction(name, function, full);
        Restore();
    }

    void WriteWorldResources();
    // The graph "talk.dlog" (see the dlg case file for its shape).
    void WriteWorldGraph();
    // The graph "lines.dlog" of the query rows. Folder "Talk": Begin (start) > Chat (exchange: lines
    // 1 Pia voiced, 2 Ed voiced but silent, 3 Pia voiced; user property Mood "calm") > Sign (text
    // node, line 4 "Mind the [painted] sign") > Hush (exchange: line 2 only; plays "guard.chore") >
    // Empty (exchange without lines) > End (exit). Folder "Aside": Note (notes; Mood "stern"). The
    // lines are records of a newer language database the fixture holds while the dialog-graph
    // system is on.
    void WriteWorldLinesGraph();
    void BuildLinesWorld();
    std::unique_ptr<LanguageDB> mpGraphLines;
    // The world's objects under the script global "qvSweepWorld" (live, gone, playing, killed, set,
    // scene, missing, symbol, dlg: the graph's object, dlg_ids: its objects' id texts by name; run:
    // the running instance when the dialog-graph system is on) and the sweep's values and heads.
    void BuildWorld();
    // The dialog-graph system switched on with its manager made, or the manager gone and the system
    // off (as the engine starts without "dialog_system_info.prop").
    static void SetDlgSystem(bool on);
    void DropWorld();
    bool WorldIntact();
    // After each function: the quit, reset and load requests cleared, the time scale and the
    // console's verbosity as they were, scenes shown, the world rebuilt when broken.
    void Restore();

    bool mbDlgSystem = false;
    int32_t mVerbosity = 0; // the console's, as the engine started

    // ---- Older dialogs ----
    // "old.dlg" (see the dialogs case file for its shape) and its texts in "dialogs_en.langdb" and
    // "dialogs_de.langdb"; the world's run of its dialog "Talk" at branch "offer", started and
    // offering its three choices once the dialog manager has updated (at once with the dialog-graph
    // system off). mbOldDialogHeads adds the resource's name and the run's id to the heads.
    static constexpr const char* kWorldOldDialog = "old.dlg";
    void WriteWorldOldDialog();
    void StartWorldOldDialog();
    // After each function: the dialog manager's switches, remapping and callback name, the timed
    // texts' chore mode, the UI lists and test reference, the background chores, and the run (started
    // again under its id when it ended or other instances were left).
    void RestoreOldDialogs();
    bool mbOldDialogHeads = false;
    int32_t mOldRunID = -1;

    // ---- Input ----
    // The world's input mapper: 768/0 "OnPadClick", 65/1 "OnPadKey" (controller 2), 1024/0
    // "OnPadStick"; undone after each function with every mapper switched off.
    static constexpr const char* kWorldMapper = "pad.imap";
    void WriteWorldInput();
    static void RestoreInput();

    // ---- Render ----
    // Drawing on without delay, gamma, shadows, after-effects, the forced 4:3 aspect and the lights'
    // attenuation as at start.
    static void RestoreRender();
    // The world in space (its own block): "arm.skl"'s instance on Shelf; after each function the
    // world agents' placement and visibility go back to their start, and their nodes must be finite
    // with parent chains that end.
    void WriteSpaceResources();
    // Sounds ("sweep_tone.wav" 0.5 s, "sweep_long.wav" 3 s, 48 kHz), the older language
    // databases "english.langdb" and "german.langdb" (every record flag), a newer database in
    // memory (line 12: english, german and "director" variants) and the "Localized/" folders
    // english, german and director; the world's "qvSweepWorld.sound" plays the tone, looping,
    // through SoundPlay.
    static constexpr const char* kWorldTone = "sweep_tone.wav";
    void WriteWorldSoundsAndLanguage();
    std::shared_ptr<LanguageDB> mpWorldLines;
    void BuildSpaceWorld();
    void RestoreSpaceWorld();
    static void CheckSpaceNodes(const char* name);

    // ---- Cameras, cursors, picking (its own block) ----
    // "Eye" (a navigation camera off the stack, "navlens.prop") and "Chest" (a selectable unit box,
    // "pick.prop") in the room; after each function the room's base camera stack is "Cam" alone with
    // its field of view, Eye and Chest stand where they started, and only cursor 0 is left, made again
    // with the engine's look, with multiple cursors off.
    void BuildViewWorld();
    void RestoreViewWorld();
    float mCamFOV = 0.0f;
    Handle<PropertySet> mCursorProps; // cursor 0's own set as the engine started
    // ---- Walk ----
    // The room's walk boxes "floor.wbox" (2 x 2 unit quads from (0, 0, 0) to (2, 0, 2), eight
    // triangles; qvSweepWorld.floor, also a head) and "empty.wbox" without triangles
    // (qvSweepWorld.no_floor). After each function: the floor's triangles and vertices as written
    // and the room walking on it, walks ended at speed scale 1, physics moves stopped and their
    // callbacks gone, roll-over callbacks and states cleared.
    static constexpr const char* kWorldFloor = "floor.wbox";
    static constexpr const char* kWorldEmptyFloor = "empty.wbox";
    void WriteWalkResources();
    void BuildWalkWorld();
    static void RestoreWalkWorld();
    // ---- Text, subtitles, dictionary ----
    // With mbTextWorld (the text and subtitle suites and case files), the text agent "Sign" (class
    // "sign.prop" deriving from "module_text.prop": the generated 10 x 20 font "sign.font", no line
    // limit, leading 1) in the open scene, its text object made by the render folder. With mbSubtitleWorld (the
    // subtitles suite and case file), the older database "sweep_lines.langdb" is current and a showing subtitle of id 0
    // (the sweep's value 0 names it) shows its record 40 ("Hero": "[calm] Hello there [aside] friend"; 41 "Unclosed
    // [span", 42 hides its subtitle, 43 is silent), heard on a controller of length 2 the fixture holds. The home
    // folder holds the dictionary tools' fixture word list "words.dict". After each function the subtitle is made
    // again, the subtitle callback lists emptied, the text globals and the dictionary back as at start.
    void WriteTextResources();
    void BuildTextWorld();
    void RestoreTextWorld();
    void DropTextWorld();
    bool mbTextWorld = false;
    bool mbSubtitleWorld = false;
    std::unique_ptr<Subtitle> mpWorldSubtitle;
    Ptr<PlaybackController> mpWorldLine;
    // ---- Decoded calls (fuzz/script_api_args.cpp and its seed replay) ----
    // Bytes read as one call and run like a sweep form: two bytes pick a registered function (an
    // index into RegisteredFunctions), one byte the argument count (0 to 8), then each argument from
    // a tag byte (ScriptApiSweep.cpp lists the tags: the sweep's values and heads, numbers, strings up
    // to 8 KB, tables nested up to depth 8, bounded in all). The call runs in a thread of its own over
    // three frames; a raise, a foreign line or a broken node is a test failure; then the world is
    // undone as after a swept function. Missing bytes read as zero.
    void RunDecodedCall(const uint8_t* data, size_t size);
    // Every registered function, by name in order.
    static std::vector<const ScriptFunctionNode*> RegisteredFunctions();
    // The bytes RunDecodedCall reads as the function at `index` called with a sweep form (value
    // indexes as Forms gives them: -1 nil, kHead + h head h).
    static std::vector<uint8_t> EncodeCall(size_t index, const std::vector<int32_t>& form);
    // One input per registered function, the sweep's four call forms taken in turn.
    static std::vector<std::vector<uint8_t>> DecodedCallSeeds();

    // ---- Decoded space calls (fuzz/script_space.cpp and its seed replay; ScriptApiSpaceCalls.cpp) ----
    // Bytes read as up to 64 calls of the space rows (transforms, hierarchy, picking, cameras,
    // cursors, paths, walk boxes, physics moves, math; those registered) over six agents (Box,
    // Shelf, Cam, two made for the input, the world's destroyed one), each in a thread of its own
    // with a frame after it; after each call every agent's nodes must be finite and every parent
    // chain must end within the node count. Then the world is undone.
    void RunDecodedSpaceCalls(const uint8_t* data, size_t size);
    static std::vector<const ScriptFunctionNode*> SpaceFunctions();
    // Every space row once, eight to an input.
    static std::vector<std::vector<uint8_t>> DecodedSpaceSeeds();
    // Every agent's nodes finite; parent chains end within the nodes walked.
    static void CheckWorldNodes(const char* name);
    // A raise the sweep accepts: an in-place vector row given no table first.
    static bool ExpectedRaiseFor(const char* name, bool firstIsTable);
    // ---- Meshes and textures (their own block) ----
    // Made after the start (texture handles need the running cache), cached without files: 4 x 4
    // textures with pixel copies ("sweep_a.d3dtx": texel (0, 0) the bytes 10, 20, 30, 255, the two
    // left columns opaque, the two right ones clear; "sweep_b.d3dtx" opaque; the lightmaps
    // "lm_000" .. "lm_002" and "new_000" .. "new_002" opaque) and the mesh "sweep.d3dmesh" (diffuse
    // sweep_a and sweep_b, lightmaps lm_000 .. lm_002; set 0: sweep_a, alpha mode 2, outline red; set
    // 1: sweep_b, alpha mode 3, outline green; 16 vertices, 4 of colour alpha 255 and 12 of 0),
    // shown by the agent "Vase" (thing.prop, made at run time in the room). Script globals
    // qvSweepWorld.mesh and qvSweepWorld.texture (sweep_a). After each function the mesh's sets, the
    // textures' switches, Vase's texture instances and its light and override keys go back; a
    // texture that went is made again.
    static constexpr const char* kWorldMesh = "sweep.d3dmesh";
    static constexpr const char* kMeshAgent = "Vase";
    void BuildMeshWorld();
    void RestoreMeshWorld();

private:
    void SweepFunction(const char* name, lua_CFunction function, bool full);
    void SweepRestarting(const char* name, lua_CFunction function, bool full);
    // Starts the call in a thread of its own, through the harness, with the call id.
    void StartCall(lua_CFunction function, int32_t id, const std::vector<int32_t>& form, Ptr<ScriptObject>& thread);
    // The thread ended without finishing its call.
    bool Raised(ScriptObject* thread, int32_t id);
    // A raise of the expected-raise list, with argument 1 not a table.
    bool ExpectedRaise(const char* name, const std::vector<int32_t>& form);
    static void CheckLines(const char* name, const ConsoleCapture& capture);
    // The forms as lists of value indexes (-1: nil, kHead + h: head h).
    std::vector<std::vector<int32_t>> Forms(bool full) const;
    std::string FormText(const char* name, const std::vector<int32_t>& form) const;
    void PushValue(int32_t index);

    static constexpr int32_t kHead = 1000;
    static constexpr int32_t kSweepValueCount = 18; // BuildWorld's values, in order
    static constexpr int32_t kSweepHeadCount = 6;   // and heads, less the dialog-graph pair
    void PushDecodedValue(DecodedCallBytes& in, int32_t depth, int32_t& budget);
    void PushDecodedSpaceValue(DecodedCallBytes& in);
    static double DecodedSpaceNumber(DecodedCallBytes& in);
    std::vector<int32_t> mValueRefs; // script references of the values (LUA_REFNIL for nil)
    std::vector<std::string> mValueNames;
    std::vector<int32_t> mHeadRefs;
    std::vector<std::string> mHeadNames;
    int32_t mHarnessRef = -1;
};
