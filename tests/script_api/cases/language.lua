-- The language rows over the sweep's older databases "english.langdb" (records 1 to 4, every flag)
-- and "german.langdb" (record 1), none current at the start, and its newer line 12.
return {
  { fn = 'LanguageGetTextFromID', args = pack('english', 1), expect = { 'Hello' } },
  { fn = 'LanguageGetTextFromID', args = pack('english', 1, false), expect = { '[smiles] Hello {loud}' } },
  { fn = 'LanguageGetTextFromID', args = pack('english', 1, nil), expect = { '[smiles] Hello {loud}' } },
  { fn = 'LanguageGetTextFromID', args = pack('german', 1.9), expect = { 'Hallo' } },
  { fn = 'LanguageGetTextFromID', args = pack('english', 99), expect = { '' } },
  { fn = 'LanguageGetTextFromID', args = pack('nothing', 1), expect = { '' }, console = { { 0, 'FileSystem' } } },
  { fn = 'LanguageGetRecordLipSyncIgnoreText', args = pack('english', 1), expect = { true } },
  { fn = 'LanguageGetRecordLipSyncIgnoreText', args = pack('english', 2), expect = { false } },
  -- By file: the exact name, the smaller id of two sharing it, the voice when there is no animation.
  { fn = 'LanguageGetTextFromFile', args = pack('english', 'hello.anm'), expect = { '[smiles] Hello {loud}' } },
  { fn = 'LanguageGetTextFromFile', args = pack('english', 'Hello.anm'), expect = { '' } },
  { fn = 'LanguageGetPrefixFromFile', args = pack('english', 'hello.anm'), expect = { 'Hero' } },
  { fn = 'LanguageGetIDFromFile', args = pack('english', 'shared.anm'), expect = { 2 } },
  { fn = 'LanguageGetIDFromFile', args = pack('english', 'caw.vox'), expect = { 4 } },
  { fn = 'LanguageGetIDFromFile', args = pack('english', 'nothing.anm'), expect = { 0 } },
  { fn = 'LanguageSetAnimationFile', args = pack('english', 3, 'other.anm'), expect = pack(),
    check = function() return LanguageGetIDFromFile('english', 'other.anm') == 3 end },
  { fn = 'LanguageDatabaseAdd', args = pack('english', 'New', 'new.anm', 'new.vox'), expect = pack(),
    check = function() return LanguageGetIDFromFile('english', 'new.anm') == 0 end },
  -- One script object per record.
  { fn = 'LanguageGetResource', args = pack('english', 1), expect = { object_of_type('LanguageResource') },
    check = function(r) return rawequal(r[1], LanguageGetResource('english', 1)) end },
  { fn = 'LanguageGetResource', args = pack('english', 99), expect = pack(nil) },
  { fn = 'LanguageGetDatabase', args = pack(), expect = pack(nil) },
  { fn = 'LanguageGetCurLanguage', args = pack(), expect = { '' } },
  { fn = 'LanguageSetDatabase', args = pack('german'), expect = pack(),
    check = function() return LanguageGetCurLanguage() == 'german'
                              and qvTypeNameOf(LanguageGetDatabase()) == 'Handle<LanguageDatabase>' end },
  -- A new empty database under home's "Language/" (the name first misses in the cache, then the
  -- write is reported); a second call is refused once it loads.
  { fn = 'LanguageCreateDatabase', args = pack('case_test'), expect = { true },
    console = { { 0, 'FileSystem' }, { 0, 'FileSystem' } },
    check = function() return LanguageCreateDatabase('case_test') == false end },
  { fn = 'LanguageCreateDatabase', args = pack('english'), expect = { false }, console = { { 0, 'ScriptError' } } },
  { fn = 'LanguageCreateDatabase', args = pack('a/../../x'), expect = { false },
    console = { { 0, 'FileSystem' }, { 0, 'ScriptError' } } },
  -- Newer line 12: the digits before the first non-digit; a number is read through its text.
  { fn = 'LangGetTextFromID', args = pack('12abc'), expect = { 'Plain line' } },
  { fn = 'LangGetTextFromID', args = pack(12, false), expect = { '[aside] Plain line' } },
  { fn = 'LangGetTextFromID', args = pack('abc'), expect = { '' } },
  -- An id past 32 bits names no record: 2^32 + 12 does not wrap onto line 12.
  { fn = 'LangGetTextFromID', args = pack('4294967308'), expect = { '' } },
  { fn = 'LangGetPrefixFromID', args = pack('12'), expect = { 'Hero' } },
  { fn = 'LangGetPrefixFromID', args = pack('13'), expect = { '' } },
  { fn = 'LangGetCurLanguage', args = pack(), expect = { 'english' } },
  { fn = 'LangSetCurLanguage', args = pack('../german'), expect = pack(), console = { { 0, '' } } },
  { fn = 'LangAdvanceCurrentLine', args = pack(-1), expect = pack() },
  { fn = 'LangAdvanceCurrentLine', args = pack(7), expect = pack() },
}
