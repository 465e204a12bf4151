-- The file rows over the fixture's folders: home (the pack's "default" folder, which holds
-- glow.anm and guard.chore as files and the scenes inside its archive) and the user folder. Rows
-- that write keep to the user folder; the sweep's set-up puts the working directory back.
local function user() return FileGetUserDirectory() end
local function listing(pattern, folder)
  local names = {}
  local name = FileFindFirst(pattern, folder)
  while name do
    names[#names + 1] = name
    name = FileFindNext(pattern)
  end
  table.sort(names)
  return table.concat(names, ' ')
end
local function ends_with(text, tail) return type(text) == 'string' and text:sub(-#tail) == tail end
return {
  -- Text only.
  { fn = 'FileGetFileName', args = pack('dir\\sub/x.txt'), expect = { 'sub/x.txt' }, forms = { [0] = { '' } } },
  { fn = 'FileGetFileName', args = pack('dir/x.txt'), expect = { 'x.txt' } },
  { fn = 'FileGetFileName', args = pack({}), expect = { '' } },
  { fn = 'FileSetExtention', args = pack('walk', 'anm'), expect = { 'walk.anm' }, forms = { [1] = { 'walk.' } } },
  { fn = 'FileSetExtention', args = pack('walk.old', 'anm'), expect = { 'walk.anm' } },
  { fn = 'FileSetExtention', args = pack(nil, nil), expect = { '.' } },
  { fn = 'FileStripExtention', args = pack('a.b.c'), expect = { 'a.b' }, forms = { [0] = { '' } } },
  { fn = 'FileStripExtention', args = pack('abc'), expect = { 'abc' } },
  { fn = 'FileIsLastErrorCorruptSaveFile', args = pack(), expect = { false } },
  { fn = 'FileClearLastErrorCorruptSaveFile', args = pack(), expect = pack() },
  -- Completion: complete already without a search; a file of a folder and of an archive; no holder.
  { fn = 'FileCompleteName', args = pack('C:thing'), expect = { 'C:thing' }, forms = { [0] = { '' } } },
  { fn = 'FileCompleteName', args = pack('a\\b'), expect = { 'a\\b' } },
  { fn = 'FileCompleteName', args = pack('a\\b;x'), expect = { 'a\\b;x' } },
  { fn = 'FileCompleteName', args = pack('nowhere.txt'), expect = { 'nowhere.txt' } },
  { fn = 'FileCompleteName', args = pack('guard.chore'), expect = { FileGetHomeDirectory() .. 'guard.chore' } },
  { fn = 'FileCompleteName', args = pack('room.scene'),
    check = function(r) return ends_with(r[1], 'room.scene') and #r[1] > #'room.scene' end },
  -- Locations.
  { fn = 'FileGetHomeDirectory', args = pack(), check = function(r) return ends_with(r[1], '/pack/default/') end },
  { fn = 'FileGetUserDirectory', args = pack(), check = function(r) return ends_with(r[1], '/user/') end },
  { fn = 'FileGetProjectDirectory', args = pack(), check = function(r) return type(r[1]) == 'string' end },
  -- Existence: a folder's file, an archive's, the enciphered companion of a script.
  { fn = 'FileExists', args = pack('Anims/glow.anm'), expect = { true }, forms = { [0] = { false } } },
  { fn = 'FileExists', args = pack('room.scene'), expect = { true } },
  { fn = 'FileExists', args = pack('nowhere.scene'), expect = { false } },
  -- Listings: only matching regular files, '?' never a dot, case folded, nil after the end and
  -- again after that; a folder part that leaves the folder is refused.
  { fn = 'FileFindFirst', args = function() SaveGame('save1') SaveGame('SAVE2') SaveGame('save10') return pack('save?.save', user()) end,
    check = function(r)
      local all = listing('save?.save', user())
      return all == 'SAVE2.save save1.save' or ('listed ' .. all)
    end },
  { fn = 'FileFindNext', args = pack('*.save'),
    before = function() while FileFindNext('*.save') do end end, expect = pack(nil),
    check = function() return FileFindNext('*.save') == nil end },
  { fn = 'FileFindFirst', args = function() return pack('*.anm', user()) end, expect = pack(nil) },
  { fn = 'FileFindFirst', args = pack('*.anm', 'nowhere'), expect = { 'glow.anm' },
    check = function() return FileGetWorkingDirectory() == FileGetHomeDirectory() end },
  { fn = 'FileFindFirst', args = function() return pack('../*', user()) end, expect = pack(nil),
    console = { { 0, 'FileSystem' } } },
  { fn = 'FileFindFirst', args = function() return pack('/etc/*', user()) end, expect = pack(nil),
    console = { { 0, 'FileSystem' } } },
  { fn = 'FileGetWorkingDirectory', args = function() FileFindFirst('*', user()) return pack() end,
    check = function(r) return r[1] == user() end },
  -- Copy and delete within the folder that holds the file; names that leave it are refused.
  { fn = 'FileCopy', args = pack('save1.save', 'copy1.save'), expect = pack(),
    check = function() return FileExists('copy1.save') end },
  { fn = 'FileCopy', args = pack('save1.save', '../escaped.save'), expect = pack(),
    console = { { 0, 'FileSystem' } } },
  { fn = 'FileDelete', args = pack('copy1.save'), expect = pack(),
    check = function() return not FileExists('copy1.save') end },
  { fn = 'FileDelete', args = pack('nowhere.save'), expect = pack() },
  { fn = 'FileDelete', args = pack('room.scene'), expect = pack(), console = { { 0, 'FileSystem' } },
    check = function() return FileExists('room.scene') end },
  -- Access: a file the user folder holds; a name no folder holds; the preferences never.
  { fn = 'FileMakeReadOnly', args = pack('save1.save'), expect = pack() },
  { fn = 'FileMakeWriteable', args = pack('save1.save'), expect = pack(),
    check = function() return SaveGame('save1') == 'save1.save' end },
  { fn = 'FileMakeReadOnly', args = pack('nowhere.prop'), expect = pack() },
  { fn = 'FileMakeReadOnly', args = pack('prefs.prop'), expect = pack(),
    check = function() return SaveGame('save1') == 'save1.save' end },
  -- The process working directory: a failed change reports and changes nothing.
  { fn = 'FileSetCWD', args = pack('no\\such/folder'), expect = pack(), console = { { 0, '' } } },
}
