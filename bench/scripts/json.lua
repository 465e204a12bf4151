-- String building and parsing: generated records written as JSON-like text
-- with table.concat, read back by a small parser that walks the text with
-- string.byte, string.sub and string.find, then compared field by field with
-- the originals and written again to the same text.
local byte, sub, find, char, concat = string.byte, string.sub, string.find, string.char, table.concat

local function generate(n)
  local records = {}
  for i = 1, n do
    local tags = {}
    for t = 1, i % 4 do tags[t] = "tag" .. (i * t) % 17 end
    records[i] = {
      id = i,
      name = "item " .. i,
      note = (i % 5 == 0) and ('say "hi"\\n' .. i) or "plain",
      pos = {i % 640, -(i % 480)},
      tags = tags,
      active = i % 3 ~= 0,
    }
  end
  return records
end

local escapes = {['"'] = '\\"', ['\\'] = '\\\\', ['\n'] = '\\n'}
local function write(v, out)
  local kind = type(v)
  if kind == "number" then
    out[#out + 1] = tostring(v)
  elseif kind == "boolean" then
    out[#out + 1] = v and "true" or "false"
  elseif kind == "string" then
    out[#out + 1] = '"' .. v:gsub('[%c"\\]', escapes) .. '"'
  elseif v[1] ~= nil or next(v) == nil then
    out[#out + 1] = "["
    for i = 1, #v do
      if i > 1 then out[#out + 1] = "," end
      write(v[i], out)
    end
    out[#out + 1] = "]"
  else
    local keys = {}
    for key in pairs(v) do keys[#keys + 1] = key end
    table.sort(keys)
    out[#out + 1] = "{"
    for i, key in ipairs(keys) do
      if i > 1 then out[#out + 1] = "," end
      out[#out + 1] = '"' .. key .. '":'
      write(v[key], out)
    end
    out[#out + 1] = "}"
  end
end

local function encode(v)
  local out = {}
  write(v, out)
  return concat(out)
end

local B_QUOTE, B_BACKSLASH, B_OPEN, B_CLOSE, B_ARR, B_ARR_CLOSE = byte('"\\{}[]', 1, 6)
local B_COMMA, B_MINUS, B_T, B_F = byte(",-tf", 1, 4)

local parseValue

local function skip(s, pos)
  local _, e = find(s, "^[ \n\r\t]*", pos)
  return e + 1
end

local function parseString(s, pos) -- pos just past the opening quote
  local parts, start = {}, pos
  while true do
    local q = find(s, '["\\]', pos)
    if q == nil then error("unterminated string") end
    if byte(s, q) == B_QUOTE then
      parts[#parts + 1] = sub(s, start, q - 1)
      return concat(parts), q + 1
    end
    parts[#parts + 1] = sub(s, start, q - 1)
    local e = sub(s, q + 1, q + 1)
    parts[#parts + 1] = e == "n" and "\n" or e
    pos = q + 2
    start = pos
  end
end

function parseValue(s, pos)
  pos = skip(s, pos)
  local c = byte(s, pos)
  if c == B_QUOTE then
    return parseString(s, pos + 1)
  elseif c == B_OPEN then
    local obj = {}
    pos = skip(s, pos + 1)
    if byte(s, pos) == B_CLOSE then return obj, pos + 1 end
    while true do
      pos = skip(s, pos)
      if byte(s, pos) ~= B_QUOTE then error("key expected at " .. pos) end
      local key
      key, pos = parseString(s, pos + 1)
      pos = skip(s, pos)
      if sub(s, pos, pos) ~= ":" then error("colon expected at " .. pos) end
      obj[key], pos = parseValue(s, pos + 1)
      pos = skip(s, pos)
      c = byte(s, pos)
      if c == B_CLOSE then return obj, pos + 1 end
      if c ~= B_COMMA then error("comma expected at " .. pos) end
      pos = pos + 1
    end
  elseif c == B_ARR then
    local arr = {}
    pos = skip(s, pos + 1)
    if byte(s, pos) == B_ARR_CLOSE then return arr, pos + 1 end
    while true do
      arr[#arr + 1], pos = parseValue(s, pos)
      pos = skip(s, pos)
      c = byte(s, pos)
      if c == B_ARR_CLOSE then return arr, pos + 1 end
      if c ~= B_COMMA then error("comma expected at " .. pos) end
      pos = pos + 1
    end
  elseif c == B_MINUS or (c and c >= 48 and c <= 57) then
    local _, e = find(s, "^-?%d+", pos)
    return tonumber(sub(s, pos, e)), e + 1
  elseif c == B_T then
    return true, pos + 4
  elseif c == B_F then
    return false, pos + 5
  end
  error("unexpected character at " .. pos)
end

local function same(a, b)
  if type(a) ~= "table" or type(b) ~= "table" then return a == b end
  for k, v in pairs(a) do if not same(v, b[k]) then return false end end
  for k in pairs(b) do if a[k] == nil then return false end end
  return true
end

local function run(n)
  local records = generate(n)
  local text = encode(records)
  local back, pos = parseValue(text, 1)
  if skip(text, pos) ~= #text + 1 then error("trailing text") end
  if not same(records, back) then error("the parsed records differ") end
  if encode(back) ~= text then error("the text written again differs") end
  local sum = 0
  for i = 1, #text, 7 do sum = (sum + byte(text, i)) % 65521 end
  return (sum + #text) % 65521
end

local total = 0
for r = 1, 2 do total = (total + run(3000 + r)) % 65521 end
print(total)
