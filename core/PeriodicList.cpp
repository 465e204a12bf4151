#include "core/PeriodicList.h"

#include "core/LinkedList.h"
#include "core/Periodic.h"

namespace {

// Constant-initialised, so periodics made during static initialisation find a valid list.
constinit LinkedList<Periodic, 0> sList;
// The object the running walk visits next; Remove advances it past an object it unlinks.
constinit Periodic* spWalkNext = nullptr;
constinit bool sbWalking = false;

} // namespace

void PeriodicList::PushFront(Periodic* object) { sList.PushFront(object); }

bool PeriodicList::Remove(Periodic* object) {
    if (sbWalking && object == spWalkNext && sList.Contains(object))
        spWalkNext = LinkedList<Periodic, 0>::GetNext(object);
    return sList.Remove(object);
}

Periodic* PeriodicList::GetFirst() { return sList.GetFirst(); }

int32_t PeriodicList::GetCount() { return sList.GetCount(); }

void PeriodicList::UpdateAll() {
    if (sbWalking)
        return;
    sbWalking = true;
    Periodic* object = sList.GetFirst();
    while (object) {
        spWalkNext = LinkedList<Periodic, 0>::GetNext(object);
        object->Update();
        object = spWalkNext;
    }
    spWalkNext = nullptr;
    sbWalking = false;
}
