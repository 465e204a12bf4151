-- Base library and the number dialect.
case("base.type", all(type(nil), type(true), type(1), type("s"), type({}), type(print)),
  '"nil", "boolean", "number", "string", "table", "function"')
case("base.tostring", all(tostring(nil), tostring(false), tostring(12), tostring(-0.5), tostring("x")),
  '"nil", "false", "12", "-0.5", "x"')
case("base.tostring_table", string.sub(tostring({}), 1, 7), "table: ")
case("base.tonumber", all(tonumber("10"), tonumber("  5  "), tonumber("5x"), tonumber(""), tonumber("1e2")),
  "10, 5, nil, nil, 100")
case("base.tonumber_base", all(tonumber("ff", 16), tonumber("8", 8), tonumber("777", 8), tonumber("z", 36)),
  "255, nil, 511, 35")
case("base.tonumber_base_error", err(tonumber, "1", 99), "bad argument #2 to '?' (base out of range)")
case("base.number_precision", 16777217, 16777216)
case("base.tenth", 0.1, 0.10000000149012)
case("base.big_sum", 2^24 + 1, 16777216)
case("base.coerce", all("10" + 1, 10 .. "", "3" * "4"), '11, "10", 12')
case("base.select", all(select("#"), select("#", nil, nil), select(2, "a", "b", "c"), select(-1, "a", "b")),
  '0, 2, "b", "b"')
case("base.select_error", err(select, 0, "a"), "bad argument #1 to '?' (index out of range)")
case("base.unpack", all(unpack({1, 2, 3}, 2)), "2, 3")
case("base.unpack_empty", select("#", unpack({}, 1, 0)), 0)
case("base.raw", all(rawequal("a", "a"), rawequal({}, {}), rawget({10}, 1), rawset({}, 1, 2)[1]),
  "true, false, 10, 2")
local locked = setmetatable({}, {__metatable = "locked"})
case("base.protected_metatable", all(getmetatable(locked), err(setmetatable, locked, {})),
  '"locked", "cannot change a protected metatable"')
case("base.setmetatable_error", err(setmetatable, {}, 1),
  "bad argument #2 to '?' (nil or table expected)")
case("base.next", all(next({}), next({5})), "nil, 1, 5")
local n = 0
for _ in pairs({a = 1, b = 2, 3}) do n = n + 1 end
case("base.pairs_count", n, 3)
local s = 0
for i, v in ipairs({4, 5, nil, 7}) do s = s + i * v end
case("base.ipairs", s, 14)
case("base.error_level", err(function() error("boom") end), here() .. "boom")
case("base.error_level0", err(function() error("boom", 0) end), "boom")
case("base.error_table", type(select(2, pcall(error, {}))), "table")
case("base.assert", all(pcall(assert, false)), 'false, "assertion failed!"')
case("base.assert_message", err(assert, nil, "custom"), "custom")
case("base.assert_values", all(assert(1, 2, 3)), "1, 2, 3")
case("base.xpcall", all(xpcall(function() error("x", 0) end, function(m) return "handled " .. m end)),
  'false, "handled x"')
case("base.loadstring", all(loadstring("return 1 + 2")()), "3")
case("base.loadstring_error", all(loadstring("x=")), "nil, \"[string \\034x=\\034]:1: unexpected symbol near '<eof>'\"")
case("base.load_pieces", (function()
  local parts = {"return ", "40 + 2"}
  local i = 0
  return load(function() i = i + 1 return parts[i] end)()
end)(), 42)
case("base.version", _VERSION, "Lua 5.1")
case("base.gc", all(type(collectgarbage("count")), type(gcinfo()), collectgarbage("step", 0) ~= nil),
  '"number", "number", true')
case("base.gc_option", err(collectgarbage, "nope"), "bad argument #1 to '?' (invalid option 'nope')")
case("base.getfenv", getfenv(1) == _G, true)
case("base.mixed_eq", (function()
  local t = setmetatable({}, {__eq = function() return true end})
  return all(t == 1, 1 == t, rawequal(t, 1))
end)(), "true, false, false")
local co = coroutine.create(function(a, b)
  local c = coroutine.yield(a + b)
  return c * 2
end)
case("base.coroutine", all(coroutine.resume(co, 1, 2)), "true, 3")
case("base.coroutine_end", all(coroutine.resume(co, 5)), "true, 10")
case("base.coroutine_dead", all(coroutine.resume(co)), 'false, "cannot resume dead coroutine"')
case("base.coroutine_status", coroutine.status(co), "dead")
case("base.wrap", coroutine.wrap(function(x) coroutine.yield(x * 3) end)(4), 12)
case("base.chunkname_custom", select(2, loadstring("x=", "=custom")), "custom:1: unexpected symbol near '<eof>'")
case("base.chunkname_file", select(2, loadstring("x=", "@" .. ("d/"):rep(40) .. "f.lua")),
  "..." .. string.sub(("d/"):rep(40) .. "f.lua", -72) .. ":1: unexpected symbol near '<eof>'")
case("base.chunkname_lines", select(2, loadstring("local a = 1\nx=")),
  '[string "local a = 1..."]:2: unexpected symbol near \'<eof>\'')
case("base.chunkname_long", select(2, loadstring(("a = 1 "):rep(20) .. "x=")),
  '[string "' .. string.sub(("a = 1 "):rep(20), 1, 63) .. '..."]:1: unexpected symbol near \'<eof>\'')
case("base.chunkname_runtime", select(2, pcall(loadstring("error('e')", "chunk"))), '[string "chunk"]:1: e')
