-- Math library: single-precision results.
case("math.ceil_neg", 1 / math.ceil(-0.5), -math.huge)
case("math.ceil_neg_text", tostring(math.ceil(-0.5)), "-0")
case("math.fmod", math.fmod(5.5, 2), 1.5)
case("math.fmod_neg", math.fmod(-5.5, 2), -1.5)
case("math.modf", all(math.modf(3.7)), "3, 0.70000004768372")
case("math.modf_exact", all(math.modf(-2.5)), "-2, -0.5")
case("math.pi", math.pi, 3.1415927410126)
case("math.huge", all(math.huge, -math.huge, math.huge > 2^127), "inf, -inf, true")
case("math.mod", math.mod == math.fmod, true)
case("math.floor", all(math.floor(-3.5), math.ceil(3.2), math.floor(7)), "-4, 4, 7")
case("math.abs", all(math.abs(-2), math.abs(0.25)), "2, 0.25")
case("math.sqrt", all(math.sqrt(16), math.sqrt(0.25)), "4, 0.5")
case("math.sqrt2", math.sqrt(2), 1.4142135381699)
case("math.pow", all(math.pow(2, 10), 2 ^ 0.5 == math.sqrt(2), math.pow(-8, 1 / 3) ~= math.pow(-8, 1 / 3)),
  "1024, true, true")
case("math.max", all(math.max(1, 3, 2), math.min(4, -1, 2), math.max(5)), "3, -1, 5")
case("math.max_empty", err(math.max), "bad argument #1 to '?' (number expected, got no value)")
case("math.frexp", all(math.frexp(8)), "0.5, 4")
case("math.ldexp", all(math.ldexp(0.5, 4), math.ldexp(3, -1)), "8, 1.5")
case("math.deg", math.deg(math.pi), 180)
case("math.rad", math.rad(180), 3.1415927410126)
case("math.exp_log", all(math.exp(0), math.log(1), math.log10(1000)), "1, 0, 3")
case("math.e", math.exp(1), 2.7182817459106)
case("math.trig", all(math.sin(0), math.cos(0), math.tan(0), math.asin(0), math.acos(1), math.atan(0)),
  "0, 1, 0, 0, 0, 0")
case("math.atan2", math.atan2(1, 1) * 4, 3.1415927410126)
case("math.sin1", math.sin(1), 0.84147095680237)
case("math.hyperbolic", all(math.sinh(0), math.cosh(0), math.tanh(0)), "0, 1, 0")
case("math.string_arg", math.floor("2.5"), 2)
case("math.nan", math.sqrt(-1) ~= math.sqrt(-1), true)
case("math.random_empty", err(math.random, 5, 3), "bad argument #2 to '?' (interval is empty)")
case("math.random_empty1", err(math.random, 0), "bad argument #1 to '?' (interval is empty)")
case("math.random_args", err(math.random, 1, 2, 3), "wrong number of arguments")
math.randomseed(7)
local lo, hi = 99, 0
for i = 1, 2000 do
  local v = math.random(10)
  if v < lo then lo = v end
  if v > hi then hi = v end
end
case("math.random_range", all(lo, hi), "1, 10")
math.randomseed(42)
local a = math.random()
math.randomseed(42)
case("math.random_seeded", a == math.random(), true)
math.randomseed(1)
local seq = {}
for i = 1, 6 do seq[i] = math.random(1000) end
case("math.random_sequence", table.concat(seq, ","), "841,395,784,799,912,198")
case("math.int_text", all(2^24, 2^31, 1e15, -2^63), "16777216, 2147483648, 9.999999869911e+14, -9.2233720368548e+18")
case("math.division", all(7 / 2, -7 % 3, 7 % -3, 5.5 % 2), "3.5, 2, -2, 1.5")
