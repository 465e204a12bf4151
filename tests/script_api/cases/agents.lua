-- The agent rows over the world's open scene "room.scene" (Cam, Box, Shelf attached to Box).

-- A check of an agent AgentCreate made: its place, its turn about y (degrees), its stored start
-- visibility and transient keys; the agent and its record go afterwards.
local function made(name, x, y, z, yaw, visible, transient)
  return function()
    local p, r = AgentGetPos(name), AgentGetRot(name)
    local keys = SceneGetAgentSceneProps('room', name)
    local seen = string.format('%g %g %g %g %s %s', p.x, p.y, p.z, r.y,
      tostring(keys['Scene: Start Visibility']), tostring(keys['Scene: Transient']))
    SceneDeleteAgent('room', name)
    local want = string.format('%g %g %g %g %s %s', x, y, z, yaw, tostring(visible), tostring(transient))
    return seen == want or seen
  end
end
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
  -- AgentCreate reads its optional arguments by the count alone, and only for counts 3 to 7.
  { fn = 'AgentCreate', args = pack('C2', 'thing.prop'), expect = { object_of_type('Agent') },
    check = made('C2', 0, 0, 0, 0, true, true) },
  { fn = 'AgentCreate', args = pack('C3', 'thing.prop', { x = 1, y = 2, z = 3 }),
    expect = { object_of_type('Agent') }, check = made('C3', 1, 2, 3, 0, true, true) },
  { fn = 'AgentCreate', args = pack('C3s', 'thing.prop', '1, 2, 3'), expect = { object_of_type('Agent') },
    check = made('C3s', 0, 0, 0, 0, true, true) },
  { fn = 'AgentCreate', args = pack('C4', 'thing.prop', { x = 1, y = 0, z = 0 }, { x = 0, y = 90, z = 0 }),
    expect = { object_of_type('Agent') }, check = made('C4', 1, 0, 0, 90, true, true) },
  { fn = 'AgentCreate', args = pack('C5', 'thing.prop', 7, { x = 0, y = 90, z = 0 }, world.scene),
    expect = { object_of_type('Agent') }, check = made('C5', 0, 0, 0, 90, true, true) },
  { fn = 'AgentCreate', args = pack('C6', 'thing.prop', { x = 0, y = 1, z = 0 }, nil, 'room', 0),
    expect = { object_of_type('Agent') }, check = made('C6', 0, 1, 0, 0, false, true) },
  { fn = 'AgentCreate', args = pack('C7', 'thing.prop', nil, nil, 'nowhere', false, false),
    expect = { object_of_type('Agent') }, console = { { 0, 'FileSystem' } },
    check = made('C7', 0, 0, 0, 0, true, false) },
  { fn = 'AgentCreate', args = pack('C8', 'thing.prop', { x = 1, y = 1, z = 1 }, { x = 0, y = 90, z = 0 },
                                     'room', true, false, 1),
    expect = { object_of_type('Agent') }, check = made('C8', 0, 0, 0, 0, true, true) },
  { fn = 'AgentCreate', args = pack('C1'), expect = pack(nil), console = { { 0, 'ScriptError' }, { 0, 'ScriptError' } } },
  { fn = 'AgentCreate', args = pack('Cx', 'nothing.prop'), expect = pack(nil),
    console = { { 0, 'FileSystem' }, { 0, 'ScriptError' } } },
  -- No mesh in these agents: nothing to build.
  { fn = 'AgentPreLoad', args = pack('Box'), expect = pack() },
  { fn = 'AgentPreLoad', args = pack('Nobody'), expect = pack() },
  -- Destroy callbacks get the agent while it goes; one that is not a function is held silently
  -- after its line and never called.
  { fn = 'AgentAddOnDestroyCallback', args = pack('Gone1', function(a) destroyed = AgentGetName(a) end),
    expect = pack(),
    before = function() destroyed = nil AgentCreate('Gone1', 'thing.prop') end,
    check = function() SceneDeleteAgent('room', 'Gone1') return destroyed == 'Gone1' or tostring(destroyed) end },
  { fn = 'AgentAddOnDestroyCallback', args = pack('Gone2', 'not a function'), expect = pack(),
    console = { { 0, 'ScriptError' } },
    before = function() AgentCreate('Gone2', 'thing.prop') end,
    check = function() SceneDeleteAgent('room', 'Gone2') return not AgentExists('Gone2') end },
  { fn = 'AgentAddOnDestroyCallback', args = pack('Nobody', print), expect = pack() },
}
