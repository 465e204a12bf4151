-- The save and load rows over the fixture's user folder. Saves written by one row stay for the
-- rows after it; the last row clears the user folder.
local long = string.rep('n', 600)
local function exists(...)
  for _, name in ipairs({ ... }) do
    if not FileExists(name) then return name .. ' is missing' end
  end
  return true
end
return {
  { fn = 'SaveLoadPreSave', args = pack('x', 1), expect = pack() },
  { fn = 'SaveLoadPostSave', args = pack(world.live), expect = pack() },
  { fn = 'SaveLoadSetSaveDisplayName', args = pack('Slot'), expect = pack() },
  { fn = 'SaveLoadCreateBanner', args = pack(), expect = { false } },
  { fn = 'SaveLoadGetSystemWriteOpUnderwayMessage', args = pack(), expect = { '' } },
  { fn = 'SaveLoadHasAvailableSpace', args = pack(1e30, -1), expect = { true } },
  { fn = 'SaveLoadHasAvailableSpace', args = pack(0 / 0, 'x'), expect = { true } },
  -- The run-time set of the exact name, one object however often it is asked for.
  { fn = 'SaveLoadGetRuntimeProperties', args = pack('demo_state.prop'),
    check = function(r)
      return qvTypeNameOf(r[1]) ~= 'nil' and rawequal(r[1], SaveLoadGetRuntimeProperties('demo_state.prop'))
    end, forms = { [0] = pack(nil) } },
  { fn = 'SaveLoadGetRuntimeProperties', args = pack('demo_state'),
    check = function(r) return not rawequal(r[1], SaveLoadGetRuntimeProperties('demo_state.prop')) end },
  { fn = 'SaveLoadGetRuntimeProperties', args = pack(''), expect = pack(nil) },
  { fn = 'SaveLoadGetRuntimeProperties', args = pack({}), expect = pack(nil) },
  { fn = 'SaveLoadClearRuntimeProperties', args = pack(), expect = pack() },
  { fn = 'SaveGame', args = pack('Saves/Slot1.txt'), expect = { 'Slot1.save' },
    check = function() return exists('Slot1.save') end },
  { fn = 'SaveGame', args = pack(''), expect = pack(nil) },
  -- The next free number: none present, numbers beside it, a base without a separator, a folder
  -- and an extension dropped, a number too large for an int.
  { fn = 'SaveGameIncremental', args = pack('Chapter - 07.save'), expect = { 'Chapter - 01.save' },
    check = function() return exists('Chapter - 01.save') end },
  { fn = 'SaveGameIncremental', args = pack('Chapter'),
    before = function() SaveGame('Chapter - 09') SaveGame('Chapter - x') end,
    expect = { 'Chapter - 10.save' }, check = function() return exists('Chapter - 10.save') end },
  { fn = 'SaveGameIncremental', args = pack('Part - 3', true), before = function() SaveGame('Part - 04') end,
    expect = { 'Part - 05.save' } },
  { fn = 'SaveGameIncremental', args = pack('Saves/Solo.txt'), expect = { 'Solo - 01.save' },
    check = function() return exists('Solo - 01.save') end },
  { fn = 'SaveGameIncremental', args = pack('Big'), before = function() SaveGame('Big - 99999999999') end,
    expect = { 'Big - 2147483648.save' } },
  { fn = 'SaveGameIncremental', args = pack(''), expect = { '' } },
  { fn = 'SaveGameIncremental', args = pack('Saves/'), expect = { '' } },
  { fn = 'SaveGameIncremental', args = pack({}), expect = { '' } },
  -- Too long for a file name: the write fails (the file system's lines), the name comes back.
  { fn = 'SaveGameIncremental', args = pack(long), expect = { long .. ' - 01.save' },
    console = { { 0, 'FileSystem' }, { 0, 'FileSystem' } },
    check = function() return not FileExists(long .. ' - 01.save') end },
  -- A save without an image, and no save at all.
  { fn = 'GetSaveGameImage', args = pack('Slot1'), expect = pack(nil) },
  { fn = 'GetSaveGameImage', args = pack('Nowhere.save'), expect = pack(nil) },
  { fn = 'GetSaveGameImage', args = pack(''), expect = pack(nil) },
  { fn = 'CacheSaveGameImage', args = pack(), expect = pack() },
  { fn = 'LoadGame', args = pack(''), expect = pack() },
  { fn = 'SaveLoadRemoveUserFiles', args = pack(), expect = pack(),
    check = function() return not FileExists('Slot1.save') and not FileExists('Chapter - 10.save') end },
}
