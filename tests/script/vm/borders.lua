-- `#` on arrays with holes: which border it finds depends on the probes, so
-- every pattern here must give stock's answer, not merely some border.
local seed = 12345
local function rand(n)
  seed = (seed * 75 + 74) % 65537 -- products stay below 2^24
  return seed % n
end
local out = {}
for size = 1, 70 do
  for trial = 1, 6 do
    local t = {}
    for i = 1, size do t[i] = i end
    for _ = 1, rand(size) + 1 do t[rand(size) + 1] = nil end
    out[#out + 1] = #t
  end
end
-- Constructors size the array part exactly, so their searches start from
-- lengths that are not powers of two.
local c = {1, 2, nil, 4, 5, nil, nil, 8, 9, nil}
out[#out + 1] = #c
c = {1, nil, 3, nil, 5, nil, 7}
out[#out + 1] = #c
-- A full array part followed by keys in the hash part.
local h = {1, 2, 3, 4}
h[5], h[6], h[8] = 5, 6, 8
out[#out + 1] = #h
-- One table changed a slot at a time, `#` after each change: pushes, pops,
-- holes opened and closed far from the end. The constructor fixes the array
-- part at 64 slots and every key stays inside it, so no rehash (whose timing
-- depends on how numbers hash) moves a key.
local w = loadstring("return {" .. ("0,"):rep(64) .. "}")()
for step = 1, 3000 do
  local k = rand(64) + 1
  if rand(3) == 0 then w[k] = nil else w[k] = step end
  if step % 7 == 0 and #w < 64 then w[#w + 1] = step end
  if step % 11 == 0 and #w > 0 then w[#w] = nil end
  out[#out + 1] = #w
end
print(table.concat(out, " "))
