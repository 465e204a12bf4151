-- The dictionary rows over the home folder's "words.dict" (the dictionary tools' fixture: CAT, dog,
-- HOUSE kept; KITCHEN and a 240-byte record skipped; BARN cut by the end of the file).
local function loaded() DictionaryLoad('words.dict') end

return {
  -- Before any load nothing matches.
  { fn = 'DictionaryMatch', args = pack('CAT'), expect = { false } },
  { fn = 'DictionaryMatchSubString', args = pack('CAT', 3), expect = pack(nil) },

  { fn = 'DictionaryLoad', args = pack('words.dict'), expect = pack() },
  { fn = 'DictionaryMatch', args = pack('CAT'), expect = { true } },
  { fn = 'DictionaryMatch', args = pack('DOG'), expect = { true } },
  { fn = 'DictionaryMatch', args = pack('dog'), expect = { false } },
  { fn = 'DictionaryMatch', args = pack('HOUSE'), expect = { true } },
  { fn = 'DictionaryMatch', args = pack('KITCHEN'), expect = { false } },
  { fn = 'DictionaryMatch', args = pack('BARN'), expect = { false } },
  { fn = 'DictionaryMatch', args = pack(string.rep('Z', 3)), expect = { false } },
  { fn = 'DictionaryMatch', args = pack(world.symbol), expect = { false } },

  -- The longest word, then the leftmost; the text is upper-cased, the minimum truncated.
  { fn = 'DictionaryMatchSubString', args = pack('the doghouse', 3), expect = { 'HOUSE' } },
  { fn = 'DictionaryMatchSubString', args = pack('the doghouse', 6), expect = pack(nil) },
  { fn = 'DictionaryMatchSubString', args = pack('a dog and a cat', 3.9), expect = { 'DOG' } },
  { fn = 'DictionaryMatchSubString', args = pack('cat', -4), expect = { 'CAT' } },
  { fn = 'DictionaryMatchSubString', args = pack(string.rep('q', 3995) .. 'house', 3), expect = { 'HOUSE' } },
  { fn = 'DictionaryMatchSubString', args = pack(string.rep('q', 4000), 0), expect = pack(nil) },

  -- Names that leave the home folder are refused and leave the list empty; so does a missing file.
  { fn = 'DictionaryLoad', args = pack('../words.dict'), expect = pack(), console = { { 0, 'FileSystem' } },
    check = function() return not DictionaryMatch('CAT') end },
  { fn = 'DictionaryLoad', args = pack('/words.dict'), before = loaded, expect = pack(),
    console = { { 0, 'FileSystem' } }, check = function() return not DictionaryMatch('CAT') end },
  { fn = 'DictionaryLoad', args = pack('missing.dict'), before = loaded, expect = pack(),
    check = function() return not DictionaryMatch('CAT') end },
}
