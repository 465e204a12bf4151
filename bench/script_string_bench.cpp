// String library against stock lua5.1 on the same workload files: format,
// gsub with string, function and table replacements, plain and pattern find,
// and gmatch, over a 1 MB text generated with a fixed seed into a temporary
// folder that both sides read.
//
// Each workload defines run(). The engine side times run() in a bare state of
// this process; the anchor runs lua5.1 on a driver that loads the same file
// and prints the os.clock() seconds of run(). Both sides count CPU time.
// Work is split so that no call-free stretch nears the instruction guard.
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

// Loads the text and a few derived values; every workload starts with it.
const char* const kPrelude = R"(
local f = assert(io.open(TEXT_PATH, "rb"))
text = f:read("*a")
f:close()
words = {}
for w in text:gmatch("%a+") do
  words[#words + 1] = w
  if #words == 1000 then break end
end
)";

// Runs of each workload per repetition, on both sides.
constexpr int kRuns = 10;

struct Workload {
  const char* mName;
  const char* mBody;  // defines run()
};

const Workload kWorkloads[] = {
    {"format_100k", R"(
function run()
  local out = {}
  local n = #words
  for i = 1, 100000 do
    local w = words[i % n + 1]
    out[i] = string.format("%d %5.2f %s %q %x", i, i / 7, w, w, i)
  end
  return #out
end)"},
    {"gsub_string", R"(
function run() local s, n = text:gsub("the", "THE") return n end)"},
    {"gsub_function", R"(
function run()
  local s, n = text:gsub("%a+", function(w) if #w > 6 then return w:upper() end end)
  return n
end)"},
    {"gsub_table", R"(
local map = {the = "THE", ["and"] = "AND", of = "OF", to = "TO"}
function run() local s, n = text:gsub("%a+", map) return n end)"},
    {"find_plain", R"(
function run()
  local n, i = 0, 1
  while true do
    local s, e = text:find("ing ", i, true)
    if not s then return n end
    n, i = n + 1, e + 1
  end
end)"},
    {"find_pattern", R"(
function run()
  local n, i = 0, 1
  while true do
    local s, e = text:find("%u%l+%s", i)
    if not s then return n end
    n, i = n + 1, e + 1
  end
end)"},
    {"gmatch_words", R"(
function run()
  local n = 0
  for w in text:gmatch("%a+") do n = n + 1 end
  return n
end)"},
};

std::string gFolder;

// About 1 MB of words, capitals, digits, punctuation and line breaks from a
// fixed-seed generator, so both sides read the same bytes every run.
void WriteText(const std::string& path) {
  static const char* const kWords[] = {"the", "and", "of", "to", "ring", "sing", "going", "table", "string",
                                       "pattern", "engine", "scene", "agent", "chore", "dialog", "walking"};
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  std::string text;
  while (text.size() < (1u << 20)) {
    uint32_t r = next();
    std::string w = kWords[r % 16];
    if (r % 11 == 0) w[0] = char(w[0] - 'a' + 'A');
    if (r % 29 == 0) w += std::to_string(r % 1000);
    text += w;
    text += (r % 13 == 0) ? ".\n" : (r % 7 == 0 ? ", " : " ");
  }
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) abort();
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

std::string WorkloadPath(const Workload& w) { return gFolder + "/" + w.mName + ".lua"; }

void WriteFiles() {
  char folder[] = "/tmp/script_string_bench_XXXXXX";
  if (mkdtemp(folder) == nullptr) abort();
  gFolder = folder;
  WriteText(gFolder + "/text.txt");
  for (const Workload& w : kWorkloads) {
    FILE* f = fopen(WorkloadPath(w).c_str(), "wb");
    if (f == nullptr) abort();
    fprintf(f, "TEXT_PATH = \"%s/text.txt\"\n%s\n%s\n", gFolder.c_str(), kPrelude, w.mBody);
    fclose(f);
  }
}

void RemoveFiles() {
  for (const Workload& w : kWorkloads) unlink(WorkloadPath(w).c_str());
  unlink((gFolder + "/text.txt").c_str());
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
    EngineVsAnchorReporter::Targets()[std::string("string/") + w.mName] = "<= 1.0";
    benchmark::RegisterBenchmark((std::string("string/") + w.mName + "/engine").c_str(), BM_Engine, &w)
        ->UseManualTime()
        ->Iterations(kRuns)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("string/") + w.mName + "/anchor").c_str(), BM_Anchor, &w)
        ->UseManualTime()
        ->Iterations(kRuns)
        ->Unit(benchmark::kMillisecond);
  }
  int status = RunEngineVsAnchor(argc, argv);
  RemoveFiles();
  return status;
}
