-- The rules and game-logic rows over the sweep's world (no rule set in its pack).
return {
  { fn = 'RulesSetActive', args = pack('missing', true), expect = pack(), console = { { 0, 'FileSystem' } } },
  { fn = 'RulesExecute', args = pack(nil), expect = pack() },
  { fn = 'RuleExecute', args = pack(world.live), expect = pack() },
  { fn = 'RuleTestCondition', args = pack(nil), expect = { true }, forms = { [0] = { true } } },
  { fn = 'RuleTestCondition', args = pack(world.set), expect = { true }, console = { { 0, 'ScriptError' } } },
  { fn = 'RulePerformActions', args = pack({}), expect = pack() },
  { fn = 'RulesEdit', args = pack('anything'), expect = pack() },
  { fn = 'RulesAddAgentSelectionFilter', args = pack('a', 'b'), expect = pack() },
  { fn = 'GameLogicGet', args = pack(), expect = { object_of_type('Handle<PropertySet>') } },
  { fn = 'GameLogicSetChangedCallback', args = pack('Changed'), expect = pack() },
  { fn = 'GameLogicSetAgent', args = pack('Nobody'), expect = pack() },
}
