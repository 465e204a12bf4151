// Language lookup maps read from untrusted bytes (as "x.llm"): when the reader accepts one, it is
// put in a cache as "LanguageLookup.llm" beside a fixed database and a dialog graph holding lines,
// and every id it names (range ends, extra ids) is asked of FindDlg and of the database search;
// then the map is written, read again and written once more, the two writes identical.
//
// MakeLlmSeeds (tools/language_tools) lays the seeds; tests/language/LlmFileFuzzReplayTest replays
// them.
#include "dlg/Dlg.h"
#include "language/LanguageDB.h"
#include "language/LanguageLookupMap.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "tools/language_tools/LanguageWriters.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

void Ask(const LanguageLookupMap& map, uint32_t id) {
    (void)map.FindDlg(id);
    (void)LanguageDB::FindLanguageRes(id, nullptr, true);
}

} // namespace

// Adds the object to the cache under the name; one the cache refuses (the name taken by a record
// the input made) is deleted here.
template <class T>
void AddOrDelete(ObjectCache& cache, const char* name, T* object) {
    if (cache.IsEmptyInfo(cache.AddObject(String(name), object, GetTypeDescription<T>())))
        delete object;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RegisterLanguageToolTypes();
    {
        ObjectCache cache;
        LanguageDB global;
        FillLanguageDB(global, 3, 5, {{MakeLanguageResID(5, 3, 1), 0, {{"A", "global", 1}}}});
        auto* dlg = new Dlg();
        dlg->mName = "intro.dlog";
        FillLanguageDB(dlg->mLangDB, 3, 5, {{MakeLanguageResID(5, 3, 2), 0, {{"B", "own", 1}}}});
        AddOrDelete(cache, "intro.dlog", dlg);
        auto map = std::make_unique<LanguageLookupMap>();
        if (map->ReadFileBytes(data, size, "x.llm")) {
            const std::vector<uint8_t> written = map->WriteFileBytes();
            LanguageLookupMap* installed = map.release();
            std::vector<uint32_t> ids = {MakeLanguageResID(5, 3, 2)};
            for (const LanguageLookupMap::DlgIDSet& set : installed->mIDSets) {
                ids.push_back(set.mIDRange.min);
                ids.push_back(set.mIDRange.max);
                ids.insert(ids.end(), set.mAdditionalIDs.begin(), set.mAdditionalIDs.end());
            }
            AddOrDelete(cache, LanguageLookupMap::kResourceName, installed);
            if (LanguageLookupMap* found = LanguageLookupMap::GetLookupMap().Get()) {
                for (uint32_t id : ids)
                    Ask(*found, id);
            }
            LanguageLookupMap::ForgetLookupMap();
            auto again = std::make_unique<LanguageLookupMap>();
            if (written.empty() || !again->ReadFileBytes(written.data(), written.size(), "y.llm"))
                __builtin_trap();
            if (again->WriteFileBytes() != written)
                __builtin_trap();
        }
    }
    LanguageLookupMap::ForgetLookupMap();
    HandleObjectInfo::DeleteUnreferenced();
    return 0;
}
