-- The mesh rows over the world's "sweep.d3dmesh" (16 vertices; set 0 draws sweep_a with alpha mode
-- 2, set 1 sweep_b with alpha mode 3). Readers come first: the setters change the loaded mesh.
return {
  -- The count follows the arguments the call was given.
  { fn = 'MeshGetVertCount', args = pack(world.mesh), expect = { world.mesh, 16 } },
  { fn = 'MeshGetVertCount', args = pack('sweep', 'more'), expect = { 'sweep', 'more', 16 } },
  { fn = 'MeshGetVertCount', args = pack(world.live), expect = { world.live, 0 },
    console = { { 0, 'ScriptError' } } },
  { fn = 'MeshGetAlphaMode', args = pack(world.mesh, 0), expect = { 2 } },
  { fn = 'MeshGetAlphaMode', args = pack('sweep', 1.9), expect = { 3 } },
  { fn = 'MeshGetAlphaMode', args = pack(world.mesh, 2), expect = pack(nil) },
  { fn = 'MeshGetAlphaMode', args = pack(world.mesh, -1), expect = pack(nil) },
  { fn = 'MeshGetAlphaMode', args = pack(world.mesh, 1e30), expect = pack(nil) },
  { fn = 'MeshGetDiffuseTexture', args = pack(world.mesh), expect = { world.texture } },
  { fn = 'MeshGetDiffuseTexture', args = pack(world.live), expect = pack(nil), console = { { 0, 'ScriptError' } } },
  { fn = 'MeshSetDiffuseTexture', args = pack(world.mesh, 'sweep_b'), expect = pack(),
    check = function() return MeshGetDiffuseTexture(world.mesh) == world.texture end },
  { fn = 'MeshSetAlphaMode', args = pack(world.mesh, 3.7), expect = pack(),
    check = function() return MeshGetAlphaMode(world.mesh, 0) == 3 and MeshGetAlphaMode(world.mesh, 1) == 3 end },
  -- Only the mesh: every set to 0.
  { fn = 'MeshSetAlphaMode', args = pack(world.mesh), expect = pack(),
    check = function() return MeshGetAlphaMode(world.mesh, 0) == 0 and MeshGetAlphaMode(world.mesh, 1) == 0 end },
}
