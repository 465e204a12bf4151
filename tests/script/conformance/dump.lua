-- string.dump: chunks this machine writes load back here; their bytes
-- differ from the stock format's.
local function double(a) return (a or 20) * 2 end
local text = string.dump(double)
case("dump.roundtrip", loadstring(text)(21), 42)
case("dump.header", string.sub(text, 1, 4), "\27Lua")
case("dump.version", string.byte(text, 5), 81)
case("dump.empty_size", #string.dump(loadstring("", "=x")), 63)
case("dump.bytes", text == string.dump(loadstring(text)), true)
case("dump.upvalues", (function()
  local n = 5
  local f = loadstring(string.dump(function() return n end))
  return f()
end)(), nil)
case("dump.c_function", err(string.dump, print), "unable to dump given function")
case("dump.type", err(string.dump, 1), "bad argument #1 to '?' (function expected, got number)")
case("dump.size_field", string.byte(text, 9), 4)
