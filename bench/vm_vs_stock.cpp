// The script machine (tools/vmrun) against stock lua5.1 on the scripts in
// bench/scripts/, both run as child processes and timed the same way: user
// plus system CPU time from wait4, best of 5, minus that interpreter's time
// on an empty script. Outputs (a checksum) must match. Also times vmrun built
// without the instruction guard, and compile speed on a generated ~5 MB
// source (vmrun -p against luac5.1 -p).

#include "ChildProcessTiming.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace {

std::string Dir(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

const std::string kScriptDir = Dir(__FILE__) + "/scripts";

struct Interpreter {
  std::string mName;
  std::vector<std::string> mCommand;  // script path appended
  double mEmpty = -1;
};

std::map<std::string, Interpreter>& Interpreters() {
  static std::map<std::string, Interpreter> all = {
      {"ours", {"ours", {SelfDir() + "/../tools/vmrun"}}},
      {"noguard", {"noguard", {SelfDir() + "/../tools/vmrun_noguard"}}},
      {"stock", {"stock", {"lua5.1"}}},
  };
  return all;
}

std::map<std::string, std::map<std::string, double>> gTimes;  // script -> interpreter -> seconds
std::map<std::string, std::string> gOutputs;

double EmptyTime(Interpreter& in) {
  if (in.mEmpty < 0) {
    std::vector<std::string> argv = in.mCommand;
    argv.push_back(kScriptDir + "/empty.lua");
    in.mEmpty = BestChildRun(argv, 5, true).mCpuSeconds;
  }
  return in.mEmpty;
}

void BM_Script(benchmark::State& state, std::string script, std::string interp) {
  Interpreter& in = Interpreters()[interp];
  std::vector<std::string> argv = in.mCommand;
  argv.push_back(kScriptDir + "/" + script + ".lua");
  for (auto _ : state) {
    ChildRun r = BestChildRun(argv, 5, true);
    if (!r.mOk) {
      state.SkipWithError((interp + " failed on " + script).c_str());
      return;
    }
    auto it = gOutputs.find(script);
    if (it == gOutputs.end()) {
      gOutputs[script] = r.mOutput;
    } else if (it->second != r.mOutput) {
      state.SkipWithError(("checksum differs: " + interp + " printed " + r.mOutput).c_str());
      return;
    }
    double t = r.mCpuSeconds - EmptyTime(in);
    if (t < 1e-6) t = 1e-6;
    gTimes[script][interp] = t;
    state.SetIterationTime(t);
  }
}

std::string GenerateSource() {
  std::string path = "/tmp/vm_vs_stock_compile.lua";
  std::ofstream out(path);
  int i = 0;
  size_t bytes = 0;
  while (bytes < 5u * 1024 * 1024) {
    std::string f = "function f" + std::to_string(i) + "(a, b, c)\n  local t = {a, b, c, x = " +
                    std::to_string(i) + ", name = \"n" + std::to_string(i) +
                    "\"}\n  if a < b then return t.x + a * 2 elseif b then return c .. \"s\" end\n"
                    "  for k = 1, 10 do t[k] = k + a end\n  return t\nend\n";
    out << f;
    bytes += f.size();
    if (++i % 150 == 0) out << "do end\n";
  }
  return path;
}

void BM_Compile(benchmark::State& state, std::string interp) {
  static std::string source = GenerateSource();
  std::vector<std::string> argv;
  if (interp == "ours")
    argv = {SelfDir() + "/../tools/vmrun", "-p", source};
  else
    argv = {"luac5.1", "-p", source};
  for (auto _ : state) {
    ChildRun r = BestChildRun(argv, 5, true);
    if (!r.mOk) {
      state.SkipWithError((interp + " failed to compile the generated source").c_str());
      return;
    }
    gTimes["compile-5MB"][interp] = r.mCpuSeconds;
    state.SetIterationTime(r.mCpuSeconds);
  }
}

const char* const kScripts[] = {"fib", "loops", "table_int", "table_str", "strings", "closures", "methods", "oop_sim"};

void PrintSummary() {
  printf("\n%-12s %10s %10s %10s %9s %9s\n", "script", "stock s", "ours s", "noguard s", "stock/ours", "guard cost");
  double logSum = 0;
  int count = 0;
  for (const char* s : kScripts) {
    auto& t = gTimes[s];
    if (!t.count("ours") || !t.count("stock")) continue;
    double ratio = t["stock"] / t["ours"];
    double guard = t.count("noguard") ? (t["ours"] / t["noguard"] - 1) * 100 : NAN;
    printf("%-12s %10.4f %10.4f %10.4f %9.3f %8.1f%%\n", s, t["stock"], t["ours"],
           t.count("noguard") ? t["noguard"] : NAN, ratio, guard);
    logSum += std::log(ratio);
    count++;
  }
  if (count > 0) printf("geometric mean stock/ours: %.3f (target: >= 1.0 each, >= 1.25 mean)\n", std::exp(logSum / count));
  auto& c = gTimes["compile-5MB"];
  if (c.count("ours") && c.count("stock"))
    printf("compile 5 MB: luac5.1 -p %.4f s, vmrun -p %.4f s, ratio %.3f (target >= 1.0)\n", c["stock"], c["ours"],
           c["stock"] / c["ours"]);
}

}  // namespace

int main(int argc, char** argv) {
  for (const char* s : kScripts) {
    for (const char* in : {"stock", "ours", "noguard"}) {
      benchmark::RegisterBenchmark((std::string("vm_vs_stock/") + s + "/" + in).c_str(), BM_Script, std::string(s),
                                   std::string(in))
          ->UseManualTime()
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
  }
  for (const char* in : {"stock", "ours"}) {
    benchmark::RegisterBenchmark((std::string("vm_vs_stock/compile/") + in).c_str(), BM_Compile, std::string(in))
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  return 0;
}
