-- The localisation rows: names fold to lower case, are listed once, and must name one folder; the
-- newer line 12 shows its director's variant while "director" is open.
local function listed(name)
  for _, n in ipairs(LocalizationGetAll()) do if n == name then return true end end
  return false
end
return {
  { fn = 'LocalizationSetEnabled', args = pack('Director', true), expect = pack(),
    check = function()
      LocalizationSetEnabled('director', true)
      local count = 0
      for _, n in ipairs(LocalizationGetAll()) do if n == 'director' then count = count + 1 end end
      return LocalizationGetEnabled('DIRECTOR') and count == 1 and LangGetTextFromID('12') == "Director's line"
    end },
  -- Closing a name that is not open changes nothing.
  { fn = 'LocalizationSetEnabled', args = pack('commentary', false), expect = pack(),
    check = function() return not listed('commentary') end },
  { fn = 'LocalizationSetEnabled', args = pack('a/b', true), expect = pack(), console = { { 0, 'ScriptError' } },
    check = function() return not listed('a/b') end },
  { fn = 'LocalizationSetEnabled', args = pack('..', true), expect = pack(), console = { { 0, 'ScriptError' } },
    check = function() return not listed('..') end },
  { fn = 'LocalizationGetEnabled', args = pack('nothing'), expect = { false } },
  { fn = 'LocalizationGetEnabled', args = pack('Extra'), before = function() LocalizationSetEnabled('extra', true) end,
    expect = { true } },
  { fn = 'LocalizationGetAll', args = pack(), check = function(r) return type(r[1]) == 'table' end },
  { fn = 'LocalizationClearAll', args = pack(), expect = pack(),
    before = function() LocalizationSetEnabled('director', true) end,
    check = function() return #LocalizationGetAll() == 0 and LangGetTextFromID('12') == 'Plain line' end },
}
