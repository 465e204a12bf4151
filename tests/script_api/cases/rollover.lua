-- The roll-over rows that need no cursor movement: callback names per cursor (cursor 0 is the only
-- one), texts, and the switches on agents without the keys they copy.
local one_error = { { 0, 'ScriptError' } }
return {
  { fn = 'RolloverSetRolledOnCallback', args = pack('OnRoll'), expect = pack() },
  { fn = 'RolloverSetRolledOnCallback', args = pack('OnRoll', 0), expect = pack() },
  { fn = 'RolloverSetRolledOnCallback', args = pack('OnRoll', 1), expect = pack(), console = one_error },
  { fn = 'RolloverSetRolledOffCallback', args = pack('OffRoll', -1), expect = pack(), console = one_error },
  { fn = 'RolloverSetRolledOffCallback', args = pack('OffRoll', 1e30), expect = pack(), console = one_error },
  { fn = 'RolloverSetRolledOffCallback', args = pack(''), expect = pack() },
  { fn = 'RolloverResetStatus', args = pack(), expect = pack() },
  { fn = 'RolloverGetText', args = pack('Box'), expect = { nil, n = 1 } },
  { fn = 'RolloverGetText', args = pack('Nobody'), expect = { nil, n = 1 } },
  -- No roll-over variant, no scene value: nothing is written.
  { fn = 'RolloverEnableTextColor', args = pack('Box', true), expect = pack(),
    check = function() return AgentGetProperty('Box', 'Text Color') == nil end },
  { fn = 'RolloverEnableTextColor', args = pack('Box', false), expect = pack(),
    check = function() return AgentGetProperty('Box', 'Text Color') == nil end },
  { fn = 'RolloverEnableTextBackgroundColor', args = pack('Box', true), expect = pack(),
    check = function() return AgentGetProperty('Box', 'Text Background Color') == nil end },
  { fn = 'RolloverEnableRolloverMesh', args = pack('Box', true), expect = pack(),
    check = function() return AgentGetProperty('Box', 'D3D Mesh') == nil end },
  { fn = 'RolloverEnableRolloverMesh', args = pack('Nobody', false), expect = pack() },
}
