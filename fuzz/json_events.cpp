// JSON events fuzzer: the input is a file handed to JsonEvent::ParseFile (with a handler keeping
// the conventional path) and to SyncFs::Manifest::Parse. The handler's path never underflows and is
// empty after a parse that succeeds; every manifest entry, valid or not, is reachable through exactly
// one digest chain and the total is the sum of the entries' sizes. MakeJsonEventSeeds writes
// manifests and other documents; tests/net/JsonEventsFuzzReplayTest replays them, their cuts and
// damaged bytes through this entry.
#include "core/FileMemory.h"
#include "net/JsonEvent.h"
#include "net/SyncFsManifest.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

std::vector<std::vector<uint8_t>> MakeJsonEventSeeds();

namespace {

class PathHandler final : public JsonEvent::Handler {
public:
    void OnEvent(JsonEvent& event) override {
        const JsonEvent::Type type = event.mType;
        if (type == JsonEvent::eJsonStartMap || type == JsonEvent::eJsonMapKey || type == JsonEvent::eJsonStartArray)
            mPath.push_back(event);
        if (type == JsonEvent::eJsonEndMap || type == JsonEvent::eJsonEndArray) {
            if (mPath.empty())
                std::abort(); // the parser closed a container it never opened
            mPath.pop_back();
        }
        const bool value =
            type != JsonEvent::eJsonStartMap && type != JsonEvent::eJsonMapKey && type != JsonEvent::eJsonStartArray;
        if (value && !mPath.empty() && mPath.back().mType == JsonEvent::eJsonMapKey)
            mPath.pop_back();
    }
};

struct InputFile : FileMemory {
    InputFile(const uint8_t* data, size_t size) {
        if (size)
            Write(data, int32_t(size));
        Seek(0, kSeekStart);
    }
};

void CheckChains(const SyncFs::Manifest& manifest) {
    size_t reached = 0;
    uint32_t total = 0;
    for (const auto& [md5, head] : manifest.mMd5Index) {
        for (const SyncFs::FileInfo* entry = head; entry; entry = entry->mpNextSameMd5) {
            if (entry->mMd5 != md5)
                std::abort();
            ++reached;
        }
    }
    for (const SyncFs::FileInfo* entry : manifest.mFiles)
        total += uint32_t(uint64_t(entry->mContentLength));
    if (reached != manifest.mFiles.size() || total != manifest.mTotal)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    {
        InputFile file(data, size);
        PathHandler handler;
        if (JsonEvent::ParseFile(handler, &file) && !handler.mPath.empty())
            std::abort();
    }
    InputFile file(data, size);
    SyncFs::Manifest manifest;
    manifest.Parse(&file);
    CheckChains(manifest);
    SyncFs::Manifest copy;
    copy = manifest;
    CheckChains(copy);
    if (!(copy == manifest))
        std::abort();
    return 0;
}

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::string Entry(const std::string& name, const std::string& md5, const std::string& size) {
    return "{\"name\": \"" + name + "\", \"url\": \"https://127.0.0.1/c/" + md5 + "\", \"md5\": \"" + md5 +
           "\", \"content-length\": " + size + ", \"extra\": [1, {\"k\": null}]}";
}

} // namespace

std::vector<std::vector<uint8_t>> MakeJsonEventSeeds() {
    const std::string a = "0123456789abcdef0123456789abcdef";
    const std::string b = "00112233445566778899aabbccddeeff";
    std::vector<std::vector<uint8_t>> seeds;
    seeds.push_back(Bytes("{\"fsk\": \"k\", \"objects\": [" + Entry("a.save", a, "10") + ", " +
                          Entry("b.save", b, "2") + ", " + Entry("c.save", a, "10") + "]}"));
    seeds.push_back(Bytes("/* stored */ {\"objects\": [" + Entry("x", a, "4294967297") + "], \"fsk\": \"\"} // end"));
    seeds.push_back(Bytes("{\"objects\": [" + Entry("../up", a, "1") + ", " + Entry("a/b", b, "-3") + "]}"));
    seeds.push_back(Bytes("[{\"objects\": []}, 1.5e300, true, false, null, \"\\u00e9\\n\"]"));
    seeds.push_back(Bytes(""));
    return seeds;
}
