-- The light-group and shader rows over Vase, which shows the world's "sweep.d3dmesh" (diffuse
-- sweep_a and sweep_b; set 0 outlined red, set 1 green; 4 of its 16 vertices of colour alpha 255,
-- the rest 0). Rows change the shared mesh and Vase's instances as they go (their shorter forms
-- too), so each row checks what it needs and puts it back. What scripts cannot read back is in
-- ShaderFunctionsTest.cpp.
local blue = { r = 0, g = 0, b = 1, a = 1 }
local function same(c, r, g, b, a) return c.r == r and c.g == g and c.b == b and c.a == a end
return {
  { fn = 'ShaderGetAverageAlphaBuffer', args = pack('Vase'), expect = { 0.25 } },
  -- No mesh render object, or no agent: the default.
  { fn = 'ShaderGetAverageAlphaBuffer', args = pack('Cam'), expect = { 0.9 } },
  { fn = 'ShaderGetAverageAlphaBuffer', args = pack('Nobody'), expect = { 0.9 } },
  { fn = 'ShaderSetAlphaBuffer', args = pack('Vase', 0.5), expect = pack(),
    check = function() return AgentGetProperty('Vase', 'Render Constant Alpha') == 0.5 end },
  { fn = 'ShaderSetAlphaBuffer', args = pack('Cam', 0.5), expect = pack(),
    check = function() return AgentGetProperty('Cam', 'Render Constant Alpha') == nil end },
  -- One texture's sets take the colour; the override returns the old colours and the restore
  -- brings them back.
  { fn = 'ShaderSetToonOutlineColor', args = pack('Vase', world.texture, blue), expect = pack(),
    check = function()
      local old = ShaderOverrideAllToonOutlineColors('Vase', blue)
      ShaderRestoreAllToonOutlineColorsFromTable('Vase', old)
      return (#old == 2 and same(old[1], 0, 0, 1, 1) and same(old[2], 0, 1, 0, 1)) or 'colours'
    end },
  { fn = 'ShaderOverrideAllToonOutlineColors', args = pack('Vase', { r = 1, g = 1, b = 1, a = 1 }),
    check = function(r)
      ShaderRestoreAllToonOutlineColorsFromTable('Vase', r[1])
      local again = ShaderOverrideAllToonOutlineColors('Vase', blue)
      ShaderRestoreAllToonOutlineColorsFromTable('Vase', r[1])
      return #again == 2 and same(again[1], r[1][1].r, r[1][1].g, r[1][1].b, r[1][1].a)
        and same(again[2], r[1][2].r, r[1][2].g, r[1][2].b, r[1][2].a)
    end },
  { fn = 'ShaderOverrideAllToonOutlineColors', args = pack('Cam', blue), expect = { {} } },
  -- A value that is no colour writes opaque black.
  { fn = 'ShaderRestoreAllToonOutlineColorsFromTable', args = pack('Vase', { 'red' }), expect = pack(),
    console = { { 0, 'ScriptError' } },
    check = function()
      local now = ShaderOverrideAllToonOutlineColors('Vase', blue)
      ShaderRestoreAllToonOutlineColorsFromTable('Vase', now)
      return same(now[1], 0, 0, 0, 1)
    end },
  { fn = 'ShaderOverrideAllTextures', args = pack('Vase', 'sweep_b'), expect = { { 'sweep_a.d3dtx', 'sweep_b.d3dtx' } },
    check = function(r) ShaderRestoreAllTexturesFromTable('Vase', r[1]) end },
  { fn = 'ShaderOverrideAllTextures', args = pack('Vase', world.live), expect = { {} },
    console = { { 0, 'ScriptError' } } },
  { fn = 'ShaderOverrideAllTextures', args = pack('Cam', 'sweep_b'), expect = { {} } },
  { fn = 'ShaderRestoreAllTexturesFromTable', args = pack('Vase', { 'sweep_a.d3dtx', 'sweep_b.d3dtx' }), expect = pack() },
  { fn = 'LightAddGroup', args = pack('Vase', 'warm'), expect = pack() },
  { fn = 'LightRemoveGroup', args = pack('Vase', 'warm'), expect = pack() },
  { fn = 'ShaderSetLightGroup', args = pack('Vase', 'warm', false), expect = pack() },
  { fn = 'ShaderSetMoveU', args = pack('Vase', world.texture, 0.25), expect = pack() },
  { fn = 'ShaderSetMoveV', args = pack('Vase', 'sweep_a', 0.25), expect = pack() },
  { fn = 'ShaderSetScaleU', args = pack('Vase', 'sweep_a', 2), expect = pack() },
  { fn = 'ShaderSetScaleV', args = pack('Vase', 'sweep_a', 2), expect = pack() },
  { fn = 'ShaderSetRotate', args = pack('Vase', 'sweep_a', 90), expect = pack() },
  { fn = 'ShaderHideTexture', args = pack('Vase', 'sweep_a', true), expect = pack() },
  { fn = 'ShaderSetRenderScale', args = pack('Vase', 'sweep_a', { x = 2, y = 2, z = 2 }), expect = pack() },
  { fn = 'ShaderSwapTexture', args = pack('Vase', 'sweep_a', 'sweep_b'), expect = pack() },
  { fn = 'ShaderOverrideTexture', args = pack('Vase', 'sweep_a', 'sweep_b'), expect = pack() },
  { fn = 'ShaderOverrideLightMapTexture', args = pack('Vase', 'lm_000', 'new_000'), expect = pack() },
  { fn = 'ShaderAdjustAlphaBuffer', args = pack('Vase', { x = 1, y = 2, z = 3 }, 1, 2), expect = pack() },
  { fn = 'ShaderOverrideLightMapTexturesInScene', args = pack(world.scene, 'Nobody', 'lm', 'new'), expect = pack() },
}
