#pragma once
// The language lookup map ("LanguageLookup.llm", type "llm"): which dialog graph holds a line id in
// its own language database. Sets of ids (a closed range plus single ids) name a dialog each; the
// database search asks the map first.
//
// FindDlg: range matches before single-id matches, each in set order; a loaded dialog is answered at
// once, otherwise the last matching set's dialog (the caller loads it), or the empty handle.
//
// Stored form: the default member-by-member form; a Set of ids is a count and the ids in order.
// Counts are checked against the bytes left. Main thread only.
#include "animation/Skeleton.h"
#include "core/DCArray.h"
#include "core/Set.h"
#include "meta/RegisteredTypes.h"
#include "meta/TypeName.h"
#include "meta/resource/Handle.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class LanguageLookupMap {
public:
    static constexpr const char* kResourceName = "LanguageLookup.llm";
    static constexpr const char* kExtension = "llm";

    struct DlgIDSet {
        TRange<uint32_t> mIDRange;
        Set<uint32_t> mAdditionalIDs;
        Handle<Dlg> mhDlg;
    };

    // A handle to "LanguageLookup.llm" in the object cache (found again when the cache changed);
    // it loads on first access that needs the object.
    static const Handle<LanguageLookupMap>& GetLookupMap();
    // Drops the kept handle (engine shutdown, tests).
    static void ForgetLookupMap();

    Handle<Dlg> FindDlg(uint32_t id) const;

    // The whole "llm" file; empty when it cannot be written.
    std::vector<uint8_t> WriteFileBytes();
    // Replaces the sets with the file's; false, the map emptied, when the stream is refused.
    bool ReadFileBytes(const uint8_t* data, size_t size, const char* name);

    DCArray<DlgIDSet> mIDSets;
};

QV_TYPE_NAME(TRange<uint32_t>, "TRange<unsigned int>");
QV_TYPE_NAME(LanguageLookupMap, "LanguageLookupMap");
QV_TYPE_NAME(LanguageLookupMap::DlgIDSet, "LanguageLookupMap::DlgIDSet");
QV_DECLARE_TYPE_DESCRIPTION(TRange<uint32_t>);
QV_DECLARE_TYPE_DESCRIPTION(LanguageLookupMap);
QV_DECLARE_TYPE_DESCRIPTION(LanguageLookupMap::DlgIDSet);
