// Table library against stock lua5.1 on the same workload files: sort of
// 100k integers (default order and a script comparator) and of 50k strings,
// insert appending 200k items and at position 1 into a 2k list, and concat
// of 100k pieces (runner: ScriptBenchSupport.h). Integers stay below 2^24,
// and work is split so that no call-free stretch nears the instruction guard.
// The string sort stays nearest its aim though it runs 0.6 of stock's instructions: a quarter of
// them are the locale comparison both sides call (strcoll, then strcmp inside it), and its time
// goes on reading 50k string bodies scattered in memory, which both sides do alike.
#include "ScriptBenchSupport.h"

namespace {

// Source data made with a fixed-seed generator inside the script, so both
// sides sort the same values.
const char* const kPrelude = R"(
local seed = 12345
local function nextValue()
  seed = (seed * 13 + 7) % 1048573
  return seed
end
function fill(n)
  local t = {}
  for i = 1, n do t[i] = nextValue() end
  return t
end
ints = {}
for part = 1, 10 do
  local t = fill(10000)
  for i = 1, 10000 do ints[(part - 1) * 10000 + i] = t[i] end
end
strings = {}
for part = 1, 5 do
  local t = fill(10000)
  for i = 1, 10000 do strings[(part - 1) * 10000 + i] = "k" .. t[i] end
end
pieces = {}
for part = 1, 10 do
  local t = fill(10000)
  for i = 1, 10000 do pieces[(part - 1) * 10000 + i] = t[i] % 1000 end
end
function copy(src, n)
  local t = {}
  for i = 1, n do t[i] = src[i] end
  return t
end
)";

// Runs of each workload per repetition, on both sides.
constexpr int kRuns = 10;

const ScriptWorkload kWorkloads[] = {
    {"sort_100k_ints", R"(
function run() local t = copy(ints, 100000) table.sort(t) return t[1] end)"},
    {"sort_100k_ints_comparator", R"(
local function less(a, b) return a < b end
function run() local t = copy(ints, 100000) table.sort(t, less) return t[1] end)"},
    {"sort_50k_strings", R"(
function run() local t = copy(strings, 50000) table.sort(t) return t[1] end)"},
    {"insert_append_200k", R"(
local function append(t, n) for i = 1, n do table.insert(t, i) end end
function run() local t = {} for part = 1, 4 do append(t, 50000) end return #t end)"},
    {"insert_front_2k", R"(
function run() local t = {} for i = 1, 2000 do table.insert(t, 1, i) end return #t end)"},
    {"concat_100k", R"(
function run() return #table.concat(pieces, ",") end)"},
};

} // namespace

int main(int argc, char** argv) {
    MakeScriptBenchFolder("script_table_bench");
    WriteScriptWorkloads(kWorkloads, "", kPrelude);
    RegisterScriptWorkloads("table", kWorkloads, kRuns);
    int status = RunEngineVsAnchor(argc, argv);
    RemoveScriptBenchFolder(kWorkloads);
    return status;
}
