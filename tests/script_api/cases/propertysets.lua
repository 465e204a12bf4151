-- The property-set rows over run-time sets made here: "pa" (A = 1, K = "parent") is the parent of
-- "ch" (K = "child", L = true). Rows run in order and every row's forms call it again, so each
-- scenario that changes keys works on sets of its own.
local P = runtime_set('pa.prop')
local S = runtime_set('ch.prop')
PropertyCreate(P, 'A', 'int', 1)
PropertyCreate(P, 'K', 'String', 'parent')
PropertyCreate(S, 'K', 'String', 'child')
PropertyCreate(S, 'L', 'bool', true)
PropertyAddGlobal(S, P)

-- Parents added b then a; "g" has local copies of both of "b"'s keys.
local GA, GB, G = runtime_set('a.prop'), runtime_set('b.prop'), runtime_set('g.prop')
PropertyCreate(GB, 'B1', 'int', 1)
PropertyCreate(GB, 'B2', 'int', 2)
PropertyCreate(GA, 'A1', 'int', 3)
PropertyAddGlobal(G, GB)
PropertyAddGlobal(G, GA)
PropertyMakeLocal(G, 'B1')
PropertyMakeLocal(G, 'B2')
local G2 = runtime_set('g2.prop')
PropertyAddGlobal(G2, GB)
PropertyMakeLocal(G2, 'B1')

-- Callback sets: each change of a watched key runs the callback once, in the next frame, as a
-- script thread (it can yield).
calls = {}
function OnKey(key, value)
  calls[#calls + 1] = value
  calls.threaded = coroutine.running() ~= nil
  Yield()
  calls.after = value
end
local C = runtime_set('cb.prop')
PropertyCreate(C, 'V', 'int', 0)
-- Lets the changes earlier rows (and their forms) left pending run first.
local function settle()
  tick(1)
  calls = {}
end
local function changes_run_once_next_frame(set, key)
  settle()
  PropertySet(set, key, 7)
  PropertySet(set, key, 8)
  if #calls ~= 0 then return 'ran inside the change' end
  tick(1)
  if #calls ~= 1 or calls[1] ~= 8 then return 'ran ' .. #calls .. ' times' end
  if not calls.threaded then return 'not run as a thread' end
  tick(2)
  if calls.after ~= 8 then return 'the thread was not resumed' end
  return #calls == 1 or 'ran again'
end

local byValue = function(key, value) calls[#calls + 1] = value end
local R = runtime_set('rm.prop')
PropertyCreate(R, 'W', 'int', 0)
local selfRemoving
selfRemoving = function(key, value)
  calls[#calls + 1] = value
  PropertyRemoveKeyCallback(R, 'W', selfRemoving)
  removedHas = PropertyHasKeyCallback(R, 'W')
end
local X = runtime_set('clr.prop')
PropertyCreate(X, 'W', 'int', 0)
PropertyCreate(X, 'Z', 'int', 0)
local clearing = function(key, value)
  calls[#calls + 1] = value
  PropertyClearKeys(X)
end

-- Three keys here, two more in the parent.
local MP, M = runtime_set('mp.prop'), runtime_set('m.prop')
PropertyCreate(MP, 'P1', 'int', 0)
PropertyCreate(MP, 'P2', 'int', 0)
PropertyCreate(M, 'M1', 'int', 0)
PropertyCreate(M, 'M2', 'int', 0)
PropertyCreate(M, 'M3', 'int', 0)
PropertyAddGlobal(M, MP)
local multi = function() end
local function watched(set, keys, f)
  local n = 0
  for _, k in ipairs(keys) do
    if PropertyHasKeyCallback(set, k, f) then n = n + 1 end
  end
  return n
end
local M5 = { 'M1', 'M2', 'M3', 'P1', 'P2' }

return {
  -- Lookups through the parent.
  { fn = 'PropertyGet', args = pack(S, 'A'), expect = { 1 } },
  { fn = 'PropertyGet', args = pack('ch', 'K'), expect = { 'child' } },
  { fn = 'PropertyGet', args = pack(S, 'nokey'), expect = pack(nil), console = { { 0, 'ScriptOutput' } },
    forms = { [0] = pack(nil), [1] = pack(nil) } },
  { fn = 'PropertyGet', args = pack(world.live, 'A'), expect = pack(nil), console = { { 0, 'ScriptError' } } },
  { fn = 'PropertyExists', args = pack(S, 'A', false), expect = { false }, forms = { [2] = { true }, [0] = { false } } },
  { fn = 'PropertyExists', args = pack(S, 'nokey'), expect = { false } },
  { fn = 'PropertyIsLocal', args = pack(S, 'A'), expect = { false } },
  { fn = 'PropertyIsLocal', args = pack(S, 'K'), expect = { true } },
  { fn = 'PropertyIsLocal', args = pack(S, 'nokey'), expect = { false }, forms = { [0] = { false } } },
  { fn = 'PropertyGetValuePropertySet', args = pack(S, 'K'), expect = { S } },
  { fn = 'PropertyGetValuePropertySet', args = pack(S, 'A'), expect = { P } },
  { fn = 'PropertyGetKeyPropertySet', args = pack(S, 'K'), expect = { P } },
  { fn = 'PropertyGetKeyPropertySet', args = pack(S, 'L'), expect = { S } },
  { fn = 'PropertyGetKeyPropertySet', args = pack(S, 'nokey'), expect = pack(nil), forms = { [0] = pack(nil) } },
  { fn = 'PropertyNumKeys', args = pack(S), expect = { 2 }, forms = { [0] = pack(nil) } },
  -- A key held by several sets counts once per set.
  { fn = 'PropertyNumKeys', args = pack(S, true), expect = { 4 } },
  { fn = 'PropertySetIsRuntime', args = pack(S), expect = { S }, forms = { [0] = pack(nil) } },
  { fn = 'PropertySetIsRuntime', args = pack(world.set), expect = pack(nil) },
  { fn = 'PropertyGetKeyType', args = pack(S, 'A'),
    check = function(r)
      return r[1] == PropertyGetKeyType(P, 'A') and r[1] ~= PropertyGetKeyType(S, 'K') and
        qvTypeNameOf(r[1]) == 'Symbol'
    end },
  { fn = 'PropertyGetKeyType', args = pack(S, 'nokey'), expect = pack(nil) },
  -- Every key of the set and its parent once, in ascending Symbol order.
  { fn = 'PropertyGetKeys', args = pack(S),
    check = function(r)
      local seen = {}
      for i, k in ipairs(r[1]) do seen[i] = k end
      return #seen == 3 and seen[1] ~= seen[2] and seen[2] ~= seen[3]
    end, forms = { [0] = pack(nil) } },
  { fn = 'PropertyKeys', args = pack('nosuchset'), expect = pack(nil), console = { { 0, 'FileSystem' }, { 0, 'ScriptError' } },
    forms = { [0] = pack(nil) } },
  { fn = 'PropertyGetGlobals', args = pack(G), expect = { { GA, GB } } },
  { fn = 'PropertyGetGlobals', args = pack('nosuchset'), expect = pack(), console = { { 0, 'ScriptError' } },
    forms = { [0] = pack() } },
  { fn = 'PropertyHasGlobal', args = pack(S, P), expect = { true } },
  { fn = 'PropertyHasGlobal', args = pack(P, S), expect = { false }, forms = { [0] = { false } } },

  -- Creating and writing keys.
  { fn = 'PropertyCreate', args = pack(S, 'N', 'int'), expect = pack(),
    check = function() return PropertyGet(S, 'N') == 0 end },
  { fn = 'PropertyCreate', args = pack(S, 'N5', 'INT', 5), expect = pack(),
    check = function() return PropertyGet(S, 'N5') == 5 end },
  { fn = 'PropertyCreate', args = pack(S, 'X', 'nosuchtype'), expect = pack(), console = { { 0, 'ScriptError' } },
    check = function() return not PropertyExists(S, 'X') end },
  -- An abstract type: registered, but no key can hold one.
  { fn = 'PropertyCreate', args = pack(S, 'Y', 'DlgNode'), expect = pack(), console = { { 0, 'ScriptError' } },
    check = function() return not PropertyExists(S, 'Y') end },
  { fn = 'PropertySet', args = pack(S, 'K', 'changed'), expect = pack(),
    check = function() return PropertyGet(S, 'K') == 'changed' and PropertyGet(P, 'K') == 'parent' end },
  -- A key found nowhere is not made: one line without a category.
  { fn = 'PropertySet', args = pack(S, 'Q', 1), expect = pack(), console = { { 0, '' } },
    check = function() return not PropertyExists(S, 'Q') end },
  { fn = 'PropertyMakeLocal', args = pack(S, 'A'), expect = { true },
    check = function() return PropertyIsLocal(S, 'A') and PropertyGet(S, 'A') == 1 end },
  { fn = 'PropertyMakeLocal', args = pack(S, 'L'), expect = { false } },
  { fn = 'PropertyMakeLocal', args = pack(S, 'nokey'), expect = { false }, console = { { 0, 'ScriptError' } } },
  { fn = 'PropertyRemove', args = pack(S, 'A'), expect = pack(),
    check = function() return not PropertyIsLocal(S, 'A') and PropertyExists(S, 'A') end },

  -- Parents: mode 2 also takes the local copies of the parent's keys.
  { fn = 'PropertyRemoveGlobal', args = pack(G, GB, 2), expect = pack(),
    check = function()
      return not PropertyHasGlobal(G, GB) and not PropertyExists(G, 'B1') and not PropertyExists(G, 'B2') and
        PropertyExists(G, 'A1')
    end },
  { fn = 'PropertyRemoveGlobal', args = pack(G2, GB), expect = pack(),
    check = function() return not PropertyHasGlobal(G2, GB) and PropertyExists(G2, 'B1') end },
  { fn = 'PropertyAddGlobal', args = pack(P, S), expect = pack(),
    check = function() return not PropertyHasGlobal(P, S) end },
  { fn = 'PropertyClearGlobals', args = pack(G), expect = pack(),
    check = function() return not PropertyHasGlobal(G, GA) end },
  { fn = 'PropertyImportKeyValues', args = pack(runtime_set('imp.prop'), S), expect = pack(),
    check = function()
      local T = runtime_set('imp.prop')
      return PropertyIsLocal(T, 'A') and PropertyGet(T, 'K') == 'changed' and PropertyHasGlobal(T, P)
    end },
  { fn = 'PropertyImportLocalKeyValues', args = pack(runtime_set('impl.prop'), S, runtime_set('ex.prop')),
    before = function() PropertyCreate(runtime_set('ex.prop'), 'L', 'bool') end, expect = pack(),
    check = function()
      local T = runtime_set('impl.prop')
      return PropertyExists(T, 'K') and not PropertyExists(T, 'L') and not PropertyExists(T, 'A') and
        not PropertyHasGlobal(T, P)
    end },
  { fn = 'PropertyDontSaveInSaveGames', args = pack(runtime_set('ns.prop')), expect = pack() },

  -- Callbacks by name and by value: once per change, in the next frame, as threads.
  { fn = 'PropertyAddKeyCallback', args = pack(C, 'V', 'OnKey'), expect = pack(),
    check = function() return changes_run_once_next_frame(C, 'V') end },
  { fn = 'PropertyHasKeyCallback', args = pack(C, 'V', 'OnKey'), expect = { true },
    forms = { [2] = { true }, [0] = { false } } },
  { fn = 'PropertyHasKeyCallback', args = pack(C, 'V', byValue), expect = { false } },
  { fn = 'PropertyRemoveKeyCallback', args = pack(C, 'V', 'OnKey'), expect = pack(),
    check = function() return not PropertyHasKeyCallback(C, 'V', 'OnKey') end },
  { fn = 'PropertyRemoveKeyCallback', args = pack(C, 'V', 'OnKey'), expect = pack(), console = { { 0, '' } } },
  { fn = 'PropertyAddKeyCallback', args = pack(C, 'V', OnKey), expect = pack(),
    check = function() return changes_run_once_next_frame(C, 'V') end },
  -- The same function again: reported, and still one run per change.
  { fn = 'PropertyAddKeyCallback', args = pack(C, 'V', OnKey), expect = pack(), console = { { 0, 'ScriptError' } },
    check = function() return changes_run_once_next_frame(C, 'V') end },
  -- Marked as changed without a change: the callbacks run next frame.
  { fn = 'PropertySetModified', args = pack(C, 'V'), expect = pack(),
    before = settle,
    check = function()
      if #calls ~= 0 then return 'ran at once' end
      tick(2)
      return #calls == 1 and calls[1] == 8
    end },
  { fn = 'PropertyClearKeyCallbacks', args = pack(C), expect = pack(),
    check = function() return PropertyHasKeyCallback(C, 'V') end },
  -- A callback that removes itself runs once; one that clears its set ends the set's callbacks.
  { fn = 'PropertyAddKeyCallback', args = pack(R, 'W', selfRemoving), expect = pack(),
    check = function()
      settle()
      PropertySet(R, 'W', 1)
      tick(1)
      if #calls ~= 1 or removedHas then return 'still there after removing itself' end
      PropertySet(R, 'W', 2)
      tick(2)
      if #calls ~= 1 then return #calls .. ' runs' end
      return not PropertyHasKeyCallback(R, 'W') or 'still registered'
    end },
  { fn = 'PropertyAddMultiKeyCallback', args = pack(X, nil, clearing, false), expect = pack(),
    check = function()
      settle()
      PropertySet(X, 'W', 1)
      PropertySet(X, 'Z', 1)
      tick(2)
      return #calls == 1 and not PropertyExists(X, 'W') and not PropertyHasKeyCallback(X, 'Z')
    end },
  -- Three own keys and two of the parent's; without the parents, three.
  { fn = 'PropertyAddMultiKeyCallback', args = pack(M, nil, multi), expect = pack(),
    check = function() return watched(M, M5, multi) == 5 end },
  { fn = 'PropertyRemoveMultiKeyCallback', args = pack(M, nil, multi, false), expect = pack(),
    check = function() return watched(M, M5, multi) == 2 end },
  { fn = 'PropertyAddMultiKeyCallback', args = pack(M, nil, byValue, false), expect = pack(),
    check = function() return watched(M, M5, byValue) == 3 end },
  -- Keys from another set.
  { fn = 'PropertyAddMultiKeyCallback', args = pack(M, MP, OnKey, false), expect = pack(),
    check = function() return watched(M, M5, OnKey) == 2 end },
  { fn = 'PropertyClearKeys', args = pack(M), expect = pack(),
    check = function() return PropertyNumKeys(M) == 0 and watched(M, M5, byValue) == 0 end },
}
