-- The hierarchy rows over the world's open scene "room.scene": Box at (1, 0, 0), Shelf attached to
-- Box and carrying "arm.skl" (joints root, arm_upper, arm_lower 1 along x, head, jaw), Cam alone.
-- Hat and Pin are made here and attached as each row needs.
local function make(name)
  if not AgentExists(name) then AgentCreate(name, 'thing.prop') end
  AgentDetach(name, false)
  AgentSetPos(name, { x = 0, y = 1, z = 0 })
  AgentSetRot(name, { x = 0, y = 0, z = 0 })
  return name
end
local function world_pos_is(name, x, y, z)
  return function()
    local p = AgentGetWorldPos(name)
    local ok = math.abs(p.x - x) < 1e-5 and math.abs(p.y - y) < 1e-5 and math.abs(p.z - z) < 1e-5
    return ok or ('at ' .. p.x .. ' ' .. p.y .. ' ' .. p.z)
  end
end
local function names(list)
  local out = {}
  for i, a in ipairs(list) do out[i] = AgentGetName(a) end
  return table.concat(out, ',')
end
local function start()
  AgentSetPos('Box', { x = 1, y = 0, z = 0 })
  AgentSetRot('Box', { x = 0, y = 0, z = 0 })
  make('Hat')
  make('Pin')
end
-- Hat on Shelf's lower joint, Pin on Hat.
local function chain()
  start()
  AgentAttachToNode('Hat', 'Shelf', 'arm_lower')
  AgentAttach('Pin', 'Hat')
end
local one_error = { { 0, 'ScriptError' } }
return {
  -- Without keep the local offset stays: Hat jumps into Box's frame; by default it stays put.
  { fn = 'AgentAttach', args = pack('Hat', 'Box', false), expect = pack(), before = start,
    check = world_pos_is('Hat', 1, 1, 0) },
  { fn = 'AgentAttach', args = pack('Hat', 'Box'), expect = pack(), before = start,
    check = function() return world_pos_is('Hat', 0, 1, 0)() == true and AgentGetParent('Hat') == world.live end },
  { fn = 'AgentAttach', args = pack('Hat', 'Nobody'), expect = pack(), before = start,
    check = function() return AgentGetParent('Hat') == nil end },
  -- A parent at or below the agent is the script's mistake: one line, nothing changed.
  { fn = 'AgentAttach', args = pack('Box', 'Box'), expect = pack(), console = one_error, before = start,
    check = function() return AgentGetParent('Box') == nil end },
  { fn = 'AgentAttach', args = pack('Box', 'Shelf'), expect = pack(), console = one_error, before = start,
    check = function() return AgentGetParent('Box') == nil and AgentGetParent('Shelf') == world.live end },
  { fn = 'AgentAttachToNode', args = pack('Box', 'Shelf', 'arm_lower'), expect = pack(), console = one_error,
    before = start, check = function() return AgentGetParent('Box') == nil end },
  { fn = 'AgentAttach', args = pack('Shelf', 'Pin'), expect = pack(), console = one_error, before = chain,
    check = function() return AgentGetParent('Shelf') == world.live end },
  -- On a joint: the joint's world place, the joint's name, the joint's agent as parent.
  { fn = 'AgentAttachToNode', args = pack('Hat', 'Shelf', 'arm_lower', false), expect = pack(), before = start,
    check = function()
      return world_pos_is('Hat', 2, 1, 0)() == true and AgentGetParent('Hat') == AgentFind('Shelf')
        and AgentGetParentNode('Hat') ~= nil and AgentHasNode('Shelf', 'arm_lower')
    end },
  { fn = 'AgentAttachToNode', args = pack('Hat', 'Shelf', 'no joint'), expect = pack(), before = start,
    check = function() return AgentGetParent('Hat') == nil end },
  { fn = 'AgentDetach', args = pack('Hat'), expect = pack(), before = chain,
    check = function() return AgentGetParent('Hat') == nil and world_pos_is('Hat', 0, 1, 0)() == true end },
  { fn = 'AgentDetach', args = pack('Pin', false), expect = pack(), before = chain,
    check = function() return AgentGetParent('Pin') == nil and world_pos_is('Pin', 0, 0, 0)() == true end },
  { fn = 'AgentDetach', args = pack('Nobody'), expect = pack() },
  -- Ancestors go agent by agent up the chain Pin > Hat > (Shelf's joint) Shelf > Box.
  { fn = 'AgentIsAncestor', args = pack('Pin', 'Box'), expect = { true }, before = chain },
  { fn = 'AgentIsAncestor', args = pack('Pin', 'Pin'), expect = { false }, before = chain },
  { fn = 'AgentIsAncestor', args = pack('Box', 'Pin'), expect = { false }, before = chain },
  { fn = 'AgentIsAncestor', args = pack('Pin', 'Cam'), expect = { false }, before = chain },
  { fn = 'AgentIsAncestor', args = pack('Pin', 'Nobody'), expect = pack(nil) },
  { fn = 'AgentIsAncestor', args = pack('Nobody', 'Box'), expect = pack(nil) },
  -- Attachments: agents on any of the agent's own nodes, breadth first, not their own.
  { fn = 'AgentGetAttachments', args = pack('Shelf'), before = chain,
    check = function(r) return names(r[1]) == 'Hat' or names(r[1]) end },
  { fn = 'AgentGetAttachments', args = pack('Box'), before = chain,
    check = function(r) return names(r[1]) == 'Shelf' or names(r[1]) end },
  { fn = 'AgentGetAttachments', args = pack('Cam'), expect = { {} } },
  { fn = 'AgentGetAttachments', args = pack(world.gone), expect = pack(nil) },
  { fn = 'AgentGetParent', args = pack('Shelf'), expect = { world.live } },
  { fn = 'AgentGetParent', args = pack('Box'), expect = pack(nil), before = start },
  { fn = 'AgentGetParent', args = pack('Nobody'), expect = pack(nil) },
  { fn = 'AgentGetParentNode', args = pack('Box'), expect = pack(nil), before = start },
  { fn = 'AgentGetParentNode', args = pack('Shelf'), check = function(r) return r.n == 1 and r[1] == AgentGetParentNode('Shelf') end },
  { fn = 'AgentHasChild', args = pack('Box'), expect = { true } },
  { fn = 'AgentHasChild', args = pack('Cam'), expect = { false } },
  { fn = 'AgentHasChild', args = pack('Nobody'), expect = pack(nil) },
  { fn = 'AgentGetChild', args = pack('Box'), check = function(r) return r[1] == AgentFind('Shelf') end },
  { fn = 'AgentGetChild', args = pack('Cam'), expect = pack(nil) },
  { fn = 'AgentGetChildren', args = pack('Hat'), before = chain,
    check = function(r) return names(r[1]) == 'Pin' or names(r[1]) end },
  { fn = 'AgentGetChildren', args = pack('Cam'), expect = pack(nil) },
  { fn = 'AgentHasNode', args = pack('Shelf', 'arm_lower'), expect = { true } },
  { fn = 'AgentHasNode', args = pack('Shelf', 'jaw'), expect = { true } },
  -- The agent's own node is no skeleton node; nor is a name that is not text.
  { fn = 'AgentHasNode', args = pack('Shelf', 'Shelf'), expect = { false } },
  { fn = 'AgentHasNode', args = pack('Shelf', ''), expect = { false } },
  { fn = 'AgentHasNode', args = pack('Shelf', world.symbol), expect = { false } },
  { fn = 'AgentHasNode', args = pack('Box', 'arm_lower'), expect = { false } },
  { fn = 'AgentHasNode', args = pack('Nobody', 'arm_lower'), expect = { false } },
}
