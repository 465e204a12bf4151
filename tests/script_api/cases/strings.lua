-- The Symbol, string and path rows.
return {
  { fn = 'StringPath', args = pack('a\\b/c.txt'), expect = { 'a\\' }, forms = { [0] = { '' } } },
  { fn = 'StringPath', args = pack('dir/file.lua'), expect = { 'dir/' } },
  { fn = 'StringPath', args = pack('plain'), expect = { '' } },
  { fn = 'StringFilename', args = pack('a\\b/c.txt'), expect = { 'b/c.txt' } },
  { fn = 'StringFilename', args = pack('plain'), expect = { 'plain' } },
  { fn = 'SymbolCompare', args = pack('Door', 'DOOR'), expect = { true } },
  { fn = 'SymbolCompare', args = pack('Door', 'Window'), expect = { false } },
  { fn = 'SymbolStringCompare', args = pack(world.symbol, 'nosuchname'), expect = { false } },
  { fn = 'SymbolStringCompare', args = pack('door', 'DOOR'), expect = { true },
    check = function() return SymbolStringCompare(StringToSymbol('door'), 'DOOR') end },
}
