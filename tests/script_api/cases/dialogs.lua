-- The older-dialog rows over the world's "old.dlg" (written in ScriptApiSweep.cpp):
-- Talk: start (enter hello: a line; choices ask: guard.chore, link crate; bye: a line, exit trigger 2;
-- exit farewell: a line), offer (choices ask2: a line, user data; wave: guard.chore; leave: a line,
-- exit trigger 2), crate (enter story: a line). Solo items: Bark (a line, then guard.chore; notes),
-- Quiet (silent, one empty exchange), Twice (also a dialog's name), Locked (its rule fails).
-- Text: greeting. Texts in "dialogs_en.langdb" and "dialogs_de.langdb" (ids 7001-7004).
-- world.old: the resource; world.old_uids: each item's first exchange UID by item name (Bark2:
-- Bark's second), Talk: the dialog's UID. A run starts at the dialog manager's next update.
local old = world.old
local uids = world.old_uids
local run, solo = -1, -1

-- A new run of Talk at the branch (default offer) after every other has gone, started.
local function fresh(branch)
  DialogStopAll()
  tick(1)
  run = DialogRun('old', 'Talk', branch or 'offer')
  tick(1)
  return run
end

local function english() LanguageSetDatabase('dialogs_en') end

function qvOldA(id) qvOldLog = qvOldLog .. 'A' .. id .. ';' end
function qvOldB(id) qvOldLog = qvOldLog .. 'B' .. id .. ';' end
qvOldLog = ''

local tab = '\t'
local function missing(where, n) return 'FILE: old.dlg' .. tab .. where .. tab .. ' EXCHANGE NUMBER: ' .. n end
local function branch_item(branch, kind, item)
  return ' DIALOG: Talk' .. tab .. ' BRANCH: ' .. branch .. tab .. ' ' .. kind .. ': ' .. item
end

return {
  -- Running: nothing runs after a stop of all.
  { fn = 'DialogGetCurrentID', before = function() DialogStopAll() tick(1) end, args = pack(), expect = { nil, n = 1 } },
  { fn = 'DialogIsRunning', args = pack(), expect = { false } },
  { fn = 'DialogLineIsRunning', args = pack(), expect = { false } },

  -- Starts that fail, each with its "Dialog System" line: a name of both kinds, of nothing, a resource
  -- that does not load.
  { fn = 'DialogRun', args = pack('old', 'Twice'), expect = { -1 }, forms = { [0] = { -1 }, [1] = { -1 } },
    console = { { 0, 'Dialog System' } } },
  { fn = 'DialogRun', args = pack(old, 'Nobody'), expect = { -1 }, console = { { 0, 'Dialog System' } } },
  { fn = 'DialogRunAndWait', args = pack(old, 'Nobody'), expect = pack(), console = { { 0, 'Dialog System' } } },
  { fn = 'DialogRunAndWait', args = pack(old, 'Twice', 'start'), expect = pack(),
    console = { { 0, 'Dialog System' } } },

  -- Two starts in one frame: distinct ids, only the second runs.
  { fn = 'DialogIsRunning',
    args = function()
      DialogStopAll()
      first = DialogRun(old, 'Talk', 'offer')
      second = DialogRun(old, 'TALK', 'offer')
      tick(1)
      return pack(first)
    end,
    expect = { false },
    check = function() return first ~= second and DialogIsRunning(second) and DialogGetCurrentID() == second end },

  -- A solo item waits as pending, keeps the current id, and answers as a solo item.
  { fn = 'DialogRun', args = pack(old, 'bark'),
    check = function(r)
      solo = r[1]
      return solo > 0 and DialogGetCurrentID() == second and DialogIsRunning(solo)
    end },
  { fn = 'DialogIsSoloItemRunning', args = function() return pack(solo) end, expect = { true } },
  { fn = 'DialogIsSoloItemCutscene', args = function() return pack(solo) end, expect = { true } },
  { fn = 'DialogGetNumChoices', args = function() return pack(solo) end, expect = { 0 } },
  { fn = 'DialogGetSoloItemChore', args = function() tick(1) return pack(solo) end, expect = pack() },
  { fn = 'DialogIsSoloItemCutscene', args = function() return pack(solo) end, expect = { true } },
  { fn = 'DialogItemExitsDialog', args = function() return pack(solo) end, expect = { false } },
  { fn = 'DialogExchangeExitsDialog', args = function() return pack(solo) end, expect = { false } },
  { fn = 'DialogIsSoloItemRunning', args = function() return pack(second) end, expect = { false } },
  { fn = 'DialogIsSoloItemRunning', args = pack(987654), expect = { false }, forms = { [0] = { false } } },
  { fn = 'DialogIsSoloItemCutscene', args = pack(987654), expect = { false } },
  { fn = 'DialogGetSoloItemChore', args = pack(987654), expect = pack() },
  { fn = 'DialogItemExitsDialog', args = pack(987654), expect = pack() },
  { fn = 'DialogExchangeExitsDialog', args = pack(987654), expect = pack() },
  -- The line ends early; the next run of the item plays its chore exchange.
  { fn = 'DialogGetSoloItemChore',
    args = function()
      DialogAdvanceCurrentLine(solo)
      tick(4)
      solo = DialogRun(old, 'Bark')
      tick(1)
      return pack(solo)
    end,
    expect = { object_of_type('Handle<Chore>') } },

  -- Continuing: the current id in its own dialog changes nothing (its "already running" line); ids of
  -- nothing fail.
  { fn = 'DialogContinue', args = function() fresh() return pack(run, 'talk') end, expect = { true },
    console = { { 0, 'Dialog System' } }, check = function() tick(1) return DialogGetNumChoices(run) == 3 end },
  { fn = 'DialogContinue', args = pack(987654, 'Talk'), expect = { false }, forms = { [0] = { false } } },
  { fn = 'DialogContinueAndWait', args = pack(987654, 'Talk'), expect = pack() },
  { fn = 'DialogWait', args = pack(987654), expect = pack(), forms = { [0] = pack() } },
  { fn = 'DialogStop', args = pack(987654), expect = { false } },

  -- Asking the run.
  { fn = 'DialogIsRunning', args = function() fresh() return pack(run) end, expect = { true },
    forms = { [0] = { true } } },
  { fn = 'DialogGetCurrentID', args = pack(), check = function(r) return r[1] == run end },
  { fn = 'DialogGetInstanceActiveDlgName', args = function() return pack(run) end, expect = { 'Talk' } },
  { fn = 'DialogGetInstanceActiveDlgName', args = pack(987654), expect = { '' } },
  { fn = 'DialogLineIsRunning', args = pack(), expect = { false } },
  { fn = 'DialogGetCurPlaybackController', args = function() return pack(run) end, expect = pack() },
  { fn = 'DialogGetPlaybackController', args = function() return pack(run) end, expect = pack() },
  { fn = 'DialogItemExitsDialog', args = function() return pack(run) end, expect = pack() },

  -- Choices of offer: ask2, wave, leave.
  { fn = 'DialogGetNumChoices', args = function() return pack(run) end, expect = { 3 } },
  { fn = 'DialogGetNumChoices', args = pack(987654), expect = { -1 }, forms = { [0] = { -1 } } },
  { fn = 'DialogGetChoiceDispText', before = english, args = function() return pack(run, 1) end,
    expect = { 'Ask about the crate' } },
  { fn = 'DialogGetChoiceDispText', args = function() return pack(run, 0) end, expect = { '' } },
  { fn = 'DialogGetChoiceDispText', args = function() return pack(run, 4) end, expect = { '' } },
  { fn = 'DialogGetChoiceDispText', args = pack(987654, 1), expect = { '' }, forms = { [0] = { '' } } },
  { fn = 'DialogGetChoiceFirstLine', args = function() return pack(run, 1) end, expect = { 'Hello there, friend!' } },
  { fn = 'DialogGetChoiceFirstLine', args = function() return pack(run, 2) end, expect = { '' } },
  { fn = 'DialogGetChoiceFirstLine', args = function() return pack(run, 9) end, expect = { '' } },
  { fn = 'DialogGetChoiceName', args = function() return pack(run, 3) end, expect = { 'leave' } },
  { fn = 'DialogGetChoiceName', args = function() return pack(run, -1) end, expect = { '' } },
  { fn = 'DialogGetChoiceUserdata', args = function() return pack(run, 1) end, expect = { object_of_type('Symbol') } },
  { fn = 'DialogGetChoiceUserdata', args = function() return pack(run, 4) end, expect = pack() },
  { fn = 'DialogGetChoiceTexture', args = function() return pack(run, 1) end, expect = pack() },
  { fn = 'DialogSelectChoice', args = function() return pack(run, 0) end, expect = { false } },
  { fn = 'DialogSelectChoice', args = function() return pack(run, 4) end, expect = { false } },
  { fn = 'DialogSelectChoice', args = pack(987654, 1), expect = { false } },
  -- wave: its chore's controller is the exchange's.
  { fn = 'DialogSelectChoice', args = function() return pack(run, 2) end, expect = { true },
    check = function() tick(1) return DialogLineIsRunning() end },
  { fn = 'DialogGetCurPlaybackController', args = function() return pack(run) end,
    expect = { object_of_type('PlaybackController') },
    forms = { [0] = { object_of_type('PlaybackController') }, [2] = { object_of_type('PlaybackController') } } },
  { fn = 'DialogGetCurPlaybackController', args = pack(-1), expect = { object_of_type('PlaybackController') } },
  { fn = 'DialogGetPlaybackController', args = pack(987654), expect = { object_of_type('PlaybackController') } },
  { fn = 'DialogItemExitsDialog', args = function() return pack(run) end, expect = { false } },
  -- leave: its item ends the dialog, its exchange does not.
  { fn = 'DialogItemExitsDialog', args = function() fresh() DialogSelectChoice(run, 3) tick(1) return pack(run) end,
    expect = { true } },
  { fn = 'DialogExchangeExitsDialog', args = function() return pack(run) end, expect = { false } },

  -- Lines cut short, one id or all.
  { fn = 'DialogAdvanceCurrentLine', args = function() fresh() DialogSelectChoice(run, 1) tick(1) return pack(run) end,
    expect = pack(), check = function() tick(4) return not DialogLineIsRunning() and DialogGetNumChoices(run) == 3 end },
  { fn = 'DialogAdvanceCurrentLine', args = function() DialogSelectChoice(run, 1) tick(1) return pack(-1) end,
    expect = pack(), check = function() tick(4) return not DialogLineIsRunning() end },
  { fn = 'DialogAdvanceCurrentLine', args = pack(987654), expect = pack() },

  -- Branches: a jump on the top branch, a branch set by name on the current instance.
  { fn = 'DialogJumpToBranch', args = function() fresh() return pack(run, 'crate') end, expect = { true },
    check = function() tick(2) return DialogLineIsRunning() end },
  { fn = 'DialogJumpToBranch', args = function() return pack(nil, '') end, expect = { false } },
  { fn = 'DialogJumpToBranch', args = pack(987654, 'crate'), expect = { false } },
  { fn = 'DialogSetBranch', args = function() fresh() return pack(nil, 'Talk', 'start') end, expect = pack(),
    check = function() tick(1) return DialogGetNumChoices(run) == 0 end },
  { fn = 'DialogSetBranch', args = pack(987654, 'Talk', 'start'), expect = pack() },

  -- Stops.
  { fn = 'DialogStop', args = function() fresh() return pack(run) end, expect = { true },
    check = function() tick(1) return not DialogIsRunning(run) end },
  { fn = 'DialogStopAll', args = pack(), expect = pack(), check = function() tick(1) return not DialogIsRunning() end },

  -- Switches: set only (the dialog-functions test reads them).
  { fn = 'TimedTextUseCreateChores', args = pack(), expect = pack() },
  { fn = 'DialogSetBCItemExecuteBehavior', args = pack(), expect = pack() },
  { fn = 'DialogSetBCEnterItemBehavior', args = pack(), expect = pack() },
  { fn = 'DialogSetBGChoreBehaviorVersion2', args = pack(), expect = pack() },
  { fn = 'DialogSetAllowDispTextForEmptyExchangesBehavior', args = pack(), expect = pack() },
  { fn = 'DialogSetChoreAgentRemap', args = pack('Box', 'Shelf', 'Hero'), expect = pack() },
  { fn = 'DialogSetExchangeRepeatedCallback', args = pack('qvOldA'), expect = pack() },
  { fn = 'DialogClearRuntimeState', args = pack(), expect = pack() },
  { fn = 'DialogSanityCheck', args = pack(1, 2), expect = pack() },

  -- The UI lists: the begin list keeps one function, the item list adds in order.
  { fn = 'DialogUISetDlgBeginCallback', before = function() DialogUISetDlgBeginCallback('qvOldA') end,
    args = pack('qvOldB'), expect = pack(),
    check = function()
      qvOldLog = ''
      fresh()
      return qvOldLog == 'B' .. run .. ';' or qvOldLog
    end },
  { fn = 'DialogUISetItemBeginCallback', before = function() DialogUISetItemBeginCallback('qvOldA') end,
    args = pack('qvOldB'), expect = pack(),
    check = function()
      fresh()
      qvOldLog = ''
      DialogSelectChoice(run, 2)
      tick(1)
      return qvOldLog == 'A' .. run .. ';B' .. run .. ';' or qvOldLog
    end },
  { fn = 'DialogUISetDlgTestCallback', args = pack('qvOldA'), expect = pack() },
  { fn = 'DialogUISetDlgTestCallback', args = pack('qvOldLog'), expect = pack(), console = { { 0, 'ScriptOutput' } } },

  -- Resource queries.
  { fn = 'DialogExists', args = pack(old, 'Talk'), expect = { true }, forms = { [0] = { false }, [1] = { false } } },
  { fn = 'DialogExists', args = pack('old', 'BARK', true), expect = { true } },
  { fn = 'DialogExists', args = pack('old', 'Locked'), expect = { true } },
  { fn = 'DialogExists', args = pack('old', 'Locked', true), expect = { false } },
  { fn = 'DialogExists', args = pack('old', 'Locked', 0), expect = { false } },
  { fn = 'DialogExists', args = pack('old', 'Locked', false), expect = { true } },
  { fn = 'DialogExists', args = pack('old', 'Nobody'), expect = { false } },
  { fn = 'DialogGetText', before = english, args = pack(old, 'GREETING'), expect = { 'Hello there, friend!' } },
  { fn = 'DialogGetText', before = function() LanguageSetDatabase('dialogs_de') end, args = pack(old, 'greeting'),
    expect = { 'Hallo, mein Freund!' } },
  { fn = 'DialogGetText', args = pack(old, 'Talk'), expect = { '' }, forms = { [0] = { '' }, [1] = { '' } } },
  { fn = 'DialogGetSoloItemNotes', args = pack(old, 'bark'),
    expect = { { { category = 'voice', text = 'gruff' }, { category = 'pace', text = 'slow' },
                 { category = 'todo', text = 'record again' } } } },
  { fn = 'DialogGetSoloItemNotes', args = pack(old, 'Quiet'), expect = { {} } },
  { fn = 'DialogGetSoloItemNotes', args = pack(old, 'Talk'), expect = pack(), forms = { [0] = pack() } },
  { fn = 'DialogGetSoloItemUserdata', args = pack(old, 'Bark'), expect = { object_of_type('Symbol') } },
  { fn = 'DialogGetSoloItemUserdata', args = pack(old, 'Locked'), expect = pack() },
  { fn = 'DialogGetSoloItemNumExchanges', args = pack(old, 'Bark'), expect = { 2 } },
  { fn = 'DialogGetSoloItemNumExchanges', args = pack(old, 'Locked'), expect = { 0 } },
  { fn = 'DialogGetSoloItemNumExchanges', args = pack(old, 'Talk'), expect = pack() },
  { fn = 'DialogGetAllNames', args = pack(old),
    expect = { { 'Talk', 'Twice', 'Bark', 'Quiet', 'Twice', 'Locked', 'greeting' } } },
  { fn = 'DialogGetAllNames', args = pack(old, 'SOLO'), expect = { { 'Bark', 'Quiet', 'Twice', 'Locked' } } },
  { fn = 'DialogGetAllNames', args = pack(old, 'interactive'), expect = { { 'Talk', 'Twice' } } },
  { fn = 'DialogGetAllNames', args = pack(old, 'Text'), expect = { { 'greeting' } } },
  { fn = 'DialogGetAllNames', args = pack(old, 'solo', 1),
    expect = { { 'Talk', 'Twice', 'Bark', 'Quiet', 'Twice', 'Locked', 'greeting' } } },
  { fn = 'DialogGetAllNames', args = pack(old, 'other'), expect = { {} } },
  { fn = 'DialogExchangeGetNumLines', args = pack(old, uids.hello), expect = { 1 } },
  { fn = 'DialogExchangeGetNumLines', args = pack(old, uids.Quiet), expect = { 0 } },
  { fn = 'DialogExchangeGetNumLines', args = pack(old, uids.Talk), expect = pack(), forms = { [0] = pack() } },
  { fn = 'DialogExchangeGetNumLines', args = pack(old, -1), expect = pack() },
  { fn = 'DialogExchangeGetChore', args = pack(old, uids.wave), expect = { object_of_type('Handle<Chore>') } },
  { fn = 'DialogExchangeGetChore', args = pack(old, uids.hello), expect = pack() },
  { fn = 'DialogGetMissingChores', args = pack(old),
    expect = { {
      missing(branch_item('start', 'ENTER ITEM', 'hello'), 1),
      missing(branch_item('start', 'ITEM', 'bye'), 1),
      missing(branch_item('start', 'EXIT ITEM', 'farewell'), 1),
      missing(branch_item('offer', 'ITEM', 'ask2'), 1),
      missing(branch_item('offer', 'ITEM', 'leave'), 1),
      missing(branch_item('crate', 'ENTER ITEM', 'story'), 1),
      missing(' SOLO ITEM: Bark', 1),
      missing(' SOLO ITEM: Quiet', 1),
    } },
    forms = { [0] = pack() } },
  { fn = 'DialogSetDialogBackgroundChore', args = pack(old, 'Talk', 'nosuch'), expect = pack(),
    console = { { 0, 'FileSystem' } } },
  { fn = 'DialogSetBranchBackgroundChore', args = pack(old, 'Talk', 'crate', 'guard'), expect = pack() },
}
