// Exchange nodes read from untrusted bytes: when the reader accepts one, its entries, lines and
// notes are walked, it is written, read again and written once more (the two writes identical),
// and its unresolved entries removed.
//
// MakeExchangeSeeds (tools/language_tools) lays the seeds; tests/dlg/DlgExchangeFuzzReplayTest
// replays them.
#include "dlg/DlgNodeExchange.h"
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
        auto exchange = std::make_unique<DlgNodeExchange>();
        if (exchange->ReadFileBytes(data, size, "x.exchange")) {
            DCArray<int32_t> ids;
            exchange->GetEntryIDs(DlgNodeExchange::Entry::eLine, ids);
            Set<LanguageResProxy*> proxies;
            exchange->CollectLanguageResProxies(proxies);
            const std::vector<uint8_t> written = exchange->WriteFileBytes();
            auto again = std::make_unique<DlgNodeExchange>();
            if (written.empty() || !again->ReadFileBytes(written.data(), written.size(), "y.exchange"))
                __builtin_trap();
            if (again->WriteFileBytes() != written)
                __builtin_trap();
            again->RemoveUnresolvedEntries();
            exchange->ClearLines(false);
            exchange->ClearNotes(true);
        }
    }
    HandleObjectInfo::DeleteUnreferenced();
    return 0;
}
