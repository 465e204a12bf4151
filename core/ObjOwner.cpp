/*
 * Keeps attachments in a doubly linked list of pool-allocated records, searched from the oldest by
 * type and name. Lookups that want an object pass over emptied records but report the first of
 * them for reuse, while appending and teardown both work at the tail.
 */
#include "core/ObjOwner.h"

#include "core/ConsoleGuards.h"
#include "core/StdAllocator.h"

#include <cstdio>
#include <new>

namespace {

FixedSizePool* RecordPool() { return SizedPool<sizeof(ObjData)>::Get(); }

} // namespace

ObjData* ObjOwner::FindObjData(TypeDescription* type, const Symbol& name) const {
    for (ObjData* record = mpFirst; record; record = record->mpNext) {
        if (record->mpType == type && record->mName == name)
            return record;
    }
    return nullptr;
}

ObjData* ObjOwner::FindFilledObjData(TypeDescription* type, const Symbol& name, ObjData** empty) const {
    if (empty)
        *empty = nullptr;
    for (ObjData* record = mpFirst; record; record = record->mpNext) {
        if (record->mpType != type || record->mName != name)
            continue;
        if (record->mpObject)
            return record;
        if (empty && !*empty)
            *empty = record;
    }
    return nullptr;
}

ObjData* ObjOwner::LinkObjData(void* object, TypeDescription* type, const Symbol& name, void (*deleteObject)(void*)) {
    FixedSizePool* pool = RecordPool();
    void* block = pool ? pool->Alloc(sizeof(ObjData), "ObjData") : nullptr;
    // Checked before any link changes, so a failed allocation leaves the list and count as they
    // were.
    QV_GUARD(block, nullptr, "ObjOwner: no record for an attachment");
    ObjData* record = ::new (block) ObjData;
    record->mName = name;
    record->mpType = type;
    record->mpObject = object;
    record->mpDeleteObject = deleteObject;
    record->mpPrev = mpLast;
    if (mpLast)
        mpLast->mpNext = record;
    else
        mpFirst = record;
    mpLast = record;
    ++mCount;
    return record;
}

void ObjOwner::DeleteAllObjData() {
    // The tail is read afresh on each pass and unlinked before its object is deleted, so a deleter
    // that looks at this list finds it consistent, and a record it appends is removed too.
    while (ObjData* record = mpLast) {
        mpLast = record->mpPrev;
        if (mpLast)
            mpLast->mpNext = nullptr;
        else
            mpFirst = nullptr;
        --mCount;
        if (record->mpObject && record->mpDeleteObject)
            record->mpDeleteObject(record->mpObject);
        // The record was built by placement new, so its destructor is called by hand before the
        // block returns to the pool.
        record->~ObjData();
        RecordPool()->Free(record);
    }
}

Symbol ObjOwner::AnonymousName(const void* object) {
    char text[32];
    snprintf(text, sizeof(text), "anon%p", object);
    return Symbol(text);
}
