-- The agent rows over the world's open scene "room.scene" (Cam, Box, Shelf attached to Box).
return {
  { fn = 'AgentExists', args = pack('box'), expect = { true } },
  { fn = 'AgentExists', args = pack('Nobody'), expect = { false } },
  { fn = 'AgentExists', args = pack(world.live), expect = { false }, console = { { 0, 'ScriptError' } } },
  { fn = 'AgentIsValid', args = pack('Box'), expect = { true } },
  { fn = 'AgentIsValid', args = pack(world.gone), expect = pack(nil) },
  { fn = 'AgentIsValid', args = pack({}), expect = pack(nil), console = { { 0, 'ScriptError' } } },
  { fn = 'AgentIsReferenced', args = pack('Box'), expect = { false } },
  { fn = 'AgentIsReferenced', args = pack('Nobody'), expect = pack(nil) },
  { fn = 'AgentGetScene', args = pack('Box'), expect = { world.scene } },
  { fn = 'AgentGetScene', args = pack('Nobody'), expect = pack(nil) },
  { fn = 'AgentSetName', args = pack('Nobody', 'X'), expect = pack(), console = { { 0, 'ScriptError' } } },
  { fn = 'AgentInsert', args = pack('Shelf', 'Box'), expect = pack(),
    check = function()
      local names = {}
      for i, a in ipairs(SceneGetAgents('room')) do names[i] = AgentGetName(a) end
      local s = table.concat(names, ',')
      return s:find('Shelf,Box') ~= nil or s
    end },
  { fn = 'AgentSetName', args = pack('Shelf', 'Rack'), expect = pack(),
    check = function() local ok = AgentExists('Rack') and not AgentExists('Shelf')
                       AgentSetName('Rack', 'Shelf') return ok end },
  { fn = 'AgentInsert', args = pack('Box', 'Nobody'), expect = pack() },
  { fn = 'AgentRestore', args = pack('Box', 1), expect = pack(),
    before = function() AgentSetPos('Box', { x = 5, y = 5, z = 5 }) end,
    check = function() local p = AgentGetPos('Box') return p.x == 1 and p.y == 0 and p.z == 0 end },
  { fn = 'AgentDuplicate', args = pack('Copy', 'Box'), expect = { object_of_type('Agent') } },
  { fn = 'AgentDuplicate', args = pack(nil, world.gone, true), expect = pack(nil),
    console = { { 0, 'ScriptError' } } },
  -- A queued removal: still found by name until the scene's next step.
  { fn = 'AgentDestroy', args = pack('Cam'), expect = pack(),
    check = function() local still = AgentExists('Cam') tick(1) return still and not AgentExists('Cam') end },
}
