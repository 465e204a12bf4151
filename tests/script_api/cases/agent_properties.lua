-- The property-set, visibility and rendering rows over the world's open scene "room.scene": Box
-- (class thing.prop over module_renderable.prop) with Shelf attached. Sets are made by the rows
-- from Box's own, runtime and scene sets.
local one_error = { { 0, 'ScriptError' } }
local function shown(...)
  for _, name in ipairs({ ... }) do AgentHide(name, false) end
end
return {
  { fn = 'AgentGetProperties', args = pack('Box'), expect = { object_of_type('Handle<PropertySet>') } },
  { fn = 'AgentGetProperties', args = pack('Nobody'), expect = pack(nil) },
  { fn = 'AgentGetTransientProperties', args = pack('Box'),
    check = function(r) return r.n == 1 and r[1] ~= nil and r[1] == AgentGetTransientProperties('Box') end },
  { fn = 'AgentGetTransientProperties', args = pack(world.gone), expect = pack(nil) },
  { fn = 'AgentGetRuntimeProperties', args = pack('Box'), expect = { object_of_type('Handle<PropertySet>') } },
  { fn = 'AgentGetRuntimeProperties', args = pack('Nobody'), expect = pack(nil) },
  { fn = 'AgentGetSceneProperties', args = pack('Box'), expect = { world.set } },
  { fn = 'AgentGetSceneProperties', args = pack('Nobody'), expect = pack(nil) },
  -- The direct parents of the scene set only: thing.prop, not module_renderable.prop above it.
  { fn = 'AgentGetClassProperties', args = pack('Box'), check = function(r) return r.n == 1 end },
  { fn = 'AgentGetClassProperties', args = pack('Nobody'), expect = pack(nil) },
  { fn = 'AgentHasProperty', args = pack('Box', 'Scene: Start Position'), expect = { true } },
  { fn = 'AgentHasProperty', args = pack('Box', 'No Such Key'), expect = { false } },
  { fn = 'AgentHasProperty', args = pack('Nobody', 'Scene: Start Position'), expect = { false } },
  { fn = 'AgentGetProperty', args = pack('Box', 'No Such Key', false), expect = pack(nil) },
  { fn = 'AgentSetSceneProperty', args = pack('Box', 'Scene: Start Position', { x = 4, y = 5, z = 6 }),
    expect = pack(),
    check = function()
      local p = PropertyGet and PropertyGet(world.set, 'Scene: Start Position') or AgentGetProperty('Box', 'Scene: Start Position')
      return p.x == 4 and p.y == 5 and p.z == 6 or (p.x .. ' ' .. p.y .. ' ' .. p.z)
    end },
  { fn = 'AgentSetSceneProperty', args = pack('Nobody', 'Scene: Start Position', 1), expect = pack() },
  -- The agent's own set as the source: one line, nothing removed.
  { fn = 'AgentRemovePropertyKeyValues', args = function() return pack('Box', AgentGetProperties('Box')) end,
    expect = pack(), console = one_error,
    before = function() AgentSetProperty('Box', 'Scene: Start Position', { x = 7, y = 7, z = 7 }) end,
    check = function() return AgentHasProperty('Box', 'Scene: Start Position') end },
  { fn = 'AgentIsParentProperty', args = function() return pack('Box', AgentGetProperties('Box')) end, expect = { true } },
  { fn = 'AgentIsParentProperty', args = pack('Box', world.set), expect = { true } },
  { fn = 'AgentIsParentProperty', args = pack('Box', world.missing), expect = { false },
    console = { { 0, 'FileSystem' } } },
  { fn = 'AgentIsParentProperty', args = pack('Nobody', world.set), expect = { false } },
  -- Hiding the agent alone, then with everything attached below it.
  { fn = 'AgentHide', args = pack('Box', true), expect = pack(), before = function() shown('Box', 'Shelf') end,
    check = function() return AgentIsHidden('Box') and not AgentIsHidden('Shelf') end },
  { fn = 'AgentHide', args = pack('Box', true, true), expect = pack(), before = function() shown('Box', 'Shelf') end,
    check = function() return AgentIsHidden('Box') and AgentIsHidden('Shelf') end },
  { fn = 'AgentHide', args = pack('Box', false, true), expect = pack(),
    check = function() return not AgentIsHidden('Box') and not AgentIsHidden('Shelf') end },
  { fn = 'AgentHide', args = pack('Nobody', true), expect = pack() },
  { fn = 'AgentIsHidden', args = pack('Nobody'), expect = pack(nil) },
  { fn = 'AgentIsHidden', args = pack('Box'), expect = { false } },
  -- Without a mover the agent gets one, disabled.
  { fn = 'AgentEnableMover', args = pack('Shelf', false), expect = pack() },
  { fn = 'AgentEnableMover', args = pack('Nobody', true), expect = pack(), console = one_error },
  { fn = 'AgentGetCorner', args = pack('Box', 7), expect = { { x = 0, y = 0, z = 0 } } },
  { fn = 'AgentResetSkeletonHomogenousInfo', args = pack('Shelf', 'arm.skl'), expect = pack() },
  { fn = 'AgentResetSkeletonHomogenousInfo', args = pack('Nobody', 'arm.skl'), expect = pack() },
  { fn = 'AgentSetLightingForAllTextures', args = pack('Box', 'warm'), expect = pack() },
  { fn = 'AgentHasAlphaBlendedTexture', args = pack('Box'), expect = { false } },
  { fn = 'AgentHasAlphaBlendedTexture', args = pack('Nobody'), expect = { false } },
}
