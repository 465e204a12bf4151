-- Shared prelude of the conformance scripts, joined in front of each one.
-- case(id, got, want) prints "id<TAB>value" with the value shown the same way
-- by both interpreters; when the value is not the one the dialect specifies
-- (want) it also prints a "#want" line, which fails the case on our machine.
-- all(...) packs several results into one value whose want is written as
-- its shown text, e.g. '1, "a", nil'. err(f, ...) gives f's error message,
-- or "no error".
local Packed = {}

local function escape(c)
  return string.format("\\%03d", string.byte(c))
end

local function show(v)
  local t = type(v)
  if t == "string" then
    return '"' .. string.gsub(v, '[%c"\\\128-\255]', escape) .. '"'
  elseif t == "table" and getmetatable(v) == Packed then
    return v.text
  elseif t == "number" or t == "boolean" or t == "nil" then
    return tostring(v)
  end
  return t
end

function all(...)
  local parts = {}
  for i = 1, select("#", ...) do
    parts[i] = show((select(i, ...)))
  end
  return setmetatable({text = table.concat(parts, ", ")}, Packed)
end

function err(f, ...)
  local ok, message = pcall(f, ...)
  if ok then
    return "no error"
  end
  return message
end

function case(id, got, want)
  local shown = show(got)
  local wanted = (type(got) == "table" and getmetatable(got) == Packed) and want or show(want)
  print(id .. "\t" .. shown)
  if shown ~= wanted then
    print("#want\t" .. id .. "\t" .. tostring(wanted))
  end
end

-- The position prefix of an error raised on the caller's line.
function here()
  local info = debug.getinfo(2, "Sl")
  return info.short_src .. ":" .. info.currentline .. ": "
end
