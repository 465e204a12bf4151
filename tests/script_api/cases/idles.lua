-- The idle slot default rows over a record made in the preferences for the row.
local slot = 'Idle Defaults: Case Slot'
local function make() PropertyCreate(GetPreferences(), slot, 'IdleSlotDefaults') end
return {
  { fn = 'IdleGetSlotDefaults', args = pack(slot), before = make, expect = { object_of_type('IdleSlotDefaults') },
    check = function(r) return rawequal(r[1], IdleGetSlotDefaults(slot)) end },
  { fn = 'IdleGetSlotDefaults', args = pack('nothing'), expect = pack(nil), console = { { 0, '' } } },
  -- A key of another type hides nothing: no record.
  { fn = 'IdleGetSlotDefaults', args = pack('Game Language'), expect = pack(nil), console = { { 0, '' } } },
  { fn = 'IdleSetSlotDefaultsBasePriority', args = function() make() return pack(IdleGetSlotDefaults(slot), 2.7) end,
    expect = pack() },
  { fn = 'IdleSetSlotDefaultsFriendlyName', args = function() make() return pack(IdleGetSlotDefaults(slot), 'Calm') end,
    expect = pack() },
  { fn = 'IdleSetSlotDefaultsTransitionStyle',
    args = function() make() return pack(IdleGetSlotDefaults(slot), 'OUT', 'Linear') end, expect = pack() },
  { fn = 'IdleSetSlotDefaultsTransitionTime',
    args = function() make() return pack(IdleGetSlotDefaults(slot), 'inbound', 1.5) end, expect = pack() },
  -- Not a record: nothing changes.
  { fn = 'IdleSetSlotDefaultsBasePriority', args = pack(world.live, 3), expect = pack() },
  { fn = 'IdleSetSlotDefaultsBasePriority', args = pack('Box', 3), expect = pack(), console = { { 0, 'ScriptError' } } },
}
