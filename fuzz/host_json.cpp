// Host JSON fuzzer: the input is parsed as a host JSON document (Info.json, the user defaults). A
// document that parses is written back and must parse again to the same text (the writer's output is
// a fixed point), and the lookups the readers make must answer without trapping. MakeHostJsonSeeds
// lays seed documents with the host writer; tests/platform/HostJsonFuzzReplayTest replays them, their
// cuts and damaged bytes through this entry.
#include "platform/host/HostJson.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

std::vector<std::vector<uint8_t>> MakeHostJsonSeeds();

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HostJsonValue document;
    std::string error;
    if (!ParseHostJson(reinterpret_cast<const char*>(data), size, document, error)) {
        if (error.empty())
            std::abort();
        return 0;
    }
    const std::string text = WriteHostJson(document);
    HostJsonValue again;
    if (!ParseHostJson(text.data(), text.size(), again, error) || WriteHostJson(again) != text)
        std::abort();
    double number = 0.0;
    if (const HostJsonValue* table = document.Find("qvgslr")) {
        for (const auto& member : table->GetMembers())
            member.second.GetNumber(number);
        table->Find("iPad3");
    }
    return 0;
}

namespace {

std::vector<uint8_t> HostJsonSeedBytes(const HostJsonValue& value) {
    const std::string text = WriteHostJson(value);
    return std::vector<uint8_t>(text.begin(), text.end());
}

} // namespace

std::vector<std::vector<uint8_t>> MakeHostJsonSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    HostJsonValue scales = HostJsonValue::Object();
    const char* const kClasses[] = {"iPhone3GS", "iPad1", "iPhone4", "iPad2", "iPhone4S", "iPad3"};
    for (int32_t i = 0; i < 6; ++i)
        scales.Set(kClasses[i], HostJsonValue::Number(0.5 + 0.125 * i));
    HostJsonValue info = HostJsonValue::Object();
    info.Set("qvgslr", scales);
    seeds.push_back(HostJsonSeedBytes(info));

    HostJsonValue events = HostJsonValue::Array();
    HostJsonValue event = HostJsonValue::Object();
    event.Set("name", HostJsonValue::Text("reminder \"one\"\n\xc3\xa9"));
    event.Set("date", HostJsonValue::Number(1.7e9));
    event.Set("repeat", HostJsonValue::Bool(false));
    event.Set("extra", HostJsonValue());
    events.Append(event);
    events.Append(HostJsonValue::Number(-0.25));
    HostJsonValue defaults = HostJsonValue::Object();
    defaults.Set("pendingEvents", events);
    defaults.Set("firedEvents", HostJsonValue::Array());
    defaults.Set("volume", HostJsonValue::Number(3));
    seeds.push_back(HostJsonSeedBytes(defaults));

    HostJsonValue nested = HostJsonValue::Array();
    for (int32_t depth = 0; depth < 8; ++depth) {
        HostJsonValue outer = HostJsonValue::Array();
        outer.Append(nested);
        nested = outer;
    }
    seeds.push_back(HostJsonSeedBytes(nested));
    seeds.push_back(HostJsonSeedBytes(HostJsonValue::Text("\\u0000 and \x01")));
    return seeds;
}
