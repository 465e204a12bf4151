-- vm only: the dialect's table.find and table.contains.
case("find.list", table.find({10, 20, 30}, 30), 3)
case("find.key", table.find({x = 5}, 5), "x")
case("find.none", table.find({1, 2}, 3), nil)
case("find.contains", all(table.contains({10, 20, 30}, 30), table.contains({x = 5}, 5), table.contains({1, 2}, 3)),
  "true, true, false")
case("find.nil", all(table.find({1, nil, 3}, nil), table.contains({1, nil, 3})), "nil, false")
case("find.no_coercion", all(table.find({"1"}, 1), table.find({1}, "1")), "nil, nil")
local mt = {__eq = function() return true end}
local a, b = setmetatable({}, mt), setmetatable({}, mt)
case("find.shared_eq", all(table.find({{}, b}, a), table.contains({b}, a), table.find({{}}, a)), "2, true, nil")
local s = setmetatable({}, {__eq = function(x, y) return type(y) == "string" end})
case("find.eq_other_type", table.find({1, "s", "t"}, s), 2)
case("find.type", err(table.find, 1, 2), "bad argument #1 to '?' (table expected, got number)")
