// The table library: list operations, sort and the value searches.

#include "VmLibTestSupport.h"

namespace {

using VmTableLibTest = VmLibTest;

TEST_F(VmTableLibTest, FindAndContains) {
    Check({
        {"return table.find({10, 20, 30}, 30), table.find({x = 5}, 5), table.find({1, 2}, 3)", "3\tx\tnil"},
        {"return table.contains({10, 20, 30}, 30), table.contains({x = 5}, 5), table.contains({1, 2}, 3)",
         "true\ttrue\tfalse"},
        {"return table.find({1, nil, 3}, nil), table.contains({1, nil, 3}), table.find({[1.5] = 'a'}, 'a')",
         "nil\tfalse\t1.5"},
        {"return table.find({'1'}, 1), table.find({1}, '1'), table.find({n = 0/0}, 0/0)", "nil\tnil\tnil"},
        // A sought table sharing "__eq" with a stored one finds it; a stored
        // table without that "__eq" is another value.
        {"local mt = {__eq = function() return true end} "
         "local a, b = setmetatable({}, mt), setmetatable({}, mt) "
         "return table.find({{}, b}, a), table.contains({b}, a), table.find({{}}, a)",
         "2\ttrue\tnil"},
        // Its "__eq" also decides against values of other types.
        {"local seen = {} local a = setmetatable({}, {__eq = function(x, y) seen[#seen + 1] = type(y) "
         "return type(y) == 'string' end}) return table.find({1, 's', 't'}, a), table.concat(seen, ',')",
         "2\tnumber,string"},
        {"return table.find(1, 2)", "!bad argument #1 to 'find' (table expected, got number)"},
        {"return table.contains()", "!bad argument #1 to 'contains' (table expected, got no value)"},
    });
}

TEST_F(VmTableLibTest, InsertAndRemove) {
    Check({
        {"local t = {1, 2, 3} table.insert(t, 4) table.insert(t, 1, 0) return table.concat(t, ',')", "0,1,2,3,4"},
        {"local t = {1, 2} table.insert(t, 2, 'x') return table.concat(t, ',')", "1,x,2"},
        {"local t = {1} table.insert(t, 5, 'x') return t[5], t[2], t[1]", "x\tnil\t1"},
        {"return table.insert({}, 1, 2, 3)", "!wrong number of arguments to 'insert'"},
        {"return table.insert({})", "!wrong number of arguments to 'insert'"},
        {"return table.insert({}, 'x', 1)", "!bad argument #2 to 'insert' (number expected, got string)"},
        // Elements held in the array part, in the hash part, or across both shift alike, holes included.
        {"local t = {} for i = 1, 64 do t[i] = i end table.insert(t, 1, 0) table.insert(t, 33, 'm') "
         "return #t, t[1], t[2], t[33], t[34], t[66], t[67]",
         "66\t0\t1\tm\t32\t64\tnil"},
        {"local t = {} for i = 5, 1, -1 do t[i] = i * 10 end table.insert(t, 2, 'x') return table.concat(t, ',')",
         "10,x,20,30,40,50"},
        {"local t = {1, 2, nil, 4} table.insert(t, 2, 'x') return t[1], t[2], t[3], t[4], t[5]", "1\tx\t2\tnil\t4"},
        {"local t = {1, 2, 3, 4, x = 1} t[6] = 6 table.insert(t, 1, 0) return table.concat(t, ',', 1, 5), t[6], t[7]",
         "0,1,2,3,4\tnil\t6"},
        {"local t = {1, 2} table.insert(t, 0, 'z') table.insert(t, -1, 'w') return t[-1], t[0], t[1], t[2], t[3]",
         "w\tnil\tz\t1\t2"},
        {"local t = {1, 2, 3} return table.remove(t, 1), table.concat(t, ','), t[3]", "1\t2,3\tnil"},
        {"local t = {1, 2, 3} return table.remove(t), #t", "3\t2"},
        // Elements held in the array part and in the hash part shift alike.
        {"local t = {10, 20, 30, 40, 50} return table.remove(t, 2), table.concat(t, ','), t[5]",
         "20\t10,30,40,50\tnil"},
        {"local t = {} for i = 5, 1, -1 do t[i] = i * 10 end return table.remove(t, 2), table.concat(t, ','), t[5]",
         "20\t10,30,40,50\tnil"},
        {"return select('#', table.remove({})), select('#', table.remove({1}, 0)), select('#', table.remove({1}, 2))",
         "0\t0\t0"},
    });
}

TEST_F(VmTableLibTest, ConcatAndCounts) {
    Check({
        {"return table.concat({1, 2, 3}, '-'), table.concat({}), table.concat({'a', 'b'}, ', ', 2)", "1-2-3\t\tb"},
        {"return table.concat({1, 2, 3}, '', 2, 3), table.concat({1, 2}, 'x', 3, 2), table.concat({0.5})", "23\t\t0.5"},
        // Numbers take the number format across many buffer blocks.
        {"local t, u = {}, {} for i = 1, 3000 do t[i] = i % 7 == 0 and ('s' .. i) or i * 0.1 u[i] = tostring(t[i]) end "
         "return table.concat(t, ',') == table.concat(u, ','), #table.concat(t)",
         "true\t34650"},
        // Strings longer than the buffer's room go through the stack.
        {"local long = string.rep('x', 1500) local s = table.concat({'a', long, 'b', long}, ',') "
         "return #s, s:sub(1, 4), s:sub(1503, 1506)",
         "3005\ta,xx\t,b,x"},
        {"return table.concat({'a', true})", "!invalid value (boolean) at index 2 in table for 'concat'"},
        {"return table.concat({1}, '', 1, 2)", "!invalid value (nil) at index 2 in table for 'concat'"},
        {"return table.concat({}, {})", "!bad argument #2 to 'concat' (string expected, got table)"},
        {"return table.maxn({1, 2, [10] = 3, [2.5] = 1, x = 20}), table.maxn({}), table.maxn({[-3] = 1})", "10\t0\t0"},
        {"return table.getn({1, 2, 3}), table.getn({})", "3\t0"},
        {"return table.setn({}, 1)", "!'setn' is obsolete"},
        {"return table.setn(1)", "!bad argument #1 to 'setn' (table expected, got number)"},
        {"local s = 0 table.foreachi({1, 2, 3}, function(i, v) s = s + i * v end) return s", "14"},
        {"return table.foreachi({5, 6, 7}, function(i, v) if v == 6 then return i end end)", "2"},
        {"return table.foreach({x = 1}, function(k, v) return k .. v end)", "x1"},
        {"return table.foreach({}, 1)", "!bad argument #2 to 'foreach' (function expected, got number)"},
    });
}

TEST_F(VmTableLibTest, Sort) {
    Check({
        {"local t = {5, 2, 8, 1, 9, 3} table.sort(t) return table.concat(t, ',')", "1,2,3,5,8,9"},
        {"local t = {5, 2, 8, 1} table.sort(t, function(a, b) return a > b end) return table.concat(t, ',')",
         "8,5,2,1"},
        {"local t = {'pear', 'apple', 'fig'} table.sort(t) return table.concat(t, ',')", "apple,fig,pear"},
        {"local t = {} table.sort(t) local u = {1} table.sort(u) return #t, u[1]", "0\t1"},
        {"local t = {3, 1, 2} table.sort(t, nil) return table.concat(t, ',')", "1,2,3"},
        {"local t = {} for i = 1, 100 do t[i] = (i * 37) % 101 end table.sort(t) "
         "for i = 2, 100 do if t[i - 1] > t[i] then return 'unsorted' end end return t[1], t[100]",
         "1\t100"},
        {"local t = {} for i = 1, 50 do t[i] = i end table.sort(t, function() return true end)",
         "!invalid order function for sorting"},
        {"table.sort({1, 'x', 2})", "!attempt to compare string with number"},
        {"table.sort({3, 2, 1}, 1)", "!bad argument #2 to 'sort' (function expected, got number)"},
    });
}

// A comparator that answers at random may raise, but never reads or writes
// outside the range: every element survives exactly once.
TEST_F(VmTableLibTest, InconsistentComparatorKeepsElements) {
    EXPECT_EQ(Run("local t = {} for i = 1, 200 do t[i] = i end "
                  "local flip = 7 local function cmp() flip = (flip * 75 + 74) % 65537 return flip % 2 == 0 end "
                  "for round = 1, 20 do pcall(table.sort, t, cmp) end "
                  "local seen = {} for i = 1, 200 do local v = t[i] if v == nil or seen[v] then return 'lost', i end "
                  "seen[v] = true end return #t, t[201], t[0]"),
              "200\tnil\tnil");
}

// The sort reads and writes through the table at every step: a comparator that grows the list
// (moving its array part) and runs the collector while the sort holds values on the stack leaves
// the sorted range whole and ordered, after the same comparisons as an untouched list's sort.
TEST_F(VmTableLibTest, ComparatorThatGrowsTheListAndCollects) {
    EXPECT_EQ(Run("local t = {} for i = 1, 300 do t[i] = (i * 37) % 301 end "
                  "local calls = 0 "
                  "local function cmp(a, b) calls = calls + 1 "
                  "  if calls % 50 == 0 then for k = 1, 64 do t[#t + 1] = -k end collectgarbage() end "
                  "  return a < b end "
                  "table.sort(t, cmp) "
                  "for i = 2, 300 do if t[i - 1] > t[i] then return 'unsorted', i end end "
                  "return t[1], t[300], t[301] ~= nil, calls"),
              "1\t300\ttrue\t2410");
}

} // namespace
