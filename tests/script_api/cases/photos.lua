-- The photo rows (nothing on this platform) and the texture rows over the world's 4 x 4 textures:
-- sweep_a (texel (0, 0) the bytes 10, 20, 30, 255; the two left columns opaque, the right ones
-- clear) and sweep_b (all opaque grey). Texels and overlaps come from their pixel copies.
local function near(a, b) return math.abs(a - b) < 1e-6 end
local function colour(r, g, b, a)
  return function(results)
    local c = results[1]
    return (near(c.r, r) and near(c.g, g) and near(c.b, b) and near(c.a, a))
      or string.format('%g %g %g %g', c.r, c.g, c.b, c.a)
  end
end
local grey = 128 / 255
return {
  { fn = 'Photo_IsSlotUsed', args = pack(1), expect = { false } },
  { fn = 'Photo_CapturePhoto', args = pack(1), expect = pack() },
  { fn = 'Photo_IsPhotoReady', args = pack(), expect = { false } },
  { fn = 'Photo_SavePhotos', args = pack('x'), expect = pack() },
  { fn = 'Photo_LoadPhotos', args = pack('x'), expect = pack() },
  { fn = 'Photo_GetPhotoTexture', args = pack(1), expect = pack(nil) },
  -- Bytes blue, green, red, alpha read as (red, green, blue, alpha) / 255.
  { fn = 'TextureGetPixel', args = pack(world.texture, 0, 0), check = colour(30 / 255, 20 / 255, 10 / 255, 1) },
  { fn = 'TextureGetPixel', args = pack('sweep_b', 0.999, 0.999), check = colour(grey, grey, grey, 1) },
  { fn = 'TextureGetPixel', args = pack('sweep_a', 0.999, 0), check = colour(0, 0, 0, 0) },
  { fn = 'TextureGetPixel', args = pack('sweep_b', 1, 0), check = colour(0, 0, 0, 0) },
  { fn = 'TextureGetPixel', args = pack('sweep_b', -0.5, 0), check = colour(0, 0, 0, 0) },
  { fn = 'TextureGetPixel', args = pack('sweep_b', 0 / 0, 0), check = colour(0, 0, 0, 0) },
  -- A texture that cannot be had: opaque black.
  { fn = 'TextureGetPixel', args = pack(world.live, 0, 0), check = colour(0, 0, 0, 1),
    console = { { 0, 'ScriptError' } } },
  { fn = 'TextureGetMipMapping', args = pack(world.texture), expect = { true } },
  { fn = 'TextureGetMipMapping', args = pack(world.live), expect = pack(nil), console = { { 0, 'ScriptError' } } },
  { fn = 'TextureSetMipMapping', args = pack('sweep_b', false), expect = pack(),
    check = function()
      local off = TextureGetMipMapping('sweep_b')
      TextureSetMipMapping('sweep_b', true)
      return off == false and TextureGetMipMapping('sweep_b')
    end },
  { fn = 'TextureSetFiltering', args = pack('sweep_b', false), expect = pack() },
  -- Rectangles: apart, touching along an edge, B over A's clear half: 0; over its opaque half: some.
  { fn = 'TextureTestCollision', args = pack('sweep_a', { x = 0, y = 0 }, { x = 4, y = 4 },
                                             'sweep_b', { x = 9, y = 0 }, { x = 4, y = 4 }), expect = { 0 } },
  { fn = 'TextureTestCollision', args = pack('sweep_a', { x = 0, y = 0 }, { x = 4, y = 4 },
                                             'sweep_b', { x = 4, y = 0 }, { x = 4, y = 4 }), expect = { 0 } },
  { fn = 'TextureTestCollision', args = pack('sweep_a', { x = 0, y = 0 }, { x = 4, y = 4 },
                                             'sweep_b', { x = 2, y = 0 }, { x = 2, y = 4 }), expect = { 0 } },
  { fn = 'TextureTestCollision', args = pack('sweep_a', { x = 0, y = 0 }, { x = 4, y = 4 },
                                             'sweep_b', { x = 0, y = 0 }, { x = 2, y = 4 }),
    check = function(r) return r[1] > 0 or r[1] end },
  { fn = 'TextureTestCollision', args = pack(world.live, { x = 0, y = 0 }, { x = 4, y = 4 },
                                             'sweep_b', { x = 0, y = 0 }, { x = 4, y = 4 }), expect = { 0 },
    console = { { 0, 'ScriptError' } } },
  -- B's texels in A's grid: column trunc(j * scale + x), row trunc(y) + trunc(i * scale).
  { fn = 'TextureTestCollision2', args = pack('sweep_a', 'sweep_b', { x = 0, y = 0 }, 1), expect = { 8 } },
  { fn = 'TextureTestCollision2', args = pack('sweep_a', 'sweep_b', { x = 2, y = 0 }, 1), expect = { 0 } },
  { fn = 'TextureTestCollision2', args = pack('sweep_a', 'sweep_b', { x = -1.5, y = 0 }, 1), expect = { 12 } },
  { fn = 'TextureTestCollision2', args = pack('sweep_a', 'sweep_b', { x = 0, y = 2 }, 1), expect = { 4 } },
  { fn = 'TextureTestCollision2', args = pack('sweep_a', 'sweep_b', { x = 0, y = 0 }, 0.5), expect = { 16 } },
  { fn = 'TextureTestCollision2', args = pack('sweep_a', 'sweep_b', { x = 0, y = 0 }, 0 / 0), expect = { 0 } },
}
