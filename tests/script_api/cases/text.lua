-- The text rows over the world's text agent "Sign" (the generated 10 x 20 font: every glyph 10
-- wide, lines 20 high; no line limit, leading 1) and Box, an agent without a text object. The text
-- object hears of key changes at the next frame's callback pass: `set` writes, then ticks.
local function set(text, leading, lines, width)
  TextSet('Sign', text)
  AgentSetProperty('Sign', 'Text Leading', leading or 1)
  AgentSetProperty('Sign', 'Text Max Lines To Display', lines or 0)
  TextSetWidth('Sign', width or 0)
  tick(1)
end

-- "aaaaa bbbbb" is 110 wide: a wrap width of 0.6 (60 font units) breaks it in two, a third line
-- comes from a line feed.
local two = 'aaaaa bbbbb'
local three = 'aaaaa bbbbb\nc'

return {
  -- Keys: the setters make them in Sign's own set, the getters read through the parents.
  { fn = 'TextGet', args = pack('Sign'), before = function() TextSet('Sign', 'hello') end, expect = { 'hello' } },
  { fn = 'TextGet', args = pack('Box'), expect = pack(nil) },
  { fn = 'TextGet', args = pack(world.gone), expect = pack(nil) },
  { fn = 'TextGetMinWidth', args = pack('Sign'), expect = pack(nil) },
  { fn = 'TextGetMinWidth', args = pack('Sign'), before = function() TextSetMinWidth('Sign', 2.5) end,
    expect = { 2.5 } },
  { fn = 'TextGetBackgroundColor', args = pack('Sign'), expect = pack(nil) },
  { fn = 'TextGetBackgroundColor', args = pack('Sign'),
    before = function() TextSetBackgroundColor('Sign', { r = 0.5, g = 0.25, b = 1, a = 0.75 }) end,
    expect = { { r = 0.5, g = 0.25, b = 1, a = 0.75 } } },
  -- No colour in the argument: opaque black.
  { fn = 'TextGetBackgroundColor', args = pack('Sign'), before = function() TextSetBackgroundColor('Sign', 7) end,
    expect = { { r = 0, g = 0, b = 0, a = 1 } } },
  { fn = 'TextSetFont', args = pack('Sign', 'nosuch'), expect = pack(), console = { { 0, 'FileSystem' } } },
  { fn = 'AgentGetProperty', args = pack('Sign', 'Text Font'), check = function(r) return r[1] ~= nil end },

  -- Heights: one line is the font's height, each further line a line height (leading included).
  { fn = 'TextGetHeight', args = pack('Sign'), before = function() set(two) end, expect = { 20 } },
  { fn = 'TextGetHeight', args = pack('Sign'), before = function() set(two, 1, 0, 0.6) end, expect = { 40 } },
  { fn = 'TextGetHeight', args = pack('Sign'), before = function() set(three, 1, 0, 0.6) end, expect = { 60 } },
  { fn = 'TextGetHeight', args = pack('Sign'), before = function() set(two, 1.5) end, expect = { 20 } },
  { fn = 'TextGetHeight', args = pack('Sign'), before = function() set(two, 1.5, 0, 0.6) end, expect = { 50 } },
  { fn = 'TextGetHeight', args = pack('Sign'), before = function() set(three, 1.5, 0, 0.6) end, expect = { 80 } },
  { fn = 'TextGetLineHeight', args = pack('Sign'), expect = { 30 } },
  -- A given string is measured in place of the agent's; an empty one measures the agent's.
  { fn = 'TextGetHeight', args = pack('Sign', 'x'), expect = { 20 } },
  { fn = 'TextGetHeight', args = pack('Box'), expect = { 0 } },
  { fn = 'TextGetLineHeight', args = pack('Box'), expect = { 0 } },

  -- Widths and lines: the first line's width; lines as laid out.
  { fn = 'TextGetWidth', args = pack('Sign'), before = function() set(two) end, expect = { 110 } },
  { fn = 'TextGetWidth', args = pack('Sign', ''), expect = { 110 } },
  { fn = 'TextGetWidth', args = pack('Sign', 'ab\ncdef'), expect = { 20 } },
  { fn = 'TextGetWidth', args = pack('Box', 'ab'), expect = { 0 } },
  { fn = 'TextGetNumLines', args = pack('Sign'), expect = { 1 } },
  { fn = 'TextGetNumLines', args = pack('Sign'), before = function() set(three, 1, 0, 0.6) end, expect = { 3 } },
  { fn = 'TextGetLines', args = pack('Sign', 'ab\ncd'), check = function(r)
      return #r[1] == 2 and r[1][1] == 'ab\n' and r[1][2] == 'cd' end },
  { fn = 'TextGetNumLines', args = pack('Sign'), before = function() set('') end, expect = { 1 } },
  { fn = 'TextGetNumLines', args = pack('Box'), expect = { 0 } },
  { fn = 'TextGetLines', args = pack('Box'), expect = pack() },
  { fn = 'TextGet', args = pack('Sign'), before = function() TextGetWidth('Sign', 'other') end, expect = { '' } },

  -- Pages: "a\nb" at one line a page.
  { fn = 'TextGetNumPages', args = pack('Sign'), before = function() set('a\nb', 1, 1) end, expect = { 2 } },
  { fn = 'TextGetPageStart', args = pack('Sign', 0), expect = { 0 } },
  { fn = 'TextGetPageStart', args = pack('Sign', 1), expect = { 2 } },
  { fn = 'TextGetPageEnd', args = pack('Sign', 0), expect = { 1 } },
  { fn = 'TextGetPageEnd', args = pack('Sign', 1), expect = { 2 } },
  { fn = 'TextGetPageStart', args = pack('Sign', 2), expect = pack(nil) },
  { fn = 'TextGetPageEnd', args = pack('Sign', -1), expect = pack(nil) },
  { fn = 'TextGetPageStart', args = pack('Sign', 1e30), expect = pack(nil) },
  { fn = 'TextGetCurPage', args = pack('Sign'), before = function() TextSetCurPage('Sign', 1.9) end, expect = { 1 } },
  { fn = 'TextGetCurPage', args = pack('Sign'), before = function() TextSetCurPage('Sign', 2) end, expect = { 1 } },
  { fn = 'TextGetCurPage', args = pack('Sign'), before = function() TextSetCurPage('Sign', -1) end, expect = { 1 } },
  { fn = 'TextGetNumPages', args = pack('Box'), expect = pack(nil) },
  { fn = 'TextGetCurPage', args = pack('Box'), expect = pack(nil) },
  { fn = 'TextGetPageStart', args = pack('Box', 0), expect = pack(nil) },
  -- Without a controller the page is 0 and nothing moves.
  { fn = 'TextAdvancePage', args = pack('Sign'), expect = { false } },
  { fn = 'TextGetCurPage', args = pack('Sign'), expect = { 0 } },
  { fn = 'TextAdvancePage', args = pack('Box'), expect = { false } },

  -- Controllers: named after the agent, found by that name.
  { fn = 'TextCreatePlaybackController', args = pack('Sign'), check = function(r)
      return r[1] ~= nil and rawequal(ControllerFind('ScriptTextPBC_Sign'), r[1]) and ControllerGetLength(r[1]) == 0
    end },
  { fn = 'TextCreatePlaybackController', args = pack('Box'), expect = pack(nil) },
  { fn = 'TextSetPlaybackController', args = pack('Sign', world.playing), expect = pack() },
  { fn = 'TextSetPlaybackController', args = pack('Box', world.playing), expect = pack() },

  { fn = 'TextRenderEmptyChars', args = pack(true), expect = pack() },
  { fn = 'TextRenderEmptyChars', args = pack(false), expect = pack() },
  { fn = 'TextRefreshRenderedText', args = pack(), expect = pack() },
  { fn = 'TextEnableBackground', args = pack('Sign', true), expect = pack() },
  { fn = 'TextSetColor', args = pack('Sign', { r = 1, g = 0, b = 0, a = 1 }), expect = pack() },
  { fn = 'TextSetKerning', args = pack('Sign', 2), before = function() set('ab') end,
    check = function() tick(1) return TextGetWidth('Sign') == 40 end },
  { fn = 'TextSetScale', args = pack('Sign', 2), expect = pack() },
}
