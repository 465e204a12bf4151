// Newer language databases read from untrusted bytes (as "x.landb"): when the reader accepts one,
// every record is looked up by id and by alias, its variants chosen, its texts, names and length
// asked; then the database is written, the written bytes read again and written once more, and the
// two writes must be identical. A fault, a read outside the data, a hang or a leak traps under the
// sanitizers.
//
// MakeLandbSeeds (tools/language_tools) lays the seeds; tests/language/LandbFileFuzzReplayTest
// replays them.
#include "language/LanguageDB.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "tools/language_tools/LanguageWriters.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

void QueryRecords(LanguageDB& database) {
    const LocalizeInfo& info = database.GetCurrentLocalizeInfo();
    for (auto& [id, record] : database.mLanguageResources) {
        LanguageDB* found = nullptr;
        (void)LanguageDB::FindLanguageRes(id, &found, true);
        (void)LanguageDB::FindLanguageRes(record.mIDAlias, nullptr, false);
        (void)record.GetPrefix(info, false);
        (void)record.GetText(info, true);
        (void)record.GetAnimation();
        (void)record.GetVoiceData(false);
        (void)record.GetLength(info);
        LanguageResProxy proxy(id);
        (void)proxy.GetText(true);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RegisterLanguageToolTypes();
    {
        ObjectCache cache;
        auto database = std::make_unique<LanguageDB>();
        if (database->ReadFileBytes(data, size, "x.landb")) {
            QueryRecords(*database);
            const std::vector<uint8_t> written = database->WriteFileBytes();
            database.reset();
            auto again = std::make_unique<LanguageDB>();
            if (written.empty() || !again->ReadFileBytes(written.data(), written.size(), "y.landb"))
                __builtin_trap();
            if (again->WriteFileBytes() != written)
                __builtin_trap();
        }
    }
    HandleObjectInfo::DeleteUnreferenced();
    return 0;
}
