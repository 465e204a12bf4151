-- Table library (the searches find and contains are in table_find.lua).
local function list(t) return table.concat(t, ",") end
local t = {1, 2, 3}
table.insert(t, 4)
table.insert(t, 1, 0)
case("tab.insert", list(t), "0,1,2,3,4")
local mid = {1, 2}
table.insert(mid, 2, "x")
case("tab.insert_middle", list(mid), "1,x,2")
local far = {1}
table.insert(far, 5, "x")
case("tab.insert_far", all(far[5], far[2], far[1]), '"x", nil, 1')
case("tab.insert_args", err(table.insert, {}, 1, 2, 3), "wrong number of arguments to 'insert'")
case("tab.insert_one", err(table.insert, {}), "wrong number of arguments to 'insert'")
local r = {1, 2, 3}
case("tab.remove_first", all(table.remove(r, 1), list(r), r[3]), '1, "2,3", nil')
local r2 = {1, 2, 3}
case("tab.remove_last", all(table.remove(r2), #r2), "3, 2")
case("tab.remove_empty", select("#", table.remove({})), 0)
case("tab.remove_zero", select("#", table.remove({1}, 0)), 0)
case("tab.remove_beyond", select("#", table.remove({1}, 2)), 0)
case("tab.concat", all(table.concat({1, 2, 3}, "-"), table.concat({}), table.concat({"a", "b"}, ", ", 2)),
  '"1-2-3", "", "b"')
case("tab.concat_range", all(table.concat({1, 2, 3}, "", 2, 3), table.concat({1, 2}, "x", 3, 2)), '"23", ""')
case("tab.concat_number", table.concat({0.5, 2}), "0.52")
case("tab.concat_bad", err(table.concat, {"a", true}), "invalid value (boolean) at index 2 in table for 'concat'")
case("tab.concat_nil", err(table.concat, {1}, "", 1, 2), "invalid value (nil) at index 2 in table for 'concat'")
case("tab.concat_sep", err(table.concat, {}, {}), "bad argument #2 to '?' (string expected, got table)")
case("tab.maxn", all(table.maxn({1, 2, [10] = 3, [2.5] = 1, x = 20}), table.maxn({}), table.maxn({[-3] = 1})),
  "10, 0, 0")
case("tab.getn", all(table.getn({1, 2, 3}), table.getn({})), "3, 0")
case("tab.setn", err(table.setn, {}, 1), "'setn' is obsolete")
local sum = 0
table.foreachi({1, 2, 3}, function(i, v) sum = sum + i * v end)
case("tab.foreachi", sum, 14)
case("tab.foreachi_stop", table.foreachi({5, 6, 7}, function(i, v) if v == 6 then return i end end), 2)
case("tab.foreach", table.foreach({x = 1}, function(k, v) return k .. v end), "x1")
case("tab.foreach_type", err(table.foreach, {}, 1), "bad argument #2 to '?' (function expected, got number)")
local s1 = {5, 2, 8, 1, 9, 3}
table.sort(s1)
case("tab.sort", list(s1), "1,2,3,5,8,9")
local s2 = {5, 2, 8, 1}
table.sort(s2, function(a, b) return a > b end)
case("tab.sort_comparator", list(s2), "8,5,2,1")
local s3 = {"pear", "apple", "fig"}
table.sort(s3)
case("tab.sort_strings", list(s3), "apple,fig,pear")
local s4 = {}
for i = 1, 200 do s4[i] = (i * 37) % 211 end
table.sort(s4)
local sorted = true
for i = 2, 200 do if s4[i - 1] > s4[i] then sorted = false end end
case("tab.sort_long", all(sorted, s4[1], s4[200]), "true, 1, 210")
local bad = {}
for i = 1, 50 do bad[i] = i end
case("tab.sort_invalid", err(table.sort, bad, function() return true end), "invalid order function for sorting")
case("tab.sort_type", err(table.sort, {3, 2, 1}, 1), "bad argument #2 to '?' (function expected, got number)")
local meta = {__lt = function(a, b) return a.v < b.v end}
local objs = {}
for i, v in ipairs({3, 1, 2}) do objs[i] = setmetatable({v = v}, meta) end
table.sort(objs)
case("tab.sort_lt", all(objs[1].v, objs[2].v, objs[3].v), "1, 2, 3")
