// Older language databases read from untrusted bytes (as "x.langdb"): when the reader accepts one,
// it is put in a cache and made current; every record is loaded through its ".langres" name, found
// by its names, read through a proxy and asked for its length; the current database is cleared
// (the record handles detached) and the database written, read again and written once more, the
// two writes identical.
//
// MakeLangdbSeeds (tools/language_tools) lays the seeds; tests/language/LangdbFileFuzzReplayTest
// replays them.
#include "language/LanguageDatabase.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "tools/language_tools/LanguageWriters.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RegisterLanguageToolTypes();
    {
        ObjectCache cache;
        auto database = std::make_unique<LanguageDatabase>();
        if (database->ReadFileBytes(data, size, "x.langdb")) {
            const std::vector<uint8_t> written = database->WriteFileBytes();
            LanguageDatabase* installed = database.release();
            if (cache.IsEmptyInfo(cache.AddObject(String("x.langdb"), installed, GetLanguageDatabaseDescription()))) {
                delete installed;
                installed = nullptr;
            }
            LanguageDatabase::SetCurrent(String("x.langdb"));
            std::vector<int32_t> ids;
            if (installed) {
                for (auto& [id, record] : installed->mLanguageResources)
                    ids.push_back(id);
            }
            for (int32_t id : ids) {
                Handle<LanguageResource> handle(LanguageResource::MakeResourceName(id));
                if (LanguageResource* record = handle.Get()) {
                    (void)installed->FindResourceByName(record->mhAnimation.GetObjectName());
                    (void)installed->FindResourceByName(record->mhVoiceData.GetObjectName());
                    (void)installed->FindResourceByName(record->GetResourceName());
                    (void)record->GetLength();
                }
                LanguageResourceProxy proxy(id);
                (void)proxy.GetText(true);
            }
            LanguageDatabase::ClearCurrent();
            auto again = std::make_unique<LanguageDatabase>();
            if (written.empty() || !again->ReadFileBytes(written.data(), written.size(), "y.langdb"))
                __builtin_trap();
            if (again->WriteFileBytes() != written)
                __builtin_trap();
        }
    }
    HandleObjectInfo::DeleteUnreferenced();
    return 0;
}
