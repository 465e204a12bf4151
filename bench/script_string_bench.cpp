// String library against stock lua5.1 on the same workload files: format,
// gsub with string, function and table replacements, plain and pattern find,
// and gmatch, over a 1 MB text generated with a fixed seed into a temporary
// folder that both sides read (runner: ScriptBenchSupport.h). Work is split
// so that no call-free stretch nears the instruction guard.
#include "ScriptBenchSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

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

const ScriptWorkload kWorkloads[] = {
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

// About 1 MB of words, capitals, digits, punctuation and line breaks from a
// fixed-seed generator, so both sides read the same bytes every run.
void WriteText(const std::string& path) {
    static const char* const kWords[] = {"the",    "and",     "of",     "to",    "ring",  "sing",  "going",  "table",
                                         "string", "pattern", "engine", "scene", "agent", "chore", "dialog", "walking"};
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    std::string text;
    while (text.size() < (1u << 20)) {
        uint32_t r = next();
        std::string w = kWords[r % 16];
        if (r % 11 == 0)
            w[0] = char(w[0] - 'a' + 'A');
        if (r % 29 == 0)
            w += std::to_string(r % 1000);
        text += w;
        text += (r % 13 == 0) ? ".\n" : (r % 7 == 0 ? ", " : " ");
    }
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        abort();
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

void WriteFiles() {
    MakeScriptBenchFolder("script_string_bench");
    WriteText(ScriptBenchFolder() + "/text.txt");
    WriteScriptWorkloads(kWorkloads, "TEXT_PATH = \"" + ScriptBenchFolder() + "/text.txt\"\n", kPrelude);
}

} // namespace

int main(int argc, char** argv) {
    WriteFiles();
    RegisterScriptWorkloads("string", kWorkloads, kRuns);
    int status = RunEngineVsAnchor(argc, argv);
    RemoveScriptBenchFolder(kWorkloads, {"text.txt"});
    return status;
}
