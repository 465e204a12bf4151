-- The demo's boot script: the engine runs it in the first frame with time in it, and again after a
-- saved game is loaded (then the global "loaded" is true).
print("demo: boot in frame " .. GetFrameNumber())

-- Pointer input: a click on an agent calls Click_<name>, the pointer reaching one Rollover_<name>.
InputMapperActivate("demo.imap")

-- The sound thread's state: the quit waits until it is done.
soundDone = true
quitting = false

local function WaitForSound()
    while not soundDone do
        Yield()
    end
end

-- The last step of every run: the door click quits; without one the demo ends by itself.
local kClickWaitSeconds = 60
local function WaitForDoorClick()
    print("demo: waiting for a click on Door Left")
    local waited = 0
    while not quitting and waited < kClickWaitSeconds do
        Sleep(0.5)
        waited = waited + 0.5
    end
    if not quitting then
        print("demo: no click")
        EngineQuit()
    end
end

function Click_Door_Left(e)
    print(string.format("demo: clicked %s at %.2f %.2f", e.agentName, e.x, e.y))
    quitting = true
    ThreadStart(function()
        WaitForSound()
        EngineQuit()
    end)
end

function Rollover_Door_Left(e)
    print("demo: rolled over Door Left")
end

-- The crate can be picked too (the space step picks it); the pointer on it or a click on it does
-- nothing.
function Click_Crate(e)
end

function Rollover_Crate(e)
end

-- ---- The older sub-project ----
-- The default run's last step restarts the engine in the sub-project "older" (the same files with the
-- dialog graphs off; a reset asked for by script reads as 2). There the older dialog system plays
-- "demo_old.dlg"'s "Intro" on demo.scene, its lines shown on the "Subtitle" agent and its choices
-- taken by the new-choice callback (always the first). Then the same thread queries the file, switches
-- to German and runs "Intro" again without waiting at its start: the new-choice callback lists the
-- choices, plays a click a fifth higher and takes the last one, and the first German line is cut
-- short half a second after it shows. The demo then waits for the click on the door as the default
-- run does.
local function OldDialogLine(what)
    print(string.format("demo: old %s in frame %d", what, GetFrameNumber()))
end

function DemoOldDialogBegins(id)
    OldDialogLine("dialog begin")
end

function DemoOldDialogEnds(id)
    OldDialogLine("dialog end")
end

function DemoOldExchangeBegins(id)
    OldDialogLine("exchange begin")
end

function DemoOldExchangeEnds(id)
    OldDialogLine("exchange end")
end

-- Set while the second, German run plays: its callbacks print more and choose differently.
local oldSecondRun = false
local oldAdvanceStarted = false

function DemoOldNewChoice(id)
    if oldSecondRun then
        local count = DialogGetNumChoices(id)
        for number = 1, count do
            print(string.format('demo: choice %d %s "%s" "%s"', number, DialogGetChoiceName(id, number),
                DialogGetChoiceDispText(id, number), DialogGetChoiceFirstLine(id, number)))
        end
        local click = SoundPlay("demo_click", 0.5)
        SoundSetPitch(click, 1.5)
        OldDialogLine("click")
        DialogSelectChoice(id, count)
        return
    end
    local texts = {}
    for number = 1, DialogGetNumChoices(id) do
        texts[#texts + 1] = number .. " " .. DialogGetChoiceDispText(id, number)
    end
    print("demo: old choices " .. table.concat(texts, ", "))
    DialogSelectChoice(id, 1)
end

local oldSubtitle = nil

function DemoOldSubtitleCreate(id)
    OldDialogLine(string.format('subtitle %d "%s"', id, SubtitleGetText(id)))
    SubtitleBindDisplayAgent(id, "Subtitle")
    AgentSetProperty("Subtitle", "Text String", SubtitleGetPrefix(id) .. ": " .. SubtitleGetText(id))
    oldSubtitle = id
    if oldSecondRun then
        print(string.format('demo: subtitle %d owner %s length %.2f comments "%s"', id,
            tostring(SubtitleGetDlgInstanceID(id)), SubtitleGetLength(id), SubtitleGetTextComments(id)))
        if not oldAdvanceStarted then
            -- The first German line is cut short: the subtitle nearest its end is advanced.
            oldAdvanceStarted = true
            ThreadStart(function()
                Sleep(0.5)
                AdvanceActiveSubtitles()
            end)
        end
    end
end

function DemoOldSubtitleDestroy(id)
    OldDialogLine(string.format("subtitle %d done", id))
    if id == oldSubtitle then
        AgentSetProperty("Subtitle", "Text String", "")
        oldSubtitle = nil
    end
end

-- The file's names and reports, the line and text in both languages, then "Intro" once more in
-- German, started without waiting and waited for by its id.
function DemoOldQueriesAndGermanRun()
    local dlg = "demo_old.dlg"
    print("demo: old names " .. table.concat(DialogGetAllNames(dlg, "interactive"), ", ") .. " | " ..
        table.concat(DialogGetAllNames(dlg, "solo"), ", "))
    print(string.format("demo: bark playable %s, %d exchanges", tostring(DialogExists(dlg, "Bark", true)),
        DialogGetSoloItemNumExchanges(dlg, "Bark")))
    local missing = DialogGetMissingChores(dlg)
    print("demo: missing chores " .. #missing)
    for _, line in ipairs(missing) do
        print("demo: missing " .. line)
    end
    print(string.format('demo: 5004 "%s"', LanguageGetTextFromID(LanguageGetDatabase(), 5004)))
    LanguageSetDatabase("german.langdb")
    print("demo: language german")
    print(string.format('demo: 5004 "%s"', LanguageGetTextFromID(LanguageGetDatabase(), 5004)))
    local text = DialogGetAllNames(dlg, "text")[1]
    print(string.format('demo: text %s "%s"', text, DialogGetText(dlg, text)))

    -- The first run's waiter wakes before that run is over: it ends in the next frame. Its taken
    -- choice died off in the runtime state, which is cleared so that both choices come again.
    Yield()
    DialogClearRuntimeState()
    oldSecondRun = true
    local id = DialogRun(dlg, "Intro")
    print(string.format("demo: old run %d running %s current %s in frame %d", id, tostring(DialogIsRunning(id)),
        tostring(DialogGetCurrentID()), GetFrameNumber()))
    Yield()
    print(string.format("demo: current %s in frame %d", tostring(DialogGetCurrentID()), GetFrameNumber()))
    DialogWait(id)
    -- As in the first run, the dialog is gone a frame after its waiter wakes.
    Yield()
    print(string.format("demo: old run %d done running %s in frame %d", id, tostring(DialogIsRunning(id)),
        GetFrameNumber()))
    oldSecondRun = false
end

function DemoOldSceneOpened()
    print("demo: older sub-project, scene demo.scene open")
    -- The scene as the default visit left it: the crate nearer the camera and lifted by the talk's
    -- first choice (the demo's input picks it), the lamp turned and at the intensity its animation
    -- ends on.
    AgentSetPos("Crate", {x = 2.8, y = 1.2, z = 4.2})
    AgentSetRot("Lamp", {x = 0, y = 90, z = 0})
    AgentSetProperty("Warm Light", "Light Intensity", 2)
    SubtitleSetCreateCallback("DemoOldSubtitleCreate")
    SubtitleSetDestroyCallback("DemoOldSubtitleDestroy")
    DialogUISetNewChoiceCallback("DemoOldNewChoice")
    DialogUISetDlgBeginCallback("DemoOldDialogBegins")
    DialogUISetDlgEndCallback("DemoOldDialogEnds")
    DialogUISetExchangeBeginCallback("DemoOldExchangeBegins")
    DialogUISetExchangeEndCallback("DemoOldExchangeEnds")
    -- The chores name the agent they play on "default": Hero plays them.
    DialogSetChoreAgentRemap("default", "Hero")
    DialogRunAndWait("demo_old.dlg", "Intro")
    print("demo: old dialog done in frame " .. GetFrameNumber())
    if quitting then
        return
    end
    DemoOldQueriesAndGermanRun()
    if quitting then
        return
    end
    WaitForDoorClick()
end

if GetResetCode() == 2 then
    SceneOpen("demo", "DemoOldSceneOpened")
    return
end

-- The scene hooks the engine calls by name: before a scene's open request (with the name of the
-- request then pending) and once a scene is open (with its handle).
function EngineOnScenePreOpen(name)
    print(string.format('demo: pre-open "%s"', name))
end

function EngineOnSceneOpenFinished(scene)
    print("demo: open finished " .. TypeName(scene))
end

-- Game controllers: the extended profile, with a line when a pad comes and goes.
function OnPadConnected()
    print("demo: pad connected")
end

function OnPadDisconnected()
    print("demo: pad disconnected")
end

AppleGameControllerSetConnectedCallback("OnPadConnected")
AppleGameControllerSetDisconnectedCallback("OnPadDisconnected")
AppleGameControllerEnableExtendedGamepad()

-- The agents whose placement is printed, in a fixed order.
local kShownAgents = {"Camera", "Crate", "Lamp", "Barrel", "Marker"}

local function VectorText(v)
    return string.format("(%.2f, %.2f, %.2f)", v.x, v.y, v.z)
end

local function PrintLampIntensity()
    print(string.format("demo: lamp intensity %.2f", AgentGetProperty("Warm Light", "Light Intensity")))
end

-- The warm light's intensity follows the "demo_lamp" animation (1 to 2 over one second): one thread
-- reads it before and after playing it, another half way through.
local function StartLampThreads()
    ThreadStart(function()
        PrintLampIntensity()
        print("demo: lamp plays from frame " .. GetFrameNumber())
        PlayAnimationAndWait("Warm Light", "demo_lamp")
        PrintLampIntensity()
    end)
    ThreadStart(function()
        Sleep(0.5)
        PrintLampIntensity()
    end)
end

-- A standard MIDI file played once through the General MIDI sound font: four flute notes, C5, E5,
-- G5 and B5, 0.4 s each (with a second of tail), waited for.
local function DemoMusic()
    print("demo: tune in frame " .. GetFrameNumber())
    AudioPlayAndWait("demo_tune")
    print("demo: tune done in frame " .. GetFrameNumber())
end

-- Music in the music group (the scene's music level 0.5), then as an effect, then killed; then the
-- voice line, waited for, while Hero's jaw says it: the phonemes of "voice_hello" (as long as the
-- line) strike through "mouth.ptable"; then the tune.
local function PlaySounds()
    soundDone = false
    local music = AudioPlay("demo_music")
    ControllerSetMusic(music, true)
    ControllerSetLooping(music, true)
    print("demo: music in frame " .. GetFrameNumber())
    Sleep(1.5)
    ControllerSetMusic(music, false)
    print("demo: music to effects in frame " .. GetFrameNumber())
    Sleep(1.5)
    ControllerKill(music)
    print("demo: music stopped in frame " .. GetFrameNumber())
    Sleep(0.5)
    print(string.format("demo: voice %.2f s in frame %d", GetVoiceLength("demo_line.vox"), GetFrameNumber()))
    PlayAnimation("Hero", "voice_hello")
    print("demo: Hero lip-syncs voice_hello in frame " .. GetFrameNumber())
    VoicePlayAndWait("demo_line", 1, true)
    print("demo: voice done")
    DemoMusic()
    soundDone = true
end

-- The arm waves once: the "wave" chore's part "default" played by Hero. Its thread waits for the end
-- while the demo goes on.
local function PlayWave()
    local first = GetFrameNumber()
    ChorePlay("wave.chore", 100, "default", "Hero")
    local length = ChoreGetLength("wave.chore")
    print(string.format("demo: wave.chore playing on Hero, length %.2f", length))
    Sleep(length + 0.1)
    print("demo: wave from frame " .. first .. " done in frame " .. GetFrameNumber())
end

-- Returns in the next frame.
local function NextFrame()
    local now = GetFrameNumber()
    repeat
        Yield()
    until GetFrameNumber() > now
end

-- The walker goes round the wall to the floor's other end, watched from above and behind the floor:
-- the camera's mover (which keeps it on the door) is off meanwhile, and everything is put back
-- afterwards, the walker too (where the walk ends, next to the camera's own place, its arm would
-- reach past the camera and fill the view). Runs with no other demo sound playing, so the steps
-- are all there is to hear.
local function DemoWalk()
    local cameraAt, cameraTurned = AgentGetPos("Camera"), AgentGetRot("Camera")
    local walkerAt, walkerTurned = AgentGetPos("Walker"), AgentGetRot("Walker")
    AgentEnableMover("Camera", false)
    AgentSetPos("Camera", {x = 0, y = 4, z = -5})
    AgentSetRot("Camera", {x = 30, y = 0, z = 0})
    NextFrame()
    print("demo: walker starts in frame " .. GetFrameNumber())
    PathAgentToAndWait("Walker", {x = 2, y = 0, z = 1})
    local at = AgentGetPos("Walker")
    print(string.format("demo: walker at %.4f, %.4f, %.4f in frame %d, distance %.4f", at.x, at.y, at.z,
        GetFrameNumber(), AgentGetProperty("Walker", "Distance Traveled")))
    NextFrame()
    AgentSetPos("Walker", walkerAt)
    AgentSetRot("Walker", walkerTurned)
    AgentSetPos("Camera", cameraAt)
    AgentSetRot("Camera", cameraTurned)
    AgentEnableMover("Camera", true)
    NextFrame()
end

-- The mood change. Hero (the actor "Bob" of the dialogs) idles "relaxed", the calm class of
-- "Hero.style"; the class's "Restless" group takes the raised pose as its idle, and a second later
-- Hero changes to it over the group's own change time. Two seconds later the demo goes on.
local function DemoMood()
    print("demo: actor Bob is agent " .. ActorToAgent("Bob") .. " in frame " .. GetFrameNumber())
    AgentSetProperty("Hero", "Style Guide", "Hero")
    AgentSetProperty("Hero", "Style Idle", "relaxed")
    AgentSetProperty("Hero", "Style Idles On", true)
    print("demo: style idle relaxed in frame " .. GetFrameNumber())
    local set = StyleGuideSetMoodGroupIdle("Hero.style", "calm", "restless", "hero_pose_up.anm")
    print("demo: mood idle " .. tostring(set) .. " in frame " .. GetFrameNumber())
    Sleep(1)
    AgentSetProperty("Hero", "Style Idle", "calm (Restless)")
    print("demo: style idle calm (Restless) in frame " .. GetFrameNumber())
    Sleep(2)
end

-- Subtitles: while a spoken line is heard its text shows on the "Subtitle" agent, which reveals it
-- with the line; the text goes when the line does. A line that follows another may come in the
-- frame the other goes, before it: only the shown line's end clears the text.
local shownSubtitle = nil
-- Off while the dialog graph runs a second time: its lines show, unreported.
local subtitleLinesOn = true

function OnSubtitleCreate(id)
    local prefix, text = SubtitleGetPrefix(id), SubtitleGetText(id)
    if subtitleLinesOn then
        print(string.format('demo: subtitle %d "%s" "%s" in frame %d', id, prefix, text, GetFrameNumber()))
    end
    SubtitleBindDisplayAgent(id, "Subtitle")
    AgentSetProperty("Subtitle", "Text String", prefix .. ": " .. text)
    shownSubtitle = id
end

function OnSubtitleDestroy(id)
    if subtitleLinesOn then
        print(string.format("demo: subtitle %d done in frame %d", id, GetFrameNumber()))
    end
    if id == shownSubtitle then
        AgentSetProperty("Subtitle", "Text String", "")
        shownSubtitle = nil
    end
end

SubtitleSetCreateCallback("OnSubtitleCreate")
SubtitleSetDestroyCallback("OnSubtitleDestroy")

-- Hero greets the traveller in the current language, then, with the other language database
-- current, again: "demo_line.chore" plays the line's voice, lip sync and subtitle.
local kOtherLanguageDatabase = {english = "german.langdb", german = "english.langdb"}

local function SpeakLine()
    ChorePlay("demo_line.chore")
    Sleep(ChoreGetLength("demo_line.chore") + 0.1)
end

local function DemoLines()
    SpeakLine()
    LanguageSetDatabase(kOtherLanguageDatabase[LanguageGetCurLanguage()] or "english.langdb")
    print("demo: language " .. LanguageGetCurLanguage() .. " in frame " .. GetFrameNumber())
    SpeakLine()
    print("demo: lines done in frame " .. GetFrameNumber())
end

-- The dialog graph "demo.dlog" (demo.dlog.txt): Hero greets, steps aside and back, says farewell
-- beside a marker, and the graph ends. Its lines show as subtitles through the callbacks above. Each
-- node kind it holds has a begin function of its own, every node one end function; the graph's
-- instances report their begin and end. The queries ask from "Intro" before and after the run.
local kDlgKinds = {"start", "notes", "exchange", "jump", "marker", "parallel", "exit"}

-- The graph runs once more near the end of the visit (the "dlg" step); these lines report the first
-- run only.
local dlgLinesOn = true

local function DlgNodeLine(what, count)
    if not dlgLinesOn then
        return
    end
    print(string.format("demo: dlg %s, count %d, frame %d", what, count, GetFrameNumber()))
end

for _, kind in ipairs(kDlgKinds) do
    _G["DemoDlgBegins_" .. kind] = function(dlg, id, instance, count)
        if dlg == "demo.dlog" then
            DlgNodeLine(kind .. " begins", count)
        end
    end
    DlgSetCallbackNodeBegin("DemoDlgBegins_" .. kind, kind)
end

function DemoDlgNodeEnds(dlg, id, instance, count)
    DlgNodeLine("node ends " .. id, count)
end

function DemoDialogBegins(instance)
    if not dlgLinesOn then
        return
    end
    print(string.format("demo: dialog %d begins, frame %d", instance, GetFrameNumber()))
end

local dialogEnded = false

function DemoDialogEnds(instance)
    if dlgLinesOn then
        print(string.format("demo: dialog %d ends, frame %d", instance, GetFrameNumber()))
    end
    dialogEnded = true
end

local function DemoDlgQueries()
    local found = DlgEvaluateToNode("demo", "Intro", "exchange")
    print("demo: dlg Intro evaluates to exchange " .. tostring(found and found["Node ID"]))
    print("demo: dlg Intro leads to an unplayed exchange " ..
        tostring(DlgObjectLeadsToUnplayedNode("exchange", "demo", "Intro", 0)))
end

local function DemoDialog()
    DlgSetCallbackNodeEnd("DemoDlgNodeEnds", "all")
    DlgAddCallbackDialogBegin("DemoDialogBegins")
    DlgAddCallbackDialogEnd("DemoDialogEnds")
    DemoDlgQueries()
    DlgRunAndWait("demo", "Intro")
    -- The waiting thread wakes as the run ends, before the dialog's end functions are told.
    while not dialogEnded do
        Yield()
    end
    DemoDlgQueries()
    print(string.format("demo: dlg Secret visible %s, Once visible %s", tostring(DlgIsObjVisible("demo", "Secret")),
        tostring(DlgIsObjVisible("demo", "Once"))))
    print("demo: dialog done in frame " .. GetFrameNumber())
end

-- Hero's head follows the camera for the whole visit: "lookat_cam.chore" loops on it.
local function LoopLookAt()
    local look = ChorePlay("lookat_cam.chore", 50, "default", "Hero")
    if look then
        ControllerSetLooping(look, true)
    end
end

-- ---- The talk ----
-- "demo_talk.dlog" (demo_talk.dlog.txt) runs beside the steps from the scene's opening: Hero offers
-- what to do with the crate, the offer shows on the "Choices" agent, and keys 1 and 2 (demo.imap)
-- pick the first or second choice; left alone, a timed choice is taken after 3 s. The wait for the
-- click also waits for the talk.
local talkInstance = nil
local talkDone = true

function DemoChoicesAvailable(instance)
    talkInstance = instance
    local texts = {}
    for _, choice in ipairs(DlgGetChoices(instance)) do
        texts[#texts + 1] = choice["Choice Display Text"] or choice["First Line"]
    end
    print(string.format("demo: choices offered in frame %d: %s", GetFrameNumber(), table.concat(texts, " | ")))
    TextSet("Choices", table.concat(texts, "  /  "))
end

function DemoChoiceTaken(dlg, id, instance, count)
    print(string.format("demo: took %s in frame %d", id, GetFrameNumber()))
    TextSet("Choices", "")
end

local function DemoChoose(n)
    local choice = talkInstance and DlgGetChoices(talkInstance)[n]
    if choice then
        DlgSelectChoice(talkInstance, choice["Choice ID"])
    end
end

function DemoChoose1(e)
    DemoChoose(1)
end

function DemoChoose2(e)
    DemoChoose(2)
end

DlgAddCallbackChoicesAvailable("DemoChoicesAvailable")
DlgSetCallbackNodeBegin("DemoChoiceTaken", "choices child")

local function DemoTalkStart()
    talkDone = false
    ThreadStart(function()
        DlgRunAndWait("demo_talk", "start")
        talkInstance = nil
        talkDone = true
    end)
end

local function DemoTalkWait()
    while not talkDone and not quitting do
        Yield()
    end
end

-- ---- The demo's steps ----
-- Once demo.scene is open, one thread plays these steps in turn. A step returns when the next may
-- start; what it starts may go on (the flag ripples for the whole visit, the wave ends on a thread
-- of its own). After the last step the demo waits for a click on the door. A new capability adds
-- its step at the end of the list, before the wait, with one DemoStep call.
local demoSteps = {}

local function DemoStep(name, run)
    demoSteps[#demoSteps + 1] = {name = name, run = run}
end

-- The scene: a marker agent made by script, the agents' places (a first visit moves the crate
-- nearer the camera and turns the lamp; a visit from the save finds them where the save left them),
-- the lamp's threads, and the head that follows the camera.
DemoStep("scene", function()
    AgentCreate("Marker", "demo_prop", {x = 0, y = 0, z = 2})
    if not loaded then
        AgentSetPos("Crate", {x = 2.8, y = 0.2, z = 4.2})
        AgentSetRot("Lamp", {x = 0, y = 90, z = 0})
    end
    for _, name in ipairs(kShownAgents) do
        local at, turned = AgentGetPos(name), AgentGetRot(name)
        print("demo: " .. name .. " at " .. VectorText(at) .. " turned " .. VectorText(turned))
    end
    StartLampThreads()
    LoopLookAt()
    ThreadStart(function()
        Sleep(0.5)
        print("demo: woke in frame " .. GetFrameNumber())
    end)
end)

-- A first visit saves the game; a visit from the save does not.
DemoStep("save", function()
    if loaded then
        return
    end
    if SaveGame("demo") then
        print("demo: saved demo.save")
    else
        print("demo: saving demo.save failed")
    end
end)

DemoStep("wave", function()
    ThreadStart(PlayWave)
end)

DemoStep("flag", function()
    PlayAnimation("Flag", "flag_wave", 0, true)
    print("demo: flag waves from frame " .. GetFrameNumber())
end)

-- Music, then the voice line with Hero's lip sync; returns once the line is over.
DemoStep("sound", PlaySounds)

DemoStep("walk", DemoWalk)

DemoStep("mood", DemoMood)

DemoStep("lines", DemoLines)

DemoStep("dialog", DemoDialog)

-- The dice: seeded, so a run always throws the same.
DemoStep("dice", function()
    RandomSeed(7)
    print("demo: dice " .. RandomInt(1, 6))
end)

-- A thread puts itself to sleep and another wakes it a quarter of a second later.
DemoStep("sleeper", function()
    local sleeper = nil
    local woke = false
    ThreadStart(function()
        sleeper = GetCurrentThread()
        print("demo: sleeper sleeps in frame " .. GetFrameNumber())
        ThreadSleep(sleeper)
        Yield()
        print("demo: sleeper woke in frame " .. GetFrameNumber())
        woke = true
    end)
    Sleep(0.25)
    ThreadWake(sleeper)
    while not woke do
        Yield()
    end
end)

-- The wave once more, this time waited for by the step itself.
DemoStep("wave wait", function()
    print("demo: wave starts in frame " .. GetFrameNumber())
    ChorePlayAndWait("wave.chore", 100, "default", "Hero")
    print("demo: wave done in frame " .. GetFrameNumber())
end)

-- The dialog graph again, started and waited for in two calls; its lines show as before, with the
-- dialog step's reports off.
DemoStep("dlg", function()
    dlgLinesOn = false
    subtitleLinesOn = false
    dialogEnded = false
    local id = DlgRun("demo", "Intro")
    print("demo: dlg running " .. tostring(DlgIsRunning(id)))
    NextFrame()
    print("demo: dlg node " .. tostring(DlgGetCurrentNode(id)))
    DlgWait(id)
    print("demo: dlg done")
    -- As in the dialog step: the end functions are told after the waiter wakes.
    while not dialogEnded do
        Yield()
    end
    dlgLinesOn = true
    subtitleLinesOn = true
end)

-- ---- The space step ----
-- Watched from where the walk is watched: the crate is put 6 units in front of the camera at
-- (0.3, 0.5) of the view, turned to face it, then turns 45 degrees more at 90 degrees a second. Two
-- picks follow through the "demo" mapper, a script-queued release of the left button as a touch
-- would give: first with the cursor on the crate, then on the floor at F, where the walk boxes' point
-- under the cursor and the cursor ray's crossing of the ground plane should agree. Everything moved
-- is put back afterwards: camera, crate, light, cursor and the mapper's entry.
local kPickFloor = {x = -1.5, y = 0, z = 2}
local kPickCode, kPickRelease = 768, 1
-- demo.imap holds four entries (counted from 0); the one added here comes after them.
local kDemoMapperEntries = 4
local demoPicks = 0

local function SpaceText(v)
    if not v then
        return "nil"
    end
    return string.format("%.4f %.4f %.4f", v.x, v.y, v.z)
end

function OnDemoPick(e)
    local agent = AgentAtCursorPos()
    if agent then
        local at = CursorGetPos()
        print(string.format("demo: picked %s at %.2f %.2f", AgentGetName(agent), at.x, at.y))
    else
        local floor = WalkBoxesGetClickPos()
        local ray = MathRayPlaneIntersect(CursorGet3DOrigin(), CursorGet3DDirection(), {x = 0, y = 0, z = 0},
            {x = 0, y = 1, z = 0})
        print(string.format("demo: floor at %s, ray at %s, valid %s", SpaceText(floor), SpaceText(ray),
            tostring(floor ~= nil and WalkBoxesValidatePosition("demo.wbox", floor))))
    end
    demoPicks = demoPicks + 1
end

-- Queues the release with the cursor where it is and returns once the handler has run.
local function DemoPick(agent)
    local before = demoPicks
    if agent then
        InputMapperQueueEvent(kPickCode, kPickRelease, agent)
    else
        InputMapperQueueEvent(kPickCode, kPickRelease)
    end
    while demoPicks == before do
        Yield()
    end
end

local function DemoSpace()
    local cameraAt, cameraTurned = AgentGetPos("Camera"), AgentGetRot("Camera")
    local crateAt, crateTurned = AgentGetPos("Crate"), AgentGetRot("Crate")
    local lightAt = AgentGetPos("Cool Light")
    local cursorAt = CursorGetPos()
    AgentEnableMover("Camera", false)
    AgentSetPos("Camera", {x = 0, y = 4, z = -5})
    AgentSetRot("Camera", {x = 30, y = 0, z = 0})
    NextFrame()

    local camera = AgentGetCamera("Crate")
    AgentSetWorldPos("Crate", CameraGetWorldPosFromLogicalScreenPos(camera, {x = 0.3, y = 0.5}, 6))
    -- The scene's lights are behind the crate as seen from here: the cool one comes along to light
    -- the faces the camera sees, 1.5 units in front of the crate.
    AgentSetWorldPos("Cool Light", CameraGetWorldPosFromLogicalScreenPos(camera, {x = 0.3, y = 0.5}, 4.5))
    PathAgentFaceCamera("Crate")
    for _, carried in ipairs(AgentGetAttachments("Crate") or {}) do
        print("demo: crate carries " .. AgentGetName(carried))
    end
    local seen = AgentGetLogicalScreenPos("Crate")
    print(string.format("demo: crate at screen %.4f %.4f %.4f", seen.x, seen.y, seen.z))

    -- The target: 45 degrees to the crate's left of straight ahead, in the world.
    local target = AgentLocalToWorld("Crate", MathRotateAroundAxis({x = 0, y = 0, z = 1}, {x = 0, y = 1, z = 0}, 45))
    print(string.format("demo: crate turns in frame %d, yaw %.4f", GetFrameNumber(), AgentGetWorldRot("Crate").y))
    while not AgentTurnTowards("Crate", 90, target) do
        NextFrame()
    end
    print(string.format("demo: crate turned in frame %d, yaw %.4f", GetFrameNumber(), AgentGetWorldRot("Crate").y))

    -- With one cursor, each input dispatch puts cursor 0 back on the pointer; with the multiple-
    -- cursor flag set and no finger down nothing moves it, so it stays where the script puts it.
    CursorEnableMultiple(true)
    InputMapperAddEvent("demo", kPickCode, kPickRelease, "OnDemoPick")
    CursorSetPos({x = 0.3, y = 0.5})
    DemoPick(AgentAtCursorPos())
    CursorSetPos(ViewportToScreen(CameraGetLogicalScreenPos(camera, kPickFloor)))
    DemoPick()
    print("demo: picks done")
    InputMapperDeleteEvent("demo", kDemoMapperEntries)
    CursorSetPos(cursorAt)
    CursorEnableMultiple(false)
    AgentSetPos("Crate", crateAt)
    AgentSetRot("Crate", crateTurned)
    AgentSetPos("Cool Light", lightAt)
    AgentSetPos("Camera", cameraAt)
    AgentSetRot("Camera", cameraTurned)
    AgentEnableMover("Camera", true)
    NextFrame()
end

DemoStep("space", DemoSpace)

-- The last show step: the engine restarts in the sub-project "older", where the older dialogs run
-- (see the older sub-project above). The reset comes at the end of this frame; nothing follows it.
DemoStep("older", function()
    SetSubProject("older")
    ResetSystemHardware()
    while true do
        Yield()
    end
end)

-- Without a click the demo ends on its own a minute into the wait.

-- Called (as a thread of its own) once demo.scene is open: the steps, then the wait for the click.
-- A click that comes earlier ends the demo at once, and the steps stop there.
-- The visits: a count in the run-time set "demo_state.prop", which a save keeps, so a visit from the
-- save counts on from there. Its key callback reports each change in the frame after it.
function OnVisits(key, visits)
    print(string.format("demo: visits %d in frame %d", visits, GetFrameNumber()))
end

local function CountVisit()
    local state = SaveLoadGetRuntimeProperties("demo_state.prop")
    if not PropertyExists(state, "Visits") then
        PropertyCreate(state, "Visits", "int", 0)
    end
    PropertyAddKeyCallback(state, "Visits", "OnVisits")
    PropertySet(state, "Visits", PropertyGet(state, "Visits") + 1)
end

function DemoSceneOpened(setup)
    print("demo: setup " .. tostring(setup))
    print("demo: scene demo.scene open, camera " .. AgentGetName(SceneGetCamera("demo.scene")))
    CountVisit()
    DemoTalkStart()
    for _, step in ipairs(demoSteps) do
        if quitting then
            return
        end
        step.run()
    end
    DemoTalkWait()
    if quitting then
        return
    end
    WaitForDoorClick()
end

-- The cloud step, first of a fresh start: the cloud file system "demo_cloud" is brought up to date
-- with the cloud service (qvgame --cloud-url; without one the answer is false at once) and, when
-- ready (also when the service finds an earlier run's set unchanged), stands in front of the packaged
-- files. A save it holds is loaded in place of the rest of the demo.
-- Answers true when a load was asked for.
local function DemoCloudStep()
    local synced = nil
    function DemoCloudProgress(fraction)
        print("demo: cloud progress " .. fraction)
    end
    function DemoCloudDone(ok)
        synced = ok
    end
    SyncFsRefreshAsync("demo_cloud", "DemoCloudDone", "DemoCloudProgress")
    while synced == nil do
        Yield()
    end
    print("demo: cloud sync " .. tostring(synced) .. " in frame " .. GetFrameNumber())
    if FileExists("demo_cloud.save") then
        print("demo: loading demo_cloud.save")
        LoadGame("demo_cloud.save")
        return true
    end
    return false
end

-- Acting styles listen to their agents' idle keys for good; set before any agent is made.
StyleIdleUsePersistentBehavior()

ThreadStart(function()
    if not loaded and DemoCloudStep() then
        -- As for demo.save below: a load that works restarts the scripts.
        local asked = GetFrameNumber()
        repeat
            Sleep(0)
        until GetFrameNumber() > asked
        print("demo: load failed, starting fresh")
    end
    if not loaded and FileExists("demo.save") then
        print("demo: loading demo.save")
        LoadGame("demo.save")
        -- The load happens in the next frame, before its scripts run: one that works restarts them
        -- and this thread is gone. (A thread started at boot may wake again in the boot frame.)
        local asked = GetFrameNumber()
        repeat
            Sleep(0)
        until GetFrameNumber() > asked
        print("demo: load failed, starting fresh")
    end
    SceneOpen("demo", "DemoSceneOpened", 'night "A"')
end)
