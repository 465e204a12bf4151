-- The subtitle rows over the world's showing subtitle 0 (record 40 of "sweep_lines.langdb": "Hero"
-- says "[calm] Hello there [aside] friend", heard on a 2 s controller no dialog plays) and the text
-- agent "Sign". Id 99 names no subtitle.
local function stripped(r) return r[1]:find('Hello there', 1, true) == 1 and not r[1]:find('[', 1, true) end

return {
  { fn = 'SubtitleGetPrefix', args = pack(0), expect = { 'Hero' } },
  { fn = 'SubtitleGetText', args = pack(0), check = stripped },
  { fn = 'SubtitleGetText', args = pack(0.5), check = stripped },
  { fn = 'SubtitleGetTextComments', args = pack(0), expect = { 'calm, aside' } },
  { fn = 'SubtitleGetLangResID', args = pack(0), expect = { '' } },
  { fn = 'SubtitleGetDlgInstanceID', args = pack(0), expect = pack(nil) },
  { fn = 'SubtitleGetContribution', args = pack(0), expect = { 1 } },
  { fn = 'SubtitleGetLength', args = pack(0), expect = { 2 } },
  { fn = 'SubtitleGetController', args = pack(0), expect = { object_of_type('PlaybackController') } },
  -- The world has no actor map: the mapper's answer for a name it cannot map, with its lines.
  { fn = 'SubtitleGetAgentName', args = pack(0), expect = { '' }, console = { { 0, '' }, { 0, '' } } },

  -- No such subtitle: each row's failure result.
  { fn = 'SubtitleGetPrefix', args = pack(99), expect = { '' } },
  { fn = 'SubtitleGetText', args = pack(99), expect = { '' } },
  { fn = 'SubtitleGetText', args = pack('0x'), expect = { '' } },
  { fn = 'SubtitleGetTextComments', args = pack(99), expect = { '' } },
  { fn = 'SubtitleGetLangResID', args = pack(99), expect = { '' } },
  { fn = 'SubtitleGetDlgInstanceID', args = pack(99), expect = pack(nil) },
  { fn = 'SubtitleGetContribution', args = pack(99), expect = { 0 } },
  { fn = 'SubtitleGetLength', args = pack(99), expect = { 0 } },
  { fn = 'SubtitleGetController', args = pack(99), expect = pack(nil) },
  { fn = 'SubtitleGetAgentName', args = pack(99), expect = { '' } },
  { fn = 'SubtitleAdvanceToEnd', args = pack(99), expect = pack() },

  -- The bound agent's text reveals with the line; unbinding clears the text's controller only (the
  -- agent stays recorded: binding it again changes nothing until another agent was bound).
  { fn = 'SubtitleBindDisplayAgent', args = pack(0, 'Sign'), expect = pack(),
    check = function() return TextAdvancePage('Sign') end },
  { fn = 'SubtitleUnbindDisplayAgent', args = pack(0, 'Sign'), expect = pack(),
    check = function() return not TextAdvancePage('Sign') end },
  { fn = 'SubtitleUnbindDisplayAgent', args = pack(99, 'Sign'), before = function() SubtitleBindDisplayAgent(0, 'Box') SubtitleBindDisplayAgent(0, 'Sign') end,
    expect = pack(), check = function() return TextAdvancePage('Sign') end },
  -- A bound agent that died is let go without being touched.
  { fn = 'SubtitleBindDisplayAgent', args = pack(0, 'Sign'),
    before = function()
      AgentCreate('Sign2', 'sign.prop')
      SubtitleBindDisplayAgent(0, 'Sign2')
      AgentDestroy('Sign2')
      tick(2)
    end,
    expect = pack(), check = function() return AgentFind('Sign2') == nil and TextAdvancePage('Sign') end },
  { fn = 'SubtitleBindDisplayAgent', args = pack(0, world.gone), expect = pack() },

  -- Advancing: the next update moves the line to its end.
  { fn = 'SubtitleAdvanceToEnd', args = pack(0), expect = pack(),
    check = function() tick(1) return ControllerGetTime(SubtitleGetController(0)) == 2 end },
  { fn = 'AdvanceActiveSubtitles', args = pack(), expect = pack() },

  -- Callback lists: a second setting replaces the first.
  { fn = 'SubtitleSetCreateCallback', args = pack('qvSubtitleCreated'), expect = pack() },
  { fn = 'SubtitleSetDestroyCallback', args = pack('qvSubtitleDestroyed'), expect = pack() },
  { fn = 'SubtitleSetBeginSequenceCallback', args = pack('qvSequenceBegins'), expect = pack() },
  { fn = 'SubtitleSetEndSequenceCallback', args = pack('qvSequenceEnds'), expect = pack() },
}
