-- Recursive backtracking over small arrays: n-queens, permutations, towers.
-- Each part checks its own answer against what the mathematics says.
local function queens(n)
  local cols, up, down = {}, {}, {}
  for i = 1, 2 * n do cols[i] = false up[i] = false down[i] = false end
  local count = 0
  local function place(row)
    if row > n then count = count + 1 return end
    for c = 1, n do
      local a, b = row + c, row - c + n
      if not cols[c] and not up[a] and not down[b] then
        cols[c] = true up[a] = true down[b] = true
        place(row + 1)
        cols[c] = false up[a] = false down[b] = false
      end
    end
  end
  place(1)
  return count
end

-- Every permutation of 1..n by swaps; sums a[i] * i over all of them.
local function permutations(n)
  local a = {}
  for i = 1, n do a[i] = i end
  local count, weighted, ordered = 0, 0, 0
  local function permute(k)
    if k > n then
      count = count + 1
      local s = 0
      for i = 1, n do s = s + a[i] * i end
      weighted = weighted + s
      if a[1] < a[2] then ordered = ordered + 1 end
      return
    end
    for i = k, n do
      a[k], a[i] = a[i], a[k]
      permute(k + 1)
      a[k], a[i] = a[i], a[k]
    end
  end
  permute(1)
  local fact = 1
  for i = 2, n do fact = fact * i end
  local sum = n * (n + 1) / 2
  if count ~= fact or weighted ~= fact / n * sum * sum or ordered ~= fact / 2 then
    error("permutations of " .. n .. " went wrong")
  end
  return count
end

-- Towers on three array stacks; every move is checked for a smaller disk on a larger one.
local function towers(n)
  local pegs = {{}, {}, {}}
  for d = n, 1, -1 do pegs[1][#pegs[1] + 1] = d end
  local moves = 0
  local function move(from, to)
    local src, dst = pegs[from], pegs[to]
    local disk = src[#src]
    src[#src] = nil
    local top = dst[#dst]
    if top ~= nil and top < disk then error("larger disk on a smaller one") end
    dst[#dst + 1] = disk
    moves = moves + 1
  end
  local function solve(k, from, to, via)
    if k == 0 then return end
    solve(k - 1, from, via, to)
    move(from, to)
    solve(k - 1, via, to, from)
  end
  solve(n, 1, 3, 2)
  if moves ~= 2 ^ n - 1 or #pegs[3] ~= n or #pegs[1] ~= 0 then error("towers of " .. n .. " went wrong") end
  return moves
end

local function run()
  local known = {[6] = 4, [7] = 40, [8] = 92, [9] = 352}
  local total = 0
  for n = 6, 9 do
    local q = queens(n)
    if q ~= known[n] then error(n .. " queens: " .. q .. " solutions") end
    total = total + q
  end
  total = total + permutations(7) + permutations(8)
  for r = 1, 4 do total = total + towers(14) end
  return total
end

local total = 0
for r = 1, 8 do total = (total + run()) % 65521 end
print(total)
