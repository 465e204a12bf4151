-- The graph queries and the editing names over the world's "lines.dlog" (ScriptApiSweep.h: Begin >
-- Chat (Pia, Ed silent, Pia) > Sign (text) > Hush (Ed silent; guard.chore) > Empty > End; Aside:
-- Note) and "talk.dlog" (the dlg case file's graph).
local ids = world.line_ids
local lines = world.lines

local function node(name) return { ['Node ID'] = ids[name], Dlog = lines } end

return {
  -- What nodes hold.
  { fn = 'DlgExchangeGetChore', args = pack('lines', 'Hush'), expect = { 'guard.chore' } },
  { fn = 'DlgExchangeGetChore', args = pack('lines', 'Chat'), expect = pack(nil) },
  { fn = 'DlgExchangeGetChore', args = pack('lines', 'Sign'), expect = pack(nil) },
  { fn = 'DlgGetNodeName', args = pack('lines', 'Chat'), expect = pack() },
  { fn = 'DlgGetObjUserPropsValue', args = pack('lines', 'Chat', 'Mood'), expect = { 'calm' } },
  { fn = 'DlgGetObjUserPropsValue', args = pack(lines, ids.Note, 'Mood'), expect = { 'stern' } },
  { fn = 'DlgGetObjUserPropsValue', args = pack('lines', 'Chat', 'Weight'), expect = pack(nil) },
  { fn = 'DlgGetObjUserPropsValue', args = pack('lines', 'Begin', 'Mood'), expect = pack(nil) },
  { fn = 'DlgGetObjUserPropsValue', args = pack('lines', 'Nobody', 'Mood'), expect = pack(nil) },
  { fn = 'DlgGetTextNodeText', args = pack('lines', 'Sign'), expect = { 'Mind the [painted] sign' } },
  { fn = 'DlgGetTextNodeText', args = pack('lines', 'Chat'), expect = { '' } },
  { fn = 'DlgGetExchangeNodeSpeakers', args = pack('lines', 'Chat'), expect = { { 'Pia', 'Pia' } } },
  { fn = 'DlgGetExchangeNodeSpeakers', args = pack('lines', 'Hush'), expect = pack({}, nil) },
  { fn = 'DlgGetExchangeNodeSpeakers', args = pack('lines', 'Empty'), expect = pack(nil) },
  { fn = 'DlgGetExchangeNodeSpeakers', args = pack('lines', 'Sign'), expect = pack() },
  { fn = 'DlgGetExchangeNodeSpeakerNames', args = pack('lines', 'Chat'), expect = { { 'Ed', 'Pia' } } },
  { fn = 'DlgGetExchangeNodeSpeakerNames', args = pack('lines', 'Sign'), expect = { {} } },
  { fn = 'DlgGetExchangeNodeSpeakerNames', args = pack('talk', 'Pick'), expect = { {} } },

  -- Links and chain heads.
  { fn = 'DlgNodeGetNextNode', args = pack('lines', 'Begin'), expect = { node('Chat') } },
  { fn = 'DlgNodeGetNextNode', args = pack('lines', 'End'), expect = pack(nil) },
  { fn = 'DlgNodeGetNextNode', args = pack('talk', 'Pick'),
    expect = { { ['Node ID'] = world.dlg_ids.Step, Dlog = world.dlg } } },
  { fn = 'DlgGetChainHeadNodes', args = pack('lines'), expect = { { ids.Begin, ids.Note } } },
  { fn = 'DlgGetChainHeadNodes', args = pack('lines', 'ASIDE'), expect = { { ids.Note } } },
  { fn = 'DlgGetChainHeadNodes', args = pack('lines', 'Nowhere'), expect = { {} } },

  -- Evaluations: the first node of a kind ahead, or all of them; counts only with the flag.
  { fn = 'DlgEvaluateToNode', args = pack('lines', 'Begin', 'exchange'), expect = { node('Chat') } },
  { fn = 'DlgEvaluateToNode', args = pack('lines', 'Begin', 'nosuchkind'), expect = pack(nil) },
  { fn = 'DlgEvaluateToNodeMultiType', args = pack('lines', 'Begin', 'text', 'exit'), check = function(r)
      return r[1] ~= nil and (r[1]['Node ID'] == ids.Sign or r[1]['Node ID'] == ids.End) end },
  { fn = 'DlgEvaluateToNodeMultiType', args = pack('lines', 'Begin', 7, 'nosuchkind'), expect = pack(nil) },
  -- Empty is the last exchange: it alone is ahead of itself. An evaluation from it to the exit
  -- starts it; only a counting one marks it played.
  { fn = 'DlgObjectLeadsToUnplayedNode', args = pack('exchange', 'lines', 'Empty', 0),
    before = function() DlgEvaluateToNode('lines', 'Empty', 'exit') DlgEvaluateToNode('lines', 'Empty', 'exit', false) end,
    expect = { true } },
  { fn = 'DlgObjectLeadsToUnplayedNode', args = pack('exchange', 'lines', 'Empty', 0),
    before = function() DlgCollectNodesOfType('lines', 'Empty', 'exit') DlgEvaluateToNodeMultiType('lines', 'Empty', 'exit') end,
    expect = { true } },
  { fn = 'DlgObjectLeadsToUnplayedNode', args = pack('exchange', 'lines', 'Empty', 0),
    before = function() DlgEvaluateToNode('lines', 'Empty', 'exit', true) end, expect = { false } },
  { fn = 'DlgObjectLeadsToUnplayedNode', args = pack('exchange', 'lines', 'Hush', 0),
    before = function() DlgCollectNodesOfType('lines', 'Hush', 'exit', false) end, expect = { true } },
  { fn = 'DlgObjectLeadsToUnplayedNode', args = pack('exchange', 'lines', 'Hush', 0),
    before = function() DlgCollectNodesOfType('lines', 'Hush', 'exit', true) end, expect = { false } },
  { fn = 'DlgObjectLeadsToUnplayedNode', args = pack('exchange', 'lines', 'Chat', -1), expect = { false } },
  { fn = 'DlgCollectNodesOfType', args = pack('lines', 'Begin', 'exchange'), check = function(r)
      return r[1] ~= nil and #r[1] >= 1 and r[1][1]['Node ID'] == ids.Chat end },
  { fn = 'DlgCollectNodesOfType', args = pack('lines', 'Begin', 'nosuchkind'), expect = pack(nil) },
  { fn = 'DlgCollectNodesOfType', args = pack('lines', 'Nobody', 'exchange'), expect = pack(nil) },
  { fn = 'DlgIsObjVisible', args = pack('lines', 'Chat'), expect = { true } },
  { fn = 'DlgIsObjVisible', args = pack('lines', 'Nobody'), expect = { false } },

  -- Without the dialog-graph system the evaluations fail; the plain reads still answer.
  { fn = 'DlgEvaluateToNode', args = pack('lines', 'Begin', 'exchange'), before = function() dlg_system(false) end,
    expect = pack(nil) },
  { fn = 'DlgEvaluateToNodeMultiType', args = pack('lines', 'Begin', 'exchange'), expect = pack(nil) },
  { fn = 'DlgCollectNodesOfType', args = pack('lines', 'Begin', 'exchange'), expect = pack(nil) },
  { fn = 'DlgObjectLeadsToUnplayedNode', args = pack('exchange', 'lines', 'Begin', 2), expect = { false } },
  { fn = 'DlgIsObjVisible', args = pack('lines', 'Chat'), expect = { false } },
  { fn = 'DlgGetTextNodeText', args = pack('lines', 'Sign'), expect = { 'Mind the [painted] sign' },
  },

  -- The editing names change nothing and answer nil or false.
  { fn = 'DlgAddNode', args = pack('lines', 'exchange', 'New', 'Talk'), before = function() dlg_system(true) end,
    expect = pack(nil) },
  { fn = 'DlgAddNode', args = pack('nosuch', 1, 2, 3), expect = pack(nil) },
  { fn = 'DlgSetJumpData', args = pack('lines', 'Begin', 'x', 'y'), expect = { false } },
  { fn = 'DlgSetChore', args = pack('lines', 'Hush', 'other.chore'), expect = { false },
    check = function() return DlgExchangeGetChore('lines', 'Hush') == 'guard.chore' end },
  { fn = 'DlgSetChore', args = pack('nosuch', 'Hush', 'other.chore'), expect = { false },
    console = { { 0, 'Dlg System' } } },
  { fn = 'DlgSetBoolRuleCondition', args = pack('lines', 'Chat', 'r', 'k', true), expect = { false } },
  { fn = 'DlgNodeSetBoolRuleVisibility', args = pack('lines', 'Chat', 'r', 'k', true), expect = { false } },
  { fn = 'DlgNodeSetIntRuleVisibility', args = pack('lines', 'Chat', 'r', 'k', 3), expect = { false } },
  { fn = 'DlgNodeSetFloatRuleVisibility', args = pack('lines', 'Chat', 'r', 'k', 0.5), expect = { false } },
  { fn = 'DlgSetNodeName', args = pack('lines', 'Chat', 'Renamed'), expect = { false },
    check = function() return DlgGetObjUserPropsValue('lines', 'Chat', 'Mood') == 'calm' end },
  { fn = 'DlgSetScriptText', args = pack('lines', 'Chat', 'print(1)'), expect = { false } },
  { fn = 'DlgAddExchangeText', args = pack('lines', 'Chat', 'Pia', 'More'), expect = { false },
    check = function() return #DlgGetExchangeNodeSpeakers('lines', 'Chat') == 2 end },
  { fn = 'DlgSetTimeCondition', args = pack('lines', 'Chat', 3), expect = { false } },
  { fn = 'DlgSetSequenceNodeData', args = pack('lines', 'Chat', 'a', 'b'), expect = { false } },
  { fn = 'DlgInsertNode', args = pack('lines', 'Chat', 'text'), expect = pack(nil) },
  { fn = 'DlgInsertNode', args = pack('lines', 'Chat'), expect = pack(nil) },
  { fn = 'DlgTextNodeSetText', args = pack('lines', 'Sign', 'Changed'), expect = pack(nil),
    check = function() return DlgGetTextNodeText('lines', 'Sign') == 'Mind the [painted] sign' end },
  { fn = 'DlgSetObjUserPropsValue', args = pack('lines', 'Chat', 'Mood', 'angry'), expect = { false },
    check = function() return DlgGetObjUserPropsValue('lines', 'Chat', 'Mood') == 'calm' end },
}
