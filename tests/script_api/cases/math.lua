-- The math, quaternion and vector rows. No world is needed: every row is pure arithmetic in the
-- VM's single precision. near(...) accepts results within a tolerance where rounding differs.

local function v(x, y, z) return { x = x, y = y, z = z } end
local function q(x, y, z, w) return { x = x, y = y, z = z, w = w } end
local function close(a, b, tol)
  return math.abs(a - b) <= (tol or 1e-6)
end
-- The row's first result is near the vector or quaternion (or number) given.
local function near(want, tol)
  return function(r)
    local got = r[1]
    if type(want) == 'number' then return close(got, want, tol) or tostring(got) end
    for _, k in ipairs({ 'x', 'y', 'z', 'w' }) do
      if want[k] and not close(got[k], want[k], tol) then
        return k .. ' = ' .. tostring(got[k]) .. ', not ' .. tostring(want[k])
      end
    end
    return true
  end
end
local function is_nan(x) return x ~= x end
-- An in-place row: the table argument 1 must afterwards hold the vector.
local function in_place(fn, want, ...)
  local rest = pack(...)
  return { fn = fn, expect = pack(), raises_with = { 0 },
    args = function() qvMathTarget = { x = 3, y = 0, z = 4 } return pack(qvMathTarget, unpack(rest, 1, rest.n)) end,
    check = function() return near(want, 1e-6)({ qvMathTarget }) end }
end
local half = math.sqrt(0.5)

return {
  { fn = 'MathPointLineDistance', args = pack(v(0, 1, 0), v(0, 0, 0), v(1, 0, 0)), expect = { 1 } },
  { fn = 'MathPointLineDistance', args = pack(v(0, 3, 4), v(5, 0, 0), v(-2, 0, 0)), expect = { 5 } },
  { fn = 'MathPointLineDistance', args = pack(v(0, 1, 0), v(1, 1, 1), v(1, 1, 1)),
    check = function(r) return is_nan(r[1]) end },
  -- The whole line: the crossing behind the origin counts too.
  { fn = 'MathRayPlaneIntersect', args = pack(v(1, 5, 2), v(0, -2, 0), v(0, 0, 0), v(0, 1, 0)), expect = { v(1, 0, 2) } },
  { fn = 'MathRayPlaneIntersect', args = pack(v(1, 5, 2), v(0, 2, 0), v(0, 0, 0), v(0, 1, 0)), expect = { v(1, 0, 2) } },
  { fn = 'MathRayPlaneIntersect', args = pack(v(1, 5, 2), v(0, 1, 0), v(0, 3, 0), v(0, -1, 0)), expect = { v(1, 3, 2) } },
  { fn = 'MathRayPlaneIntersect', args = pack(v(1, 5, 2), v(1, 0, 0), v(0, 0, 0), v(0, 1, 0)), expect = { v(0, 0, 0) } },
  { fn = 'MathDoRayAndPlaneIntersect', args = pack(nil, v(0, -1, 0), nil, v(0, 1, 0)), expect = { true } },
  { fn = 'MathDoRayAndPlaneIntersect', args = pack(v(9, 9, 9), v(1, 0, 0), v(9, 9, 9), v(0, 1, 0)), expect = { false } },
  { fn = 'MathRotateAroundAxis', args = pack(v(1, 0, 0), v(0, 1, 0), 90), check = near(v(0, 0, -1)) },
  { fn = 'MathRotateAroundAxis', args = pack(v(0, 0, 1), v(1, 0, 0), -90), check = near(v(0, 1, 0)) },
  -- The axis is not normalised: (0, 2, 0) by 90 turns by 2 atan(2), about 126.87 degrees.
  { fn = 'MathRotateAroundAxis', args = pack(v(1, 0, 0), v(0, 2, 0), 90), check = near(v(-0.6, 0, -0.8)) },
  { fn = 'MathRotateAroundAxis', args = pack(v(1, 2, 3), v(0, 0, 0), 90), check = near(v(1, 2, 3)) },
  { fn = 'MathGetEulars', args = pack(v(0, 0, 1)), expect = { v(0, 0, 0) } },
  { fn = 'MathGetEulars', args = pack(v(1, 0, 0)), check = near(v(0, 90, 0), 1e-4) },
  { fn = 'MathGetEulars', args = pack(v(0, 1, 0)), check = near(v(-90, 0, 0), 1e-4) },
  { fn = 'MathGetEulars', args = pack(v(0, 3, 0)), check = near(v(-90, 0, 0), 1e-4) },
  { fn = 'MathGetEulars', args = pack(v(0, 0, -7)), check = near(v(0, 180, 0), 1e-4) },
  { fn = 'Quaternion', args = pack(), expect = { q(0, 0, 0, 1) } },
  { fn = 'Quaternion', args = pack(v(0, 1, 0), 1.5707964), check = near(q(0, half, 0, half)) },
  -- The same turn as MathRotateAroundAxis by 90 about y.
  { fn = 'Quaternion', args = pack(v(0, 1, 0), 1.5707964),
    check = function(r) return near(v(0, 0, -1))({ MathRotateAroundAxis(v(1, 0, 0), v(0, 1, 0), 90) }) and
                               near(v(1, 0, 0))({ QuaternionGetForward(r[1]) }) end },
  -- The axis is normalised here (unlike MathRotateAroundAxis).
  { fn = 'Quaternion', args = pack(v(0, 5, 0), 1.5707964), check = near(q(0, half, 0, half)) },
  { fn = 'Quaternion', args = pack(v(3, 0, 0)), check = function(r)
      return near(v(1, 0, 0))({ QuaternionGetForward(r[1]) }) and close(r[1].w, half) end },
  { fn = 'Quaternion', args = pack(v(0, 0, 2)), check = near(q(0, 0, 0, 1)) },
  { fn = 'Quaternion', args = pack(v(0, 0, 0)), expect = { q(0, 0, 0, 1) } },
  { fn = 'Quaternion', args = pack(1, 2, 3), expect = { 1, 2, 3 } },
  -- x·y + z·w exactly 0.499 takes the general branch; 0.4991 the pole with x = 0.
  { fn = 'QuaternionGetEuler', args = pack(q(0, 0, 0.499, 1)), check = near(v(0, 0, math.asin(0.998)), 1e-5) },
  { fn = 'QuaternionGetEuler', args = pack(q(0.1, 0, 0.4991, 1)),
    check = function(r) return r[1].x == 0 and near(v(0, 2 * math.atan2(0.1, 1), 1.5707964))(r) end },
  { fn = 'QuaternionGetEuler', args = pack(q(-0.1, 0, -0.4991, 1)),
    check = function(r) return r[1].x == 0 and near(v(0, 2 * math.atan2(-0.1, 1) * -1, -1.5707964))(r) end },
  { fn = 'QuaternionGetEuler', args = pack(q(0, half, 0, half)), check = near(v(0, 1.5707964, 0), 1e-5) },
  { fn = 'QuaternionGetForward', args = pack(q(0, 0, 0, 1)), expect = { v(0, 0, 1) } },
  { fn = 'QuaternionGetForward', args = pack(q(half, 0, 0, half)), check = near(v(0, -1, 0)) },
  -- With its own negation: the first for every t (flipped, then the linear weights).
  { fn = 'QuaternionSlerp', args = pack(q(0, 0.6, 0, 0.8), q(0, -0.6, 0, -0.8), 0.3), check = near(q(0, 0.6, 0, 0.8)) },
  { fn = 'QuaternionSlerp', args = pack(q(0, 0.6, 0, 0.8), q(0, -0.6, 0, -0.8), 2), check = near(q(0, 0.6, 0, 0.8)) },
  { fn = 'QuaternionSlerp', args = pack(q(0, 0, 0, 1), q(0, half, 0, half), 0.5),
    check = near(q(0, math.sin(math.pi / 8), 0, math.cos(math.pi / 8))) },
  -- The shorter arc: b given negated.
  { fn = 'QuaternionSlerp', args = pack(q(0, 0, 0, 1), q(0, -half, 0, -half), 0.5),
    check = near(q(0, math.sin(math.pi / 8), 0, math.cos(math.pi / 8))) },
  { fn = 'QuaternionComposite', args = pack(q(0, 0, 0, 2), q(1, 0, 0, 0)), expect = { q(2, 0, 0, 0) } },
  -- b acts first: +z about x to -y, then about y stays.
  { fn = 'QuaternionComposite', args = pack(q(0, half, 0, half), q(half, 0, 0, half)),
    check = function(r) return near(v(0, -1, 0))({ QuaternionGetForward(r[1]) }) end },
  { fn = 'Vector', args = pack(), expect = { v(0, 0, 0) } },
  { fn = 'Vector', args = pack(1, 2), expect = { v(1, 2, 0) } },
  { fn = 'Vector', args = pack(1, 2, 3), expect = { v(1, 2, 3) } },
  { fn = 'Vector', args = pack(v(4, 5, 6)), expect = { v(4, 5, 6) } },
  { fn = 'Vector', args = pack(true), expect = { v(0, 0, 0) }, console = { { 0, 'ScriptError' } } },
  { fn = 'Vector', args = pack('no vector'), expect = { v(0, 0, 0) }, console = { { 0, 'ScriptError' } } },
  { fn = 'Vector', args = pack(1, 2, 3, 4), expect = { 1, 2, 3, 4 } },
  { fn = 'VectorSet', expect = pack(),
    args = function() qvMathTarget = { x = 9, w = 7 } return pack(qvMathTarget, 1, 2, 3) end,
    check = function() local t = qvMathTarget return t.x == 1 and t.y == 2 and t.z == 3 and t.w == 7 end },
  { fn = 'VectorSet', expect = pack(), args = function() qvMathTarget = {} return pack(qvMathTarget, 1) end,
    check = function() local t = qvMathTarget return t.x == 1 and t.y == 0 and t.z == 0 end },
  { fn = 'VectorSet', args = pack(5, 1, 2, 3), expect = pack(), console = { { 0, 'ScriptError' } } },
  { fn = 'VectorIsFinite', args = pack(v(1 / 0, -1 / 0, 0)), expect = { true } },
  { fn = 'VectorIsFinite', args = pack(v(0, 0 / 0, 0)), expect = { false } },
  { fn = 'VectorGetYawDelta', args = pack(v(0, 0, 1), v(1, 0, 0)), check = near(1.5707964) },
  { fn = 'VectorGetYawDelta', args = pack(v(0, 0, 5), v(-3, 0, 0)), check = near(-1.5707964) },
  { fn = 'VectorGetYawDelta', args = pack(v(0, 0, 1), v(0, 0, -1)), check = near(math.pi) },
  { fn = 'VectorGetPitchDelta', args = pack(v(0, 1, 0), v(0, 0, 1)), check = near(1.5707964) },
  { fn = 'VectorGetRollDelta', args = pack(v(1, 0, 0), v(0, 1, 0)), check = near(1.5707964) },
  { fn = 'VectorGetRollDelta', args = pack(v(2, 0, 0), v(1, 1, 0)), check = near(math.pi / 4) },
  { fn = 'VectorCompare', args = pack(v(1, 2, 3), v(1, 2, 3.0002)), expect = { false } },
  { fn = 'VectorCompare', args = pack(v(1, 2, 3), v(1, 2, 3.00005)), expect = { true } },
  { fn = 'VectorProject', args = pack(v(1, 1, 0), v(2, 0, 0)), expect = { v(1, 0, 0) } },
  { fn = 'VectorProject', args = pack(v(1, 1, 0), v(0, 0, 0)),
    check = function(r) return is_nan(r[1].x) and is_nan(r[1].y) and is_nan(r[1].z) end },
  { fn = 'VectorSubtract', args = pack(v(5, 7, 9), v(1, 2, 3)), expect = { v(4, 5, 6) } },
  in_place('VectorSubtractInPlace', v(2, -1, 3), v(1, 1, 1)),
  { fn = 'VectorCross', args = pack(v(1, 0, 0), v(0, 1, 0)), expect = { v(0, 0, 1) } },
  { fn = 'VectorCross', args = pack(v(1, 2, 3), v(4, 5, 6)), expect = { v(-3, 6, -3) } },
  in_place('VectorCrossInPlace', v(-4, 0, 3), v(0, 1, 0)),
  { fn = 'VectorDot', args = pack(v(1, 2, 3), v(4, 5, 6)), expect = { 32 } },
  { fn = 'VectorDistance', args = pack(v(1, 1, 1), v(4, 5, 1)), expect = { 5 } },
  { fn = 'VectorDistanceSq', args = pack(v(1, 1, 1), v(4, 5, 1)), expect = { 25 } },
  { fn = 'VectorLength', args = pack(v(3, 0, 4)), expect = { 5 } },
  { fn = 'VectorLengthSq', args = pack(v(3, 0, 4)), expect = { 25 } },
  { fn = 'VectorAdd', args = pack(v(1, 2, 3), v(4, 5, 6)), expect = { v(5, 7, 9) } },
  in_place('VectorAddInPlace', v(4, 1, 5), v(1, 1, 1)),
  { fn = 'VectorClamp', args = pack(v(1, 0, 0), 5, 2), expect = { v(2, 0, 0) } },
  { fn = 'VectorClamp', args = pack(v(0, 7, 0), 5, 2), expect = { v(0, 5, 0) } },
  { fn = 'VectorClamp', args = pack(v(0, 0, 3), 5, 2), expect = { v(0, 0, 3) } },
  { fn = 'VectorClamp', args = pack(v(0, 0, 0), 5), expect = { v(0, 0, 0) } },
  -- The minimum is read only from exactly three arguments.
  { fn = 'VectorClamp', args = pack(v(1, 0, 0), 5, 2, 'more'), expect = { v(1, 0, 0) } },
  in_place('VectorClampInPlace', v(0.6, 0, 0.8), 1),
  in_place('VectorClampInPlace', v(3, 0, 4), 9),
  in_place('VectorClampInPlace', v(6, 0, 8), 20, 10),
  { fn = 'VectorScale', args = pack(v(1, 2, 3), 2), expect = { v(2, 4, 6) } },
  in_place('VectorScaleInPlace', v(-6, 0, -8), -2),
  { fn = 'VectorNegate', args = pack(v(1, -2, 3)), expect = { v(-1, 2, -3) } },
  in_place('VectorNegateInPlace', v(-3, 0, -4)),
  { fn = 'VectorNormalize', args = pack(v(3, 0, 4)), check = near(v(0.6, 0, 0.8)) },
  { fn = 'VectorNormalize', args = pack(v(3, 0, 4), 10), check = near(v(6, 0, 8), 1e-5) },
  { fn = 'VectorNormalize', args = pack(v(0, 0, 0), 10), expect = { v(0, 0, 0) } },
  in_place('VectorNormalizeInPlace', v(0.6, 0, 0.8)),
  { fn = 'VectorSetLength', args = pack(v(3, 0, 4), 15), check = near(v(9, 0, 12), 1e-5) },
  -- The length is always argument 2: none reads 0.
  { fn = 'VectorSetLength', args = pack(v(3, 0, 4)), expect = { v(0, 0, 0) } },
  in_place('VectorSetLengthInPlace', v(1.2, 0, 1.6), 2),
}
