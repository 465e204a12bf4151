// Table library against stock lua5.1 on the same workload files: sort of
// 100k integers (default order and a script comparator) and of 50k strings,
// insert appending 200k items and at position 1 into a 2k list, and concat
// of 100k pieces.
//
// Each workload defines run(). The engine side times run() in a bare state of
// this process; the anchor runs lua5.1 on a driver that loads the same file
// and prints the os.clock() seconds of run(). Both sides count CPU time.
// Integers stay below 2^24, and work is split so that no call-free stretch
// nears the instruction guard.
#include "EngineVsAnchor.h"

#include "script/vm/VmApi.h"
#include "script/vm/VmAux.h"
#include "script/vm/VmCappedAllocator.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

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

struct Workload {
  const char* mName;
  const char* mBody;  // defines run()
};

const Workload kWorkloads[] = {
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

std::string gFolder;

std::string WorkloadPath(const Workload& w) { return gFolder + "/" + w.mName + ".lua"; }

void WriteFiles() {
  char folder[] = "/tmp/script_table_bench_XXXXXX";
  if (mkdtemp(folder) == nullptr) abort();
  gFolder = folder;
  for (const Workload& w : kWorkloads) {
    FILE* f = fopen(WorkloadPath(w).c_str(), "wb");
    if (f == nullptr) abort();
    fprintf(f, "%s\n%s\n", kPrelude, w.mBody);
    fclose(f);
  }
}

void RemoveFiles() {
  for (const Workload& w : kWorkloads) unlink(WorkloadPath(w).c_str());
  unlink((gFolder + "/driver.lua").c_str());
  rmdir(gFolder.c_str());
}

double CpuSeconds() { return double(clock()) / CLOCKS_PER_SEC; }

// Loads and runs a workload file through the machine's file loader; false
// with the message on top on failure.
bool LoadWorkload(lua_State* L, const std::string& path) {
  return luaL_loadfile(L, path.c_str()) == 0 && lua_pcall(L, 0, 0, 0) == 0;
}

void BM_Engine(benchmark::State& state, const Workload* w) {
  VmCappedAllocator allocator;
  lua_State* L = lua_newstate(VmCappedAlloc, &allocator);
  lua_pushcfunction(L, [](lua_State* S) {
    luaL_openlibs(S);
    return 0;
  });
  std::string path = WorkloadPath(*w);
  if (lua_pcall(L, 0, 0, 0) != 0 || !LoadWorkload(L, path)) {
    state.SkipWithError(lua_tostring(L, -1));
    lua_close(L);
    return;
  }
  for (auto _ : state) {
    lua_getglobal(L, "run");
    double start = CpuSeconds();
    if (lua_pcall(L, 0, 1, 0) != 0) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    state.SetIterationTime(CpuSeconds() - start);
    lua_pop(L, 1);
  }
  lua_close(L);
}

// Runs run() `runs` times in one lua5.1 process and returns the os.clock()
// seconds of each run (empty on failure).
std::vector<double> RunStock(const Workload& w, int runs) {
  std::vector<double> times;
  std::string driver = gFolder + "/driver.lua";
  FILE* f = fopen(driver.c_str(), "wb");
  if (f == nullptr) return times;
  fprintf(f,
          "dofile(\"%s\")\nlocal times = {}\nfor i = 1, %d do\n  local t0 = os.clock()\n  run()\n"
          "  times[i] = os.clock() - t0\nend\nfor i = 1, %d do io.write(string.format(\"%%.6f\\n\", times[i])) end\n",
          WorkloadPath(w).c_str(), runs, runs);
  fclose(f);
  std::string command = "lua5.1 " + driver;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return times;
  double seconds;
  while (fscanf(p, "%lf", &seconds) == 1) times.push_back(seconds);
  if (pclose(p) != 0 || times.size() != static_cast<size_t>(runs)) times.clear();
  return times;
}

// The same number of runs as the engine side, all in one process, so both
// sides run warm after the first.
void BM_Anchor(benchmark::State& state, const Workload* w) {
  std::vector<double> times = RunStock(*w, static_cast<int>(state.max_iterations));
  if (times.empty()) {
    state.SkipWithError("lua5.1 failed (is the Debian package lua5.1 installed?)");
    return;
  }
  size_t i = 0;
  for (auto _ : state) state.SetIterationTime(times[i++]);
}

}  // namespace

int main(int argc, char** argv) {
  WriteFiles();
  for (const Workload& w : kWorkloads) {
    EngineVsAnchorReporter::Targets()[std::string("table/") + w.mName] = "<= 1.0";
    benchmark::RegisterBenchmark((std::string("table/") + w.mName + "/engine").c_str(), BM_Engine, &w)
        ->UseManualTime()
        ->Iterations(kRuns)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("table/") + w.mName + "/anchor").c_str(), BM_Anchor, &w)
        ->UseManualTime()
        ->Iterations(kRuns)
        ->Unit(benchmark::kMillisecond);
  }
  int status = RunEngineVsAnchor(argc, argv);
  RemoveFiles();
  return status;
}
