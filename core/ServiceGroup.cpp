#include "core/ServiceGroup.h"

#include <cstring>

// Records link before main from static initialisers of any order: the head is constant-initialised
// and linking only prepends. The sorted view is built on each query; groups are few.
namespace {

constinit ServiceGroupRecord* gpFirstRecord = nullptr;

int32_t CountRecords() {
    int32_t count = 0;
    for (ServiceGroupRecord* record = gpFirstRecord; record; record = record->mpNext)
        ++count;
    return count;
}

} // namespace

void RegisterServiceGroup(ServiceGroupRecord& record) {
    record.mpNext = gpFirstRecord;
    gpFirstRecord = &record;
}

int32_t GetServiceGroupCount() { return CountRecords(); }

const ServiceGroupRecord* GetServiceGroup(int32_t index) {
    // The index-th record in name order: the record with exactly `index` names before it.
    for (ServiceGroupRecord* candidate = gpFirstRecord; candidate; candidate = candidate->mpNext) {
        int32_t before = 0;
        for (ServiceGroupRecord* other = gpFirstRecord; other; other = other->mpNext)
            if (std::strcmp(other->mpGroupName, candidate->mpGroupName) < 0)
                ++before;
        if (before == index)
            return candidate;
    }
    return nullptr;
}

void UninstallAllServiceGroups() {
    for (ServiceGroupRecord* record = gpFirstRecord; record; record = record->mpNext)
        record->mpUninstall();
}
