// Compile speed of the script machine (tools/vmrun -p) against stock
// luac5.1 -p on generated sources of about 5 MB each, of four shapes:
// many small functions, long expressions, text-heavy code (strings, long
// strings, comments) and data tables. Both compilers run as child processes
// timed the same way: user plus system CPU time from wait4, best of 5.
// Target: no slower than luac5.1 -p (ratio stock/ours >= 1.0).

#include "BenchSummary.h"
#include "ChildProcessTiming.h"
#include "tests/common/BenchCaseRows.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr size_t kSourceBytes = 5u * 1024 * 1024;

// Appends pieces made by next(i) until the source reaches kSourceBytes and
// a group of pieces is complete. Groups of code pieces are wrapped in
// do ... end so that their locals stay under the limit.
std::string Generate(const std::string& name, const std::function<std::string(int)>& next, int group, bool wrap) {
    std::string path = "/tmp/vm_compile_" + name + ".lua";
    std::ofstream out(path);
    size_t bytes = 0;
    for (int i = 0; bytes < kSourceBytes || i % group != 0; i++) {
        std::string piece = next(i);
        if (wrap && i % group == 0)
            piece = "do\n" + piece;
        if (wrap && i % group == group - 1)
            piece += "end\n";
        out << piece;
        bytes += piece.size();
    }
    return path;
}

std::string N(int i) { return std::to_string(i); }

std::string Functions(int i) {
    return "local function helper" + N(i % 50) + "(self, a, b, ...)\n  local t = {a, b, x = " + N(i) + ", name = \"n" +
           N(i) +
           "\"}\n  for k, v in pairs(t) do if v == a then return k end end\n  while a < b do a = a + 1 end\n"
           "  return self:method(t, ...) or helper" +
           N((i + 1) % 50) +
           "\nend\n"
           "function Module" +
           N(i % 100) + ".f" + N(i) + "(o) return o.x * 2 + #o.name, o.y and o.y.z end\n";
}

std::string Expressions(int i) {
    std::string s = "x"; // built by appending: GCC 12 misreads "literal" + temporary here
    s += N(i % 300) + " = (a" + N(i) + " + b * " + N(i) + ".5 - c / (d % 7)) ^ 2 .. 'k' .. e" + N(i);
    s += " .. \"v\"\nif (p and q or not r) and (s == " + N(i);
    s += " or t ~= u) and v <= w and y >= z then f(g[h][i], j.k.l, m:n(o)) end\nlocal r" + N(i % 150);
    s += " = -a * -b + #c - (1 + 2 * 3)\n";
    return s;
}

std::string Text(int i) {
    std::string s = "-- comment line " + N(i) + " with some words to skip over\ns" + N(i % 100);
    s += " = \"escaped \\t \\n \\\\ \\\" text " + N(i) + "\" .. 'single \\65\\066 quoted'\n";
    s += "--[[ a long comment\nspanning lines " + N(i) +
         "\n]] l = [==[long string with ]] inside\nand a second line]==]\n";
    return s;
}

std::string Data(int i) {
    if (i % 400 == 0)
        return (i > 0 ? "}\n" : "") + std::string("Data") + N(i / 400) + " = {\n";
    return "  {id = " + N(i) + ", name = \"item" + N(i) + "\", weight = " + N(i % 97) + ".25, tags = {\"a\", \"b\", " +
           N(i % 13) + "}, [" + N(i) + "] = true},\n";
}

std::map<std::string, std::map<std::string, double>> gTimes; // shape -> compiler -> seconds
std::map<std::string, std::string> gFailures;                // shape -> why a compile failed

const std::map<std::string, std::function<std::string(int)>>& Shapes() {
    static const std::map<std::string, std::function<std::string(int)>> shapes = {
        {"functions", Functions}, {"expressions", Expressions}, {"text", Text}, {"data", Data}};
    return shapes;
}

std::string SourceOf(const std::string& shape) {
    static std::map<std::string, std::string> paths;
    auto it = paths.find(shape);
    if (it != paths.end())
        return it->second;
    bool data = shape == "data";
    std::string path = Generate(shape, Shapes().at(shape), data ? 400 : 50, !data);
    if (data)
        std::ofstream(path, std::ios::app) << "}\n";
    return paths[shape] = path;
}

void BM_Compile(benchmark::State& state, std::string shape, std::string compiler) {
    std::string source = SourceOf(shape);
    std::vector<std::string> argv = compiler == "ours"
                                        ? std::vector<std::string>{SelfDir() + "/../tools/vmrun", "-p", source}
                                        : std::vector<std::string>{"luac5.1", "-p", source};
    for (auto _ : state) {
        ChildRun r = BestChildRun(argv, 5, false);
        if (!r.mOk) {
            gFailures[shape] = compiler + " failed to compile " + source;
            state.SkipWithError(gFailures[shape].c_str());
            return;
        }
        gTimes[shape][compiler] = r.mCpuSeconds;
        state.SetIterationTime(r.mCpuSeconds);
    }
}

void PrintSummary() {
    printf("\n%-12s %12s %12s %10s\n", "source", "luac5.1 -p s", "vmrun -p s", "stock/ours");
    double logSum = 0;
    int count = 0;
    for (const auto& [shape, times] : gTimes) {
        auto stock = times.find("stock");
        auto ours = times.find("ours");
        if (stock == times.end() || ours == times.end())
            continue;
        double ratio = stock->second / ours->second;
        printf("%-12s %12.4f %12.4f %10.3f\n", shape.c_str(), stock->second, ours->second, ratio);
        logSum += std::log(ratio);
        count++;
    }
    // A shape a compiler failed on is a failed row, and leaves the mean out.
    for (const auto& [shape, why] : gFailures) {
        printf("%-12s failed: %s\n", shape.c_str(), why.c_str());
        AppendBenchSummaryRow(BenchFailedRow(shape, why));
    }
    if (count > 0 && gFailures.empty()) {
        printf("geometric mean stock/ours: %.3f (target: >= 1.0)\n", std::exp(logSum / count));
        AppendBenchSummary("geometric mean stock/ours", std::exp(logSum / count), ">= 1.0");
    }
}

} // namespace

int main(int argc, char** argv) {
    for (const auto& shape : Shapes()) {
        for (const char* compiler : {"stock", "ours"}) {
            benchmark::RegisterBenchmark(("vm_compile/" + shape.first + "/" + compiler).c_str(), BM_Compile,
                                         shape.first, std::string(compiler))
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary();
    return 0;
}
