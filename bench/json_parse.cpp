// JSON reading and writing. (a) SyncFs::Manifest::Parse of a manifest of 10,000 entries against yajl
// with empty callbacks over the same text, and 10,000 FindByMd5 lookups against std::map::find over
// the same digests. (b) HttpParseJson's reader then HttpToJson's writer over a 1 MB document on a
// script-manager state, against yajl with empty callbacks and yajl_gen of the same tree.
// Targets: (a) <= 2.5x and <= 1.5x, (b) <= 3x and <= 2x.
//
// Profile (callgrind instructions per iteration, the text's making left out): (a) the engine's 87 M
// against the anchor's 36 M. The JSON layer (yajl 31 M, the adapter and the events 13 M) is 1.2x the
// anchor; the rest is the manifest's own work, which the anchor does not do: its handler, entries and
// digest index (24 M), the name and digest check of every entry (8 M; the name table holds indices
// and folds bytes as it hashes, the digest index keys views of the entries' digests) and freeing the
// entries (10 M). The aim stands for the manifest's code, not for the JSON layer. (b) The reader's
// 135 M against 48 M: yajl is the anchor's 48 M; the rest is the script machine's values, which empty
// callbacks skip: tables (made at their final size when they close), string interning and the numbers.
#include "EngineVsAnchor.h"

#include "MemoryDirectory.h"
#include "core/FastTempAllocator.h"
#include "core/FileMemory.h"
#include "core/String.h"
#include "core/Thread.h"
#include "net/LuaJson.h"
#include "net/SyncFsManifest.h"
#include "meta/resource/FileSysBase.h"
#include "script/ScriptManager.h"
#include "script/vm/VmApi.h"

#include <yajl/yajl_gen.h>
#include <yajl/yajl_parse.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kEntries = 10000;
constexpr size_t kDocumentBytes = 1 << 20;

std::string Md5Of(int i) {
    char text[40];
    std::snprintf(text, sizeof(text), "%08x%08x%08x%08x", unsigned(i) * 2654435761u, unsigned(i) ^ 0x5bd1e995u,
                  unsigned(i) * 40503u, unsigned(i) + 7u);
    return text;
}

const std::string& ManifestText() {
    static const std::string sText = [] {
        std::string text = "{\"fsk\": \"bench\", \"objects\": [";
        for (int i = 0; i < kEntries; ++i)
            text += std::string(i ? ", " : "") + "{\"name\": \"file" + std::to_string(i) +
                    ".save\", \"url\": \"https://127.0.0.1/c/" + Md5Of(i) + "\", \"md5\": \"" + Md5Of(i) +
                    "\", \"content-length\": " + std::to_string(1000 + i) + "}";
        return text + "]}";
    }();
    return sText;
}

int sDocumentItems = 0;

// About 1 MB of objects, arrays, strings, numbers and literals.
const std::string& DocumentText() {
    static const std::string sText = [] {
        std::string text = "[";
        for (int i = 0; text.size() < kDocumentBytes; ++i, ++sDocumentItems)
            text += std::string(i ? "," : "") + "{\"id\":" + std::to_string(i) + ",\"name\":\"item " +
                    std::to_string(i) + "\",\"tags\":[\"a\",\"b\",\"c\"],\"on\":" + (i % 2 ? "true" : "false") +
                    ",\"weight\":" + std::to_string(i % 1000) + ".5,\"note\":null}";
        return text + "]";
    }();
    return sText;
}

int AcceptNull(void*) { return 1; }
int AcceptBoolean(void*, int) { return 1; }
int AcceptNumber(void*, const char*, size_t) { return 1; }
int AcceptString(void*, const unsigned char*, size_t) { return 1; }
int AcceptMark(void*) { return 1; }

bool YajlEmptyParse(const std::string& text) {
    static const yajl_callbacks kCallbacks = {&AcceptNull,   &AcceptBoolean, nullptr,     nullptr,
                                              &AcceptNumber, &AcceptString,  &AcceptMark, &AcceptString,
                                              &AcceptMark,   &AcceptMark,    &AcceptMark};
    yajl_handle parser = yajl_alloc(&kCallbacks, nullptr, nullptr);
    yajl_config(parser, yajl_allow_comments, 1);
    const bool ok =
        yajl_parse(parser, reinterpret_cast<const unsigned char*>(text.data()), text.size()) == yajl_status_ok &&
        yajl_complete_parse(parser) == yajl_status_ok;
    yajl_free(parser);
    return ok;
}

void EngineManifestParse(benchmark::State& state) {
    const std::string& text = ManifestText();
    for (auto _ : state) {
        FileMemory file;
        file.Write(text.data(), int32_t(text.size()));
        file.Seek(0, FileInterface::kSeekStart);
        SyncFs::Manifest manifest;
        if (!manifest.Parse(&file) || manifest.GetEntryCount() != kEntries)
            state.SkipWithError("manifest did not parse");
    }
}

void AnchorManifestParse(benchmark::State& state) {
    const std::string& text = ManifestText();
    for (auto _ : state) {
        FileMemory file;
        file.Write(text.data(), int32_t(text.size()));
        file.Seek(0, FileInterface::kSeekStart);
        std::string copy(text.size(), '\0');
        file.Read(copy.data(), int32_t(copy.size()));
        if (!YajlEmptyParse(copy))
            state.SkipWithError("yajl did not parse");
    }
}

void EngineFindByMd5(benchmark::State& state) {
    FileMemory file;
    file.Write(ManifestText().data(), int32_t(ManifestText().size()));
    file.Seek(0, FileInterface::kSeekStart);
    SyncFs::Manifest manifest;
    manifest.Parse(&file);
    std::vector<String> keys;
    for (int i = 0; i < kEntries; ++i)
        keys.push_back(String(Md5Of((i * 7919) % kEntries).c_str()));
    for (auto _ : state)
        for (const String& key : keys)
            benchmark::DoNotOptimize(manifest.FindByMd5(key));
}

void AnchorFindByMd5(benchmark::State& state) {
    std::map<std::string, int> index;
    for (int i = 0; i < kEntries; ++i)
        index[Md5Of(i)] = i;
    std::vector<std::string> keys;
    for (int i = 0; i < kEntries; ++i)
        keys.push_back(Md5Of((i * 7919) % kEntries));
    for (auto _ : state)
        for (const std::string& key : keys)
            benchmark::DoNotOptimize(index.find(key));
}

struct ScriptWorld {
    ScriptWorld() {
        FastTempAllocator::Peek();
        mFileSys.SetLocationDirectory(FileSysBase::kLocationHome, &mHome);
        mFileSys.AddDirectory(&mHome, true);
        ScriptManagerInitialize();
    }
    ~ScriptWorld() { ScriptManagerShutdown(); }
    FileSysBase mFileSys;
    MemoryDirectory mHome{"home:/"};
};

ScriptWorld& Script() {
    static ScriptWorld sWorld;
    return sWorld;
}

void EngineParseJson(benchmark::State& state) {
    Script();
    lua_State* L = GetScriptState();
    const String text(DocumentText().c_str());
    for (auto _ : state) {
        LuaJsonReader reader(L);
        if (!reader.Parse(text))
            state.SkipWithError("the document did not parse");
        lua_settop(L, 0);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void AnchorParseJson(benchmark::State& state) {
    for (auto _ : state)
        if (!YajlEmptyParse(DocumentText()))
            state.SkipWithError("yajl did not parse");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(DocumentText().size()));
}

void EngineToJson(benchmark::State& state) {
    Script();
    lua_State* L = GetScriptState();
    LuaJsonReader reader(L);
    reader.Parse(String(DocumentText().c_str()));
    LuaJsonWriter writer;
    for (auto _ : state)
        benchmark::DoNotOptimize(writer.ToJson(L, -1).size());
    lua_settop(L, 0);
}

// The same tree as plain records, generated by yajl_gen.
struct Item {
    int mId;
    std::string mName;
    bool mbOn;
    double mWeight;
};

void AnchorToJson(benchmark::State& state) {
    DocumentText();
    std::vector<Item> items;
    for (int i = 0; i < sDocumentItems; ++i)
        items.push_back({i, "item " + std::to_string(i), i % 2 == 1, double(i % 1000) + 0.5});
    yajl_gen gen = yajl_gen_alloc(nullptr);
    yajl_gen_config(gen, yajl_gen_escape_solidus, 1);
    auto text = [&gen](const char* value) {
        yajl_gen_string(gen, reinterpret_cast<const unsigned char*>(value), std::strlen(value));
    };
    for (auto _ : state) {
        yajl_gen_array_open(gen);
        for (const Item& item : items) {
            yajl_gen_map_open(gen);
            text("id");
            char number[32];
            yajl_gen_number(gen, number, size_t(std::snprintf(number, sizeof(number), "%g", double(item.mId))));
            text("name");
            text(item.mName.c_str());
            text("tags");
            yajl_gen_array_open(gen);
            text("a");
            text("b");
            text("c");
            yajl_gen_array_close(gen);
            text("on");
            yajl_gen_bool(gen, item.mbOn);
            text("weight");
            yajl_gen_number(gen, number, size_t(std::snprintf(number, sizeof(number), "%g", item.mWeight)));
            text("note");
            yajl_gen_null(gen);
            yajl_gen_map_close(gen);
        }
        yajl_gen_array_close(gen);
        const unsigned char* out = nullptr;
        size_t length = 0;
        yajl_gen_get_buf(gen, &out, &length);
        std::string copy(reinterpret_cast<const char*>(out), length);
        benchmark::DoNotOptimize(copy.size());
        yajl_gen_clear(gen);
        yajl_gen_reset(gen, nullptr);
    }
    yajl_gen_free(gen);
}

BENCHMARK(EngineManifestParse)->Name("ManifestParse10k/engine")->Unit(benchmark::kMillisecond);
BENCHMARK(AnchorManifestParse)->Name("ManifestParse10k/anchor")->Unit(benchmark::kMillisecond);
BENCHMARK(EngineFindByMd5)->Name("FindByMd5x10k/engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(AnchorFindByMd5)->Name("FindByMd5x10k/anchor")->Unit(benchmark::kMicrosecond);
BENCHMARK(EngineParseJson)->Name("ParseJson1MB/engine")->Unit(benchmark::kMillisecond);
BENCHMARK(AnchorParseJson)->Name("ParseJson1MB/anchor")->Unit(benchmark::kMillisecond);
BENCHMARK(EngineToJson)->Name("ToJson1MB/engine")->Unit(benchmark::kMillisecond);
BENCHMARK(AnchorToJson)->Name("ToJson1MB/anchor")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    InitializeMainThread();
    EngineVsAnchorReporter::Targets()["ManifestParse10k"] = "<= 2.50";
    EngineVsAnchorReporter::Targets()["FindByMd5x10k"] = "<= 1.50";
    EngineVsAnchorReporter::Targets()["ParseJson1MB"] = "<= 3.00";
    EngineVsAnchorReporter::Targets()["ToJson1MB"] = "<= 2.00";
    return RunEngineVsAnchor(argc, argv);
}
